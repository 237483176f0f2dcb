/*
 * Reads script text by the language's rules: ReadScriptFile loads a file whole, LoadScriptLines
 * splits it into trimmed lines and collects label lines, and each stored line then goes through
 * ClassifyLine, LookupScriptCommand, CommandArgument and one of the argument readers. The keyword
 * table is the one list both directions of the keyword lookup use. VariableTable and LabelTable
 * are shared by every caller: FindOrAddVariable and ResolveArgument grow the first, FindLabel
 * reads the second, and nothing here empties either.
 */
#include "script/ScriptLanguage.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <fstream>
#include <string_view>

#include "modem/ModemCommands.h"
#include "util/EventPump.h"
#include "util/Numbers.h"
#include "util/TextUtils.h"

namespace zorv {

// Slot n is element n - 1; entries are only appended, so a slot number stays valid until the table
// is emptied elsewhere.
std::vector<ScriptVariable> VariableTable;
std::vector<ScriptLabel> LabelTable;

namespace {

struct KeywordEntry {
    ScriptCommand command;
    const char* keyword;
};

// None has no entry, so ScriptKeyword(None) falls through to "" and LookupScriptCommand reaches
// None only when no keyword matches.
constexpr std::array<KeywordEntry, 17> kKeywords{{
    {ScriptCommand::PORT, "PORT"},
    {ScriptCommand::SETTINGS, "SETTINGS"},
    {ScriptCommand::DIAL, "DIAL"},
    {ScriptCommand::TIMEOUT, "TIMEOUT"},
    {ScriptCommand::WAITFOR, "WAITFOR"},
    {ScriptCommand::SEND, "SEND"},
    {ScriptCommand::HANGUP, "HANGUP"},
    {ScriptCommand::PROTOCOL, "PROTOCOL"},
    {ScriptCommand::UPLOAD, "UPLOAD"},
    {ScriptCommand::DOWNLOAD, "DOWNLOAD"},
    {ScriptCommand::PAUSE, "PAUSE"},
    {ScriptCommand::STOP, "STOP"},
    {ScriptCommand::END, "END"},
    {ScriptCommand::INPUT, "INPUT"},
    {ScriptCommand::CAPTURE, "CAPTURE"},
    {ScriptCommand::CLOSECAPTURE, "CLOSECAPTURE"},
    {ScriptCommand::ON_TIMEOUT_GOTO, "ON_TIMEOUT_GOTO"},
}};

}  // namespace

const char* ScriptKeyword(ScriptCommand command) {
    for (const auto& entry : kKeywords)
        if (entry.command == command) return entry.keyword;
    return "";
}

// The apostrophe cut comes before the label test, so ":A'x" is still a label. Text before the
// apostrophe keeps its blanks: "HANGUP 'bye" gives "HANGUP ".
LineKind ClassifyLine(const std::string& line, std::string& commandText) {
    commandText.clear();
    if (!line.empty() && line[0] == ';') return LineKind::Comment;
    std::string text = line;
    const size_t apostrophe = text.find('\'');
    if (apostrophe != std::string::npos) {
        if (apostrophe == 0) return LineKind::Comment;
        text.erase(apostrophe);
    }
    if (text.empty()) return LineKind::Empty;
    if (text[0] == ':') return LineKind::Label;
    commandText = std::move(text);
    return LineKind::Command;
}

// The tab search runs only when the line has no blank at all: for "WAITFOR\t\"a b\"" the first
// blank wins and the word is "WAITFOR\t\"a", which matches no keyword.
std::string CommandWord(const std::string& line) {
    size_t end = line.find(' ');
    if (end == std::string::npos) end = line.find('\t');
    if (end == std::string::npos) return line;
    return line.substr(0, end);
}

ScriptCommand LookupScriptCommand(const std::string& line) {
    const std::string word = UpperCase(CommandWord(line));
    for (const auto& entry : kKeywords)
        if (word == entry.keyword) return entry.command;
    return ScriptCommand::None;
}

// A command found by LookupScriptCommand starts with its keyword's letters, so cutting by keyword
// length leaves the separator in front: "DIAL 555" gives " 555". For None the length is 0 and the
// whole line comes back.
std::string CommandArgument(const std::string& line, ScriptCommand command) {
    const size_t keywordLength = std::string_view(ScriptKeyword(command)).size();
    if (line.size() <= keywordLength) return "";
    return line.substr(keywordLength);
}

double NumberArgument(const std::string& text) { return LeadingNumber(text); }

int16_t IntegerArgument(const std::string& text) { return ToInt16(LeadingNumber(text)); }

// "  TIMEOUT " becomes ":TIMEOUT". FindLabel compares exactly, and label lines are stored with any
// trailing blanks as read.
std::string LabelArgument(const std::string& text) {
    std::string label = TrimBlanks(text);
    if (label.empty() || label[0] != ':') label.insert(label.begin(), ':');
    return label;
}

// Examples of the cleaned text: a"b"c is Quoted with text b and outside ac; "abc is Unclosed with
// text abc; name" and a lone quote are TrailingQuote.
TextArgumentForm ReadTextArgument(std::string& argument) {
    const std::string cleaned = TRIMCTLCHARS(argument);
    TextArgumentForm form;
    const size_t open = cleaned.find('"');
    if (open == std::string::npos) {
        form.kind = TextArgumentForm::Variable;
        form.text = cleaned;
    } else if (open + 1 == cleaned.size()) {
        // The only quote closes nothing: the text is taken as written, quote and all.
        form.kind = TextArgumentForm::TrailingQuote;
        form.text = cleaned;
    } else {
        const size_t close = cleaned.find('"', open + 1);
        form.outside = cleaned.substr(0, open);
        if (close == std::string::npos) {
            form.kind = TextArgumentForm::Unclosed;
            form.text = cleaned.substr(open + 1);
        } else {
            form.kind = TextArgumentForm::Quoted;
            form.text = cleaned.substr(open + 1, close - open - 1);
            form.outside += cleaned.substr(close + 1);
        }
    }
    return form;
}

// Only reading a variable also adds it: an unknown name takes the next slot and reads as its
// placeholder, "XXX3" for slot 3. Caret notation is converted in a stored value too.
std::string ResolveArgument(std::string& argument) {
    TextArgumentForm form = ReadTextArgument(argument);
    if (form.kind == TextArgumentForm::Variable) {
        const int slot = FindOrAddVariable(form.text);
        const std::string& stored = VariableTable[slot - 1].value;
        form.text = stored.empty() ? VariablePlaceholder(slot) : stored;
    }
    return CARET2CTRL(form.text);
}

// The first five characters are skipped unchecked as the keyword. "INPUT a,b" fails: rest " a,b"
// has its comma at 2 and 2 + 2 is not below 4. When the text after the last comma is not KEEPCASE,
// that comma stays in the variable name.
bool SplitInputLine(const std::string& line, InputLineParts& parts) {
    if (line.size() <= 5) return false;
    const std::string rest = line.substr(5);
    const size_t comma = rest.find(',');
    // The comma must be followed by at least two characters.
    if (comma == std::string::npos || comma + 2 >= rest.size()) return false;
    parts.prompt = TrimBlanks(rest.substr(0, comma));
    // "INPUT text, variable, KEEPCASE" stores the answer as typed: a password that
    // letter case matters to must not be sent in upper case.
    std::string variable = rest.substr(comma + 1);
    const size_t option = variable.rfind(',');
    parts.keepCase = option != std::string::npos && UpperCase(TrimBlanks(variable.substr(option + 1))) == "KEEPCASE";
    if (parts.keepCase) variable.erase(option);
    parts.variable = TrimBlanks(variable);
    return true;
}

// FindLast is 1-based, so comma - 1 is the comma's index. In "555, 3" it returns 4, giving
// numberText "555" and attemptsText " 3".
DialArgumentParts SplitDialArgument(const std::string& argument) {
    std::string copy = argument;
    const std::string a = TRIMCTLCHARS(copy);
    const int comma = FindLast(1, a, ",");
    DialArgumentParts parts;
    parts.numberText = a;
    if (comma != 0) {
        parts.numberText = a.substr(0, comma - 1);
        parts.hasAttempts = true;
        parts.attemptsText = a.substr(comma);
    }
    return parts;
}

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// While a large script loads, window events run at least this often.
constexpr auto kLoadEventInterval = std::chrono::milliseconds(50);

}  // namespace

