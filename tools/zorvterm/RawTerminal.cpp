#include "tools/zorvterm/RawTerminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "util/ProgramEnd.h"

namespace zorv::term {

bool RawTerminal::Enter(int fd) {
    if (active_) return true;
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    saved_ = settings;
    cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSAFLUSH, &settings) != 0) return false;
    fd_ = fd;
    active_ = true;
    endHook_ = AtProgramEnd([this] { Restore(); });
    return true;
}

void RawTerminal::Restore() {
    if (!active_) return;
    active_ = false;
    // What the session wrote must reach the screen before the settings change under it.
    tcsetattr(fd_, TCSADRAIN, &saved_);
    RemoveAtProgramEnd(endHook_);
}

void RawTerminal::Size(int fd, int& rows, int& columns) {
    winsize size{};
    rows = 24;
    columns = 80;
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return;
    if (size.ws_row > 0) rows = size.ws_row;
    if (size.ws_col > 0) columns = size.ws_col;
}

}  // namespace zorv::term
