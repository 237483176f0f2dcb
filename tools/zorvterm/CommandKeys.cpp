#include "tools/zorvterm/CommandKeys.h"

namespace zorv::term {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kCtrlC = 0x03;
constexpr size_t kMaxAnswer = 400;

char ControlOf(char letter) { return static_cast<char>(letter & 0x1f); }

std::string KeyName(char commandKey) { return std::string("Ctrl-") + static_cast<char>('A' + commandKey - 1); }

}  // namespace

const std::vector<MenuEntry>& MenuEntries() {
    static const std::vector<MenuEntry> entries = {
        {'d', Command::Dial, "d)ial", "dial a number or a phone-book entry"},
        {'h', Command::HangUp, "h)angup", "hang up the call"},
        {'s', Command::Send, "s)end", "send a file: ZMODEM, XMODEM, YMODEM, Kermit or ASCII"},
        {'r', Command::Receive, "r)eceive", "receive a file into the download folder"},
        {'w', Command::Record, "w)rite script", "start or stop recording the session as a script"},
        {'c', Command::Capture, "c)apture", "start or stop capturing what the line brings to a file"},
        {'e', Command::Echo, "e)cho", "local echo on or off"},
        {'l', Command::LineInfo, "l)ine", "line settings and modem signals"},
        {'?', Command::Help, "?)help", "this help"},
        {'q', Command::Quit, "q)uit", "hang up, release the line and end"},
    };
    return entries;
}

bool CommandKeyByName(const std::string& name, char& key) {
    if (name.size() != 1) return false;
    const char letter = static_cast<char>(name[0] | 0x20);
    if (letter < 'a' || letter > 'z') return false;
    key = ControlOf(letter);
    return true;
}

std::string MenuLine(char commandKey) {
    std::string line = KeyName(commandKey) + ":";
    for (const MenuEntry& entry : MenuEntries()) line += std::string(" ") + entry.word;
    return line;
}

std::vector<std::string> HelpLines(char commandKey) {
    std::vector<std::string> lines = {KeyName(commandKey) + " and then:"};
    for (const MenuEntry& entry : MenuEntries()) lines.push_back(std::string("  ") + entry.key + "  " + entry.help);
    lines.push_back("  " + KeyName(commandKey) + " again sends " + KeyName(commandKey) + " to the line.");
    lines.push_back("Ctrl-C during a file transfer cancels the transfer.");
    return lines;
}

CommandKeys::Result CommandKeys::Take(std::string& keys) {
    Result result;
    size_t used = 0;
    while (used < keys.size()) {
        const char key = keys[used++];
        if (!menuOpen_) {
            if (key == commandKey_) {
                menuOpen_ = true;
                result.menuOpened = true;
                result.menuClosed = false;
            } else {
                result.toLine += key;
            }
            continue;
        }
        menuOpen_ = false;
        result.menuOpened = false;
        if (key == commandKey_) {
            result.toLine += key;
            result.menuClosed = true;
            continue;
        }
        const char lower = key >= 'A' && key <= 'Z' ? static_cast<char>(key | 0x20) : key;
        for (const MenuEntry& entry : MenuEntries()) {
            // A command letter held down with Ctrl (Ctrl-A Ctrl-Q) means the same.
            if (lower == entry.key || (entry.key >= 'a' && key == ControlOf(entry.key))) {
                result.command = entry.command;
                keys.erase(0, used);
                return result;
            }
        }
        result.menuClosed = true;
    }
    keys.clear();
    return result;
}

void LineEditor::Start(std::string question, std::string answer) {
    active_ = true;
    inEscape_ = false;
    question_ = std::move(question);
    answer_ = std::move(answer);
}

LineEditor::Outcome LineEditor::Take(std::string& keys) {
    size_t used = 0;
    Outcome outcome = Outcome::Typing;
    while (used < keys.size() && outcome == Outcome::Typing) {
        const char key = keys[used++];
        const auto byte = static_cast<unsigned char>(key);
        if (inEscape_) {
            // CSI and SS3 sequences end with a letter or "~"; a lone Escape is followed
            // by no "[" or "O".
            if (key == '[' || key == 'O' || (key >= '0' && key <= '9') || key == ';') continue;
            inEscape_ = false;
            if ((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || key == '~') continue;
            outcome = Outcome::Cancelled;
            --used;  // not part of a sequence: the key after a plain Escape is the user's again
            break;
        }
        if (key == '\r' || key == '\n') outcome = Outcome::Done;
        else if (key == kCtrlC) outcome = Outcome::Cancelled;
        // A key's sequence comes in one piece; an Escape with nothing after it is the key.
        else if (key == kEsc) {
            if (used == keys.size()) outcome = Outcome::Cancelled;
            else inEscape_ = true;
        } else if (byte == 0x7f || byte == 0x08) {
            if (!answer_.empty()) {
                // A UTF-8 character goes as a whole.
                while (!answer_.empty() && (static_cast<unsigned char>(answer_.back()) & 0xC0) == 0x80)
                    answer_.pop_back();
                if (!answer_.empty()) answer_.pop_back();
            }
        } else if (key == 0x15) answer_.clear();  // Ctrl-U
        else if (byte >= 0x20 && answer_.size() < kMaxAnswer) answer_ += key;
    }
    keys.erase(0, used);
    if (outcome != Outcome::Typing) active_ = false;
    return outcome;
}

}  // namespace zorv::term