// Reading stops as soon as the content passes the limit, so an oversized file is never read in
// full. The end of file sets the fail flag but not the bad flag, so only a real read error gives
// false.
bool ReadScriptFile(const std::string& path, std::string& content) {
    if (path.empty() || IsDirectory(path)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    content.clear();
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        content.append(buffer, static_cast<size_t>(in.gcount()));
        if (static_cast<long long>(content.size()) > kMaxScriptBytes) return false;
    }
    return !in.bad();
}

// Labels are appended, never cleared, so the caller starts with an empty vector. An empty piece
// whose line end is the last character is dropped: "A\r\n\r\n" yields only "A". The label test
// uses the untrimmed line, so " :X" is no label. A label's number is the 1-based index of its
// line.
std::vector<std::string> LoadScriptLines(const std::string& content, std::vector<ScriptLabel>& labels) {
    std::vector<std::string> lines;
    auto lastEvents = std::chrono::steady_clock::now();
    size_t pos = 0;
    const size_t size = content.size();
    while (pos < size) {
        size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = size;
        std::string asRead = content.substr(pos, end - pos);
        pos = end;
        if (pos < size) {
            if (content[pos] == '\r' && pos + 1 < size && content[pos + 1] == '\n') pos += 2;
            else pos += 1;
        }
        // An empty line that the end of the file closes is no line.
        if (pos == size && asRead.empty()) break;
        lines.push_back(TrimBlanks(asRead));
        if (!asRead.empty() && asRead[0] == ':') labels.push_back({std::move(asRead), static_cast<int>(lines.size())});
        // Keep the window alive while a big script loads, without paying a pass of the
        // event loop for every short line.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastEvents >= kLoadEventInterval) {
            DoEvents();
            lastEvents = now;
        }
    }
    return lines;
}

