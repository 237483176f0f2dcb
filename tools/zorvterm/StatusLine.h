#pragma once
// The status line: the bottom row of the user's terminal, in reverse video, drawn with
// the cursor saved and put back, so the remote screen's cursor stays where it was. The
// remote end scrolls in the rows above it (a scrolling region set at Begin), so a
// message stays readable until the next one. A remote end may still move the cursor
// there or clear the screen: a line that must stay (the menu, a question, a transfer's
// progress) is drawn again after each piece of remote output.
#include <string>

namespace zorv::term {

class StatusLine {
public:
    explicit StatusLine(int fd) : fd_(fd) {}
    // Keeps the bottom row out of the remote end's scrolling; End gives it back.
    void Begin();
    void End();
    // Shows `text` now; `stays` keeps it through remote output until Clear.
    void Show(const std::string& text, bool stays);
    void Clear();
    // After remote output: the staying line again.
    void Refresh();
    // The terminal changed its size: the region and the line again.
    void Resized();
    const std::string& Text() const { return text_; }

private:
    void Draw(const std::string& text);
    int fd_;
    std::string text_;
    bool stays_ = false;
    bool shown_ = false;
    bool begun_ = false;
};

// Writes all of `bytes` to `fd`, however the terminal takes it.
void WriteAll(int fd, const std::string& bytes);

}  // namespace zorv::term
