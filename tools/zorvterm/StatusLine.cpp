#include "tools/zorvterm/StatusLine.h"

#include <unistd.h>
#include <cerrno>

#include "tools/zorvterm/RawTerminal.h"

namespace zorv::term {

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal is gone: nothing left to show things on
        done += static_cast<size_t>(n);
    }
}

void StatusLine::Begin() {
    int rows = 0, columns = 0;
    RawTerminal::Size(fd_, rows, columns);
    // A cursor on the bottom row would be outside the region: one line up first.
    WriteAll(fd_, "\n\033[A\0337\033[1;" + std::to_string(rows - 1) + "r\0338");
    begun_ = true;
}

void StatusLine::End() {
    if (!begun_) return;
    Clear();
    int rows = 0, columns = 0;
    RawTerminal::Size(fd_, rows, columns);
    WriteAll(fd_, "\033[r\033[" + std::to_string(rows) + ";1H");
    begun_ = false;
}

void StatusLine::Draw(const std::string& text) {
    int rows = 0, columns = 0;
    RawTerminal::Size(fd_, rows, columns);
    // Cut to the width (counting characters, not UTF-8 continuation bytes), so the
    // line never wraps and scrolls the remote screen.
    std::string shown;
    int width = 0;
    for (char c : text) {
        const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (!continuation && ++width > columns - 1) break;
        shown += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    WriteAll(fd_, "\0337\033[" + std::to_string(rows) + ";1H\033[0;7m" + shown + "\033[K\033[0m\0338");
}

void StatusLine::Show(const std::string& text, bool stays) {
    text_ = text;
    stays_ = stays;
    shown_ = true;
    Draw(text);
}

void StatusLine::Clear() {
    if (!shown_) return;
    int rows = 0, columns = 0;
    RawTerminal::Size(fd_, rows, columns);
    WriteAll(fd_, "\0337\033[" + std::to_string(rows) + ";1H\033[0m\033[K\0338");
    text_.clear();
    stays_ = false;
    shown_ = false;
}

void StatusLine::Refresh() {
    if (stays_) Draw(text_);
}

void StatusLine::Resized() {
    if (begun_) {
        int rows = 0, columns = 0;
        RawTerminal::Size(fd_, rows, columns);
        WriteAll(fd_, "\0337\033[1;" + std::to_string(rows - 1) + "r\0338");
    }
    if (shown_) Draw(text_);
}

}  // namespace zorv::term
