#include "app/CommandLine.h"

#include "util/Numbers.h"
#include "util/QtText.h"

namespace zorv {

namespace {

// The text before the first space goes to `field` and the rest stays in `remainder`;
// with no space, `field` stays as it was and `remainder` keeps everything.
bool TakeField(std::string& remainder, std::string& field) {
    const size_t space = remainder.find(' ');
    if (space == std::string::npos) return false;
    field = remainder.substr(0, space);
    remainder = remainder.substr(space + 1);
    return true;
}

}  // namespace

CommandLineFields SplitCommandLine(const std::string& arguments) {
    CommandLineFields fields;
    std::string remainder = arguments;
    TakeField(remainder, fields.userName);
    TakeField(remainder, fields.userPassword);
    if (!TakeField(remainder, fields.downloadFile)) {
        fields.downloadFile = remainder;
        remainder.clear();
    }
    if (!remainder.empty()) {
        // Any value not 0 sets the flag, also one beyond the 16-bit range.
        fields.passwordAsLastName = RoundHalfEven(Val(remainder)) != 0;
    }
    return fields;
}

ProgramOptions ReadProgramOptions(int argc, char** argv) {
    ProgramOptions options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--help" || arg == "-h") {
            options.action = ProgramOptions::Action::Help;
        } else if (arg == "--version") {
            options.action = ProgramOptions::Action::Version;
        } else if (arg == "--service") {
            options.service = true;
        } else if (arg == "--log") {
            if (i + 1 >= argc) {
                options.action = ProgramOptions::Action::Wrong;
                options.wrong = "--log needs a file";
                return options;
            }
            options.logFile = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            options.action = ProgramOptions::Action::Wrong;
            options.wrong = "unknown option " + arg;
            return options;
        } else {
            break;
        }
        if (options.action != ProgramOptions::Action::Run) return options;
    }
    options.firstField = i;
    if (options.service && i < argc) {
        options.action = ProgramOptions::Action::Wrong;
        options.wrong = "--service takes no user fields";
    }
    return options;
}

std::string FieldText(int argc, char** argv, int first) {
    // ArgumentText skips argv[0], the program's name; here the slot before the fields.
    return ArgumentText(argc - (first - 1), argv + (first - 1));
}

std::string ArgumentText(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += FromLocalText(argv[i]);
    }
    return text;
}

}  // namespace zorv
