#pragma once
// The user's terminal in raw mode for as long as the session runs: every key goes to
// the program as typed (Ctrl-C and Ctrl-Z too, which the session gives their meaning
// itself), nothing is echoed, output is not translated. The settings found at the
// start are put back on every way out: Restore, the destructor, and the program's
// end hooks (an error that ends the program at once).
#include <termios.h>

namespace zorv::term {

class RawTerminal {
public:
    RawTerminal() = default;
    ~RawTerminal() { Restore(); }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // False, with errno set, when `fd` is not a terminal or refuses the settings; the
    // terminal is then as it was.
    bool Enter(int fd);
    void Restore();
    bool Active() const { return active_; }

    // Rows and columns of the terminal (24 x 80 when it does not say).
    static void Size(int fd, int& rows, int& columns);

private:
    int fd_ = -1;
    bool active_ = false;
    termios saved_{};
    int endHook_ = 0;
};

}  // namespace zorv::term
