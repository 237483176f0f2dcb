#pragma once
// The main window's command line: user name, password, file name and an optional
// number, separated by single spaces.
#include <string>

namespace zorv {

struct CommandLineFields {
    std::string userName;
    std::string userPassword;
    std::string downloadFile;
    bool passwordAsLastName = false;

    // All three text fields are needed; without one the program shows its usage.
    bool Complete() const { return !userName.empty() && !userPassword.empty() && !downloadFile.empty(); }
};

// Splits the argument text (everything after the program's name) field by field at
// the first space each time; no quoting rules apply. What is left after the file name
// is read as a number: not 0 after rounding selects the login variant that answers the
// last-name prompt with the password.
CommandLineFields SplitCommandLine(const std::string& arguments);

// The argument text as the platform hands it to the program: the arguments after the
// program name joined by single spaces, each read in the locale's encoding and held, as
// all text inside the program, in its single-byte code page (characters it lacks
// become "?", as in text handed to GetFile).
std::string ArgumentText(int argc, char** argv);

// The options that may come before the fields. Only leading arguments that start with
// "--" (and a leading "-h") are options; "--" ends them, so a user name that starts
// with "--" is written after it. From the first other argument on, everything is data.
struct ProgramOptions {
    enum class Action { Run, Help, Version, Wrong };
    Action action = Action::Run;
    std::string logFile;   // --log FILE
    bool service = false;  // --service: no fields; GetFile brings the window
    std::string wrong;     // with Wrong: what is wrong, naming the option
    int firstField = 1;    // the index in argv of the user name
};
ProgramOptions ReadProgramOptions(int argc, char** argv);

// The fields from argv[first] on, as ArgumentText reads them.
std::string FieldText(int argc, char** argv, int first);

inline constexpr const char* kHelpText =
    "Usage: zorvdial [--log FILE] [--] USER PASSWORD FILE [VARIANT]\n"
    "       zorvdial [--log FILE] --service\n"
    "       zorvdial --help | -h | --version\n"
    "\n"
    "Fetches FILE from the ZORV BBS: logs in as USER with PASSWORD and receives the file\n"
    "with ZMODEM. VARIANT, a number, not 0 selects the login that answers the last-name\n"
    "prompt with the password.\n"
    "\n"
    "The fields are data, read by position and separated by single spaces. Options come\n"
    "only before them: a leading argument that starts with \"--\" (or is \"-h\") is an\n"
    "option, and \"--\" ends the options, so a user named \"--help\" writes\n"
    "\"zorvdial -- --help PASSWORD FILE\".\n"
    "\n"
    "Options:\n"
    "  --log FILE   append a timestamped session log to FILE (status texts, the modem\n"
    "               dialogue, transfer events, the outcome; the password as ********)\n"
    "  --service    start hidden and serve GetFile on the D-Bus session bus: each call\n"
    "               shows the window for the user, password and file it gives\n"
    "  --help, -h   show this text\n"
    "  --version    show the program's version\n"
    "\n"
    "Exit status: 0 the file arrived whole, 1 the window was closed first, 2 bad command\n"
    "line, 3 the BBS did not take the user name and password, 4 Cancel was pressed.\n";

inline constexpr const char* kUsageMessage = "Usage ZORVDial [UserName] [Password] [DownloadFile]";

}  // namespace zorv
