#pragma once
// The keys of the session: what goes to the line, and the command key (Ctrl-A unless
// configured) that opens the menu on the status line, whose next key picks a command.
// The command key twice sends it to the line; any key that is no command closes the
// menu. Questions a command asks (a number, a file name) are typed on the status line
// with a small line editor: Enter takes the answer, Escape or Ctrl-C drops it.
#include <string>
#include <string_view>
#include <vector>

namespace zorv::term {

enum class Command { None, Dial, HangUp, Send, Receive, Record, Capture, Echo, LineInfo, Help, Quit };

// The menu's keys, in the order the menu shows them.
struct MenuEntry {
    char key;
    Command command;
    const char* word;  // as the menu line shows it
    const char* help;  // what the help says of it
};
const std::vector<MenuEntry>& MenuEntries();

// "a" or "A" for Ctrl-A, up to "z"; false for anything else.
bool CommandKeyByName(const std::string& name, char& key);

// The one status line the menu is: "d)ial h)angup ...".
std::string MenuLine(char commandKey);
// The help's lines.
std::vector<std::string> HelpLines(char commandKey);

// What a piece of typed input means: bytes for the line, then at most one command.
// Input after the command is kept for the next call, so a command that asks a question
// reads its answer from what the user typed next.
class CommandKeys {
public:
    explicit CommandKeys(char commandKey) : commandKey_(commandKey) {}

    struct Result {
        std::string toLine;
        Command command = Command::None;
        bool menuOpened = false;  // the menu line should show now
        bool menuClosed = false;  // no command was picked; the status line can go
    };
    // Takes keys from `keys` up to and including a picked command; `keys` keeps the rest.
    Result Take(std::string& keys);
    bool MenuOpen() const { return menuOpen_; }
    char Key() const { return commandKey_; }

private:
    char commandKey_;
    bool menuOpen_ = false;
};

// A line typed on the status line.
class LineEditor {
public:
    enum class Outcome { Typing, Done, Cancelled };
    void Start(std::string question, std::string answer = "");
    // Takes keys from `keys` until the answer is done or dropped; `keys` keeps the rest.
    Outcome Take(std::string& keys);
    bool Active() const { return active_; }
    const std::string& Answer() const { return answer_; }
    // The status line: the question and the answer so far.
    std::string Shown() const { return question_ + answer_; }

private:
    bool active_ = false;
    std::string question_;
    std::string answer_;
    bool inEscape_ = false;  // an arrow key's sequence is skipped, not typed
};

}  // namespace zorv::term