// Names are compared with letter case kept, so "Name" and "NAME" get different slots.
int FindOrAddVariable(const std::string& name) {
    for (size_t i = 0; i < VariableTable.size(); ++i)
        if (VariableTable[i].name == name) return static_cast<int>(i + 1);
    VariableTable.push_back({name, ""});
    return static_cast<int>(VariableTable.size());
}

std::string VariablePlaceholder(int slot) { return "XXX" + std::to_string(slot); }

// With duplicate labels the first in file order wins. 0 cannot collide with a real line, which
// counts from 1.
int FindLabel(const std::string& label) {
    for (const auto& entry : LabelTable)
        if (entry.text == label) return entry.lineNumber;
    return 0;
}

// rfind already gives the last occurrence, so one before `start` means there is no later one
// either. FindLast(1, "1,2,3", ",") returns 4.
int FindLast(int start, const std::string& text, const std::string& search) {
    if (search.empty() || start < 1 || text.size() < search.size()) return 0;
    const size_t at = text.rfind(search);
    if (at == std::string::npos || at + 1 < static_cast<size_t>(start)) return 0;
    return static_cast<int>(at + 1);
}

// CR (13) becomes "^" and "M" (77). DEL (127) and bytes above it are copied unchanged.
std::string CTRL2CARET(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 1 && u <= 31) {
            out += '^';
            out += static_cast<char>(u + 64);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace zorv
