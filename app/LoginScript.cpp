/*
 * Builds the BBS login script text from the fields and the time-out box, checks the fields before
 * any script is written, and maps a script line number back to the login step that line waits in.
 * WriteLoginScript first derives the timeout text, then asks LoginFieldsFault, which runs
 * FieldFault on each field in turn, and only then writes LoginScriptText in one piece.
 * LoginWaitStep rebuilds the script with empty fields, so its numbering matches the written file
 * of the same variant.
 */
#include "app/LoginScript.h"

#include <cstdio>
#include <vector>

#include "util/AtomicFile.h"
#include "util/Numbers.h"

namespace zorv {

namespace {

constexpr int kDefaultTimeout = 60;
constexpr int kLongestTimeout = 200;

// Ends the answer with ^M, caret notation for carriage return. The field goes in unquoted, which
// is why FieldFault refuses quotes and carets.
std::string Send(const std::string& field) { return "SEND \"" + field + "^M\""; }

// What in `field` the script cannot carry, described, or "".
std::string FieldFault(const std::string& name, const std::string& field) {
    // Stops at the first refused character. The position is 1-based, so a tab as the third
    // character reads "code 9 ... at position 3".
    for (size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        std::string what;
        // Covers the C0 controls, DEL and the C1 range 0x80 to 0x9F; other 8-bit bytes pass.
        if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0)) {
            char code[8];
            std::snprintf(code, sizeof code, "%d", c);
            what = std::string("a control character (code ") + code + ")";
        } else if (c == '"') {
            what = "a double quote (\")";
        } else if (c == '\'') {
            what = "an apostrophe (')";
        } else if (c == '^') {
            what = "a caret (^)";
        } else {
            continue;
        }
        return "The " + name + " holds " + what + " at position " + std::to_string(i + 1) +
               ", which the login script cannot carry: control characters, \", ' and ^ are refused";
    }
    return "";
}

}  // namespace

// For example, "90.5" rounds to 90 and gives " 90", "250" is capped to " 200", and "-5" or "0"
// fall back to " 60". The script's first line therefore has two blanks after TIMEOUT.
std::string LoginTimeoutText(const std::string& timeOutBox) {
    const double rounded = RoundHalfEven(Val(timeOutBox));
    int seconds = kDefaultTimeout;
    if (rounded > kLongestTimeout) seconds = kLongestTimeout;
    else if (rounded > 0) seconds = static_cast<int>(rounded);
    return " " + std::to_string(seconds);
}

std::string LoginScriptText(const LoginScriptInput& input, const std::string& timeoutText) {
    std::vector<std::string> lines = {
        "TIMEOUT " + timeoutText,
        "ON_TIMEOUT_GOTO :TIMEOUT",
        "'Graphics prompt",
        "WAITFOR \"?\"",
        "PAUSE 3",
        "'Do not want graphics",
        "SEND \"n^M\"",
        "'First Name",
        "WAITFOR \"?\"",
        "PAUSE 3",
        Send(input.userName),
        "'Last Name",
        "WAITFOR \"?\"",
        "PAUSE 3",
    };
    if (input.passwordAsLastName) {
        lines.insert(lines.end(), {
                                      "'Send Password as Last Name",
                                      Send(input.userPassword),
                                      "'Register or continue",
                                      "WAITFOR \"?\"",
                                      "PAUSE 3",
                                      "SEND \"C^M\"",
                                      "'Register as new user",
                                      "WAITFOR \"?\"",
                                      "PAUSE 3",
                                      "SEND \"N^M\"",
                                      "'Messages",
                                      "WAITFOR \"?\"",
                                  });
    } else {
        lines.insert(lines.end(), {
                                      "'Do not use last name",
                                      "SEND \"^M\"",
                                      "'Password",
                                      "WAITFOR \"?\"",
                                      "PAUSE 3",
                                      Send(input.userPassword),
                                      "'Messages",
                                      "WAITFOR \"Scan Message Base Since 'Last read' (Enter)=yes?\"",
                                  });
    }
    // The label :TIMEOUT sits just before END, so a timed-out wait skips the rest of the dialogue
    // and the download.
    lines.insert(lines.end(), {
                                  "PAUSE 3",
                                  "SEND \"n^M\"",
                                  "'Main prompt",
                                  "WAITFOR \"?\"",
                                  "PAUSE 3",
                                  "'Send download",
                                  "SEND \"D^M\"",
                                  "WAITFOR \"?\"",
                                  "PAUSE 3",
                                  "'Send file name",
                                  Send(input.downloadFile),
                                  "'Protocol",
                                  "WAITFOR \"?\"",
                                  "PAUSE 3",
                                  "SEND \"Z^M\"",
                                  "PROTOCOL \"ZMODEM\"",
                                  "DOWNLOAD",
                                  ":TIMEOUT",
                                  "END",
                              });
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string LoginWaitStep(bool passwordAsLastName, int lineNo) {
    // The fields stay empty because no accepted field changes the line count; only the variant
    // does.
    const std::string text = LoginScriptText({"", "", "", passwordAsLastName, ""}, LoginTimeoutText(""));
    std::string step;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        if (++number > lineNo) break;
        if (line.starts_with('\'')) step = line.substr(1);
        // A PAUSE, SEND or comment line gives "", even inside a step.
        if (number == lineNo) return line.starts_with("WAITFOR ") ? step : "";
    }
    return "";
}

std::string LoginFieldsFault(const std::string& userName, const std::string& userPassword,
                             const std::string& downloadFile) {
    // The fields are checked as user name, password, file name, and only the first fault is
    // returned.
    for (const auto& [name, field] : {std::pair<const char*, const std::string&>{"user name", userName},
                                      {"password", userPassword},
                                      {"file name", downloadFile}}) {
        std::string fault = FieldFault(name, field);
        if (!fault.empty()) return fault;
    }
    return "";
}

bool WriteLoginScript(const LoginScriptInput& input, std::string& timeoutText, const std::string& path,
                      std::string* why) {
    // Set before the check, so the caller holds the timeout text even when false comes back.
    timeoutText = LoginTimeoutText(input.timeOutBox);
    // A field with a line break in it would add lines of its own to the script (a file
    // name could bring an UPLOAD of any file): such a script is never written.
    std::string fault = LoginFieldsFault(input.userName, input.userPassword, input.downloadFile);
    if (!fault.empty()) {
        if (why) *why = std::move(fault);
        return false;
    }
    // The script holds the password: a new file is readable by its owner only.
    if (WriteFileAtomically(path, LoginScriptText(input, timeoutText), nullptr, 0600)) return true;
    if (why) *why = std::string("The login script ") + path + " could not be written";
    return false;
}

}  // namespace zorv
