/*
 * Checks a script's text without running it and returns findings, each with a line number, a
 * severity and a message. A Checker loads the lines and the first-column labels, checks each
 * line's arguments in CheckLine, then checks the whole script (an UPLOAD with no PROTOCOL, labels
 * nobody jumps to), and then follows every way a run can take in Flow. CheckLine must run over
 * every line first, because it fills facts_, targets_, inputVariables_ and protocolVariables_,
 * which the later steps read. The free functions around the Checker read a script file, format
 * findings as "file:line: severity: message" and turn them into an exit status of 0, 1 or 2.
 */
#include "script/ScriptCheck.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "modem/ModemCommands.h"
#include "script/ScriptLanguage.h"
#include "util/Numbers.h"
#include "util/TextUtils.h"

namespace zorv {

namespace {

// The names PROTOCOL accepts, compared after upper-casing and caret decoding; the error message in
// Protocol lists the same names, so the two must change together.
constexpr const char* kProtocolNames[] = {"XMODEM-CHECKSUM", "XMODEM-CRC", "XMODEM-1K",  "YMODEM-BATCH", "YMODEM-G",
                                          "ZMODEM",          "KERMIT",     "COMPUSERVE", "ASCII"};

// Every command NearestKeyword may suggest; ScriptCommand::None is not among them, so it is never
// offered.
constexpr ScriptCommand kAllCommands[] = {
    ScriptCommand::PORT,         ScriptCommand::SETTINGS,        ScriptCommand::DIAL,
    ScriptCommand::TIMEOUT,      ScriptCommand::WAITFOR,         ScriptCommand::SEND,
    ScriptCommand::HANGUP,       ScriptCommand::PROTOCOL,        ScriptCommand::UPLOAD,
    ScriptCommand::DOWNLOAD,     ScriptCommand::PAUSE,           ScriptCommand::STOP,
    ScriptCommand::END,          ScriptCommand::INPUT,           ScriptCommand::CAPTURE,
    ScriptCommand::CLOSECAPTURE, ScriptCommand::ON_TIMEOUT_GOTO,
};

// Text from the script as a message shows it: control characters in caret notation.
std::string Shown(const std::string& text) { return "\"" + CTRL2CARET(text) + "\""; }

// Edits (insert, delete, change, swap of neighbours) between two words.
size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] holds the edits between the first i characters of a and the first j of b, so the
    // table costs the product of both lengths; NearestKeyword caps the word at 20 characters to
    // bound it.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Turning a prefix into the empty word takes one deletion per character, and building one from
    // nothing takes one insertion per character.
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of a deletion, an insertion, or a change (free when the characters
            // already match).
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbouring characters written the other way round count as one edit, so
            // "WIATFOR" is 1 from "WAITFOR" and not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The keyword a misspelt command word most likely meant, or "".
std::string NearestKeyword(const std::string& word) {
    const std::string upper = UpperCase(word);
    // Every keyword is 15 characters or fewer, so a word over 20 is at least 6 edits from all of
    // them and could never pass the limit of 2; skipping it saves building the table.
    if (upper.size() > 20) return "";
    std::string best;
    // Only distances 1 and 2 can win. Because the comparison is strict, the keyword listed first
    // in kAllCommands wins a tie.
    size_t bestDistance = 3;
    for (ScriptCommand command : kAllCommands) {
        const std::string keyword = ScriptKeyword(command);
        // For example, "PRTOCL" is 2 edits from PROTOCOL and is suggested, but a word 2 edits from
        // SEND is not, because SEND has only 4 letters.
        const size_t distance = EditDistance(upper, keyword);
        // Short keywords (END, SEND) are near too many words to guess from two edits.
        if (distance < bestDistance && (distance == 1 || keyword.size() > 4)) {
            best = keyword;
            bestDistance = distance;
        }
    }
    return best;
}

// What the flow analysis needs of a command line.
struct LineFacts {
    // True for any line classified as a command, unknown ones included; Flow reports unreached
    // lines only when this is set.
    bool command = false;
    // END. A line with an error flows on as if it were fixed: what follows is worth
    // checking too, and a "never runs" for every line after it would only be noise.
    bool ends = false;
    bool setsTimeout = false;  // TIMEOUT with an argument
    bool mayJump = false;      // WAITFOR or DIAL with an argument: a time-out jump
    bool waits = false;        // WAITFOR with an argument
    std::string timeoutLabel;  // ON_TIMEOUT_GOTO's target, when this line sets one
    bool setsLabel = false;
    std::vector<std::string> reads;  // variables whose value the line uses
    std::string inputTarget;         // the variable an INPUT gives a value
    // Set only when INPUT parsed and its variable is unquoted.
    bool hasInputTarget = false;
};

// What is known where a line starts, over every way the run can get there.
struct FlowState {
    // False until some way reaches the line; Join then copies the whole first state it is given.
    bool reached = false;
    bool timeoutSet = false;             // a TIMEOUT line ran on every way here
    std::set<std::string> setVariables;  // set by INPUT on every way here
    std::set<std::string> activeLabels;  // the time-out target on some way here

    // Joins another way in; true when this changed.
    bool Join(const FlowState& other) {
        // After the first way, timeoutSet and setVariables can only shrink and activeLabels can
        // only grow, so each line changes a bounded number of times and Flow's work list runs
        // empty.
        if (!reached) {
            *this = other;
            return true;
        }
        bool changed = false;
        // This holds for every way, so one way without a TIMEOUT clears it for good.
        if (timeoutSet && !other.timeoutSet) {
            timeoutSet = false;
            changed = true;
        }
        // Keeps only the variables set on both ways (an intersection in place).
        for (auto it = setVariables.begin(); it != setVariables.end();) {
            if (!other.setVariables.count(*it)) {
                it = setVariables.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        // Time-out targets from either way stay possible (a union).
        for (const std::string& label : other.activeLabels)
            if (activeLabels.insert(label).second) changed = true;
        return changed;
    }
};

// Holds the script's lines, its labels and one LineFacts per line, indexed by line number minus
// one, and gathers the findings.
class Checker {
public:
    // LoadScriptLines also fills labels_; facts_ is sized to match lines_ so that every line
    // number has its facts.
    explicit Checker(const std::string& content) {
        lines_ = LoadScriptLines(content, labels_);
        facts_.resize(lines_.size());
    }

    // The order matters: CheckLabels needs targets_ and Flow needs facts_, and CheckLine fills
    // both. The stable sort keeps the findings of one line in the order they were added. findings_
    // is moved out, so Run is meant for one call.
    std::vector<ScriptFinding> Run() {
        for (size_t i = 0; i < lines_.size(); ++i) CheckLine(static_cast<int>(i) + 1);
        CheckUploadsHaveProtocol();
        CheckLabels();
        Flow();
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const ScriptFinding& a, const ScriptFinding& b) { return a.line < b.line; });
        return std::move(findings_);
    }

private:
    void Add(int line, ScriptFinding::Severity severity, std::string message) {
        findings_.push_back({line, severity, std::move(message)});
    }
    void Error(int line, std::string message) { Add(line, ScriptFinding::Error, std::move(message)); }
    void Warn(int line, std::string message) { Add(line, ScriptFinding::Warning, std::move(message)); }

    // A text argument as the interpreter reads it; returns its form.
    TextArgumentForm Text(int line, const std::string& what, std::string argument) {
        const TextArgumentForm form = ReadTextArgument(argument);
        // An apostrophe anywhere on the line only adds a hint to the unclosed-quote warning.
        const bool apostropheCut = lines_[line - 1].find('\'') != std::string::npos;
        switch (form.kind) {
        case TextArgumentForm::Unclosed:
            Warn(line, what + " has no closing quote: its text runs to the end of the line" +
                           (apostropheCut ? " (an apostrophe ends the line, also inside quotes)" : ""));
            break;
        case TextArgumentForm::TrailingQuote:
            Warn(line, what + " " + Shown(form.text) +
                           ": its only double quote is the last character, so it is taken as written, quote included");
            break;
        case TextArgumentForm::Quoted:
            if (!TrimBlanks(form.outside).empty())
                Warn(line, what + ": " + Shown(TrimBlanks(form.outside)) + " outside the quotes is ignored");
            break;
        // An unquoted argument names a variable; Flow later checks that an INPUT set it on every
        // way to this line.
        case TextArgumentForm::Variable: facts_[line - 1].reads.push_back(form.text); break;
        }
        return form;
    }

    // A number argument: warns when the text is not one number.
    void Number(int line, const std::string& what, const std::string& text, bool integer) {
        const double value = NumberArgument(text);
        const std::string trimmed = TrimBlanks(text);
        char reads[32];
        // reads shows the value the interpreter takes: IntegerArgument's result for integers,
        // NumberArgument's for the rest.
        if (integer) std::snprintf(reads, sizeof reads, "%d", IntegerArgument(text));
        else std::snprintf(reads, sizeof reads, "%g", value);
        if (IsWholeNumber(text)) {
            // The bounds sit half a step outside the 16-bit range, so a text such as "40000" warns
            // and "32767" does not.
            if (integer && (value > 32767.5 || value < -32768.5))
                Warn(line, what + " " + Shown(trimmed) + " is beyond the 16-bit range: it is held at " + reads);
        } else if (value == 0) {
            Warn(line, what + " " + Shown(trimmed) + " is not a number: it reads as 0");
        } else {
            Warn(line,
                 what + " " + Shown(trimmed) + " is not a number: only its leading number counts (" + reads + ")");
        }
    }

    void CheckLine(int number) {
        const std::string& line = lines_[number - 1];
        std::string commandText;
        const LineKind kind = ClassifyLine(line, commandText);
        // labels_ lists only first-column labels, so a label line whose number is missing there is
        // indented.
        if (kind == LineKind::Label) {
            // Only a label in the first column enters the label table.
            const bool listed = std::any_of(labels_.begin(), labels_.end(),
                                            [&](const ScriptLabel& label) { return label.lineNumber == number; });
            if (!listed) Warn(number, "label " + Shown(line) + " is indented: it is never a jump target");
            return;
        }
        // Blank and other non-command lines leave facts.command false and are ignored by the flow
        // warnings.
        if (kind != LineKind::Command) return;
        LineFacts& facts = facts_[number - 1];
        facts.command = true;
        const ScriptCommand command = LookupScriptCommand(commandText);
        // An unknown command keeps only command = true, so Flow lets the run pass through it to
        // the next line.
        if (command == ScriptCommand::None) {
            UnknownCommand(number, commandText);
            return;
        }
        const std::string keyword = ScriptKeyword(command);
        const std::string argument = CommandArgument(commandText, command);
        const bool hasArgument = !argument.empty();
        switch (command) {
        // END marks the end of its way, then shares the no-argument check with the commands below.
        case ScriptCommand::END: facts.ends = true; [[fallthrough]];
        case ScriptCommand::HANGUP:
        case ScriptCommand::STOP:
        case ScriptCommand::CLOSECAPTURE:
            if (!TrimBlanks(argument).empty())
                Warn(number, keyword + " takes no argument: " + Shown(TrimBlanks(argument)) + " is ignored");
            break;
        // targets_ records every line that names each target, so CheckLabels can warn on each of
        // them.
        case ScriptCommand::ON_TIMEOUT_GOTO:
            if (hasArgument) {
                facts.setsLabel = true;
                facts.timeoutLabel = LabelArgument(argument);
                targets_[facts.timeoutLabel].push_back(number);
            }
            break;
        case ScriptCommand::PORT:
            // Port 0 is an error; any other value gets only the number check.
            if (hasArgument && IntegerArgument(argument) == 0) {
                Error(number, "PORT " + Shown(TrimBlanks(argument)) + " reads as port 0: the run stops here");
            } else if (hasArgument) {
                Number(number, "PORT", argument, true);
            }
            break;
        case ScriptCommand::TIMEOUT:
            if (hasArgument) {
                facts.setsTimeout = true;
                Number(number, "TIMEOUT", argument, true);
            }
            break;
        case ScriptCommand::PAUSE:
            if (hasArgument) Number(number, "PAUSE", argument, false);
            break;
        case ScriptCommand::SEND:
        case ScriptCommand::SETTINGS:
        case ScriptCommand::UPLOAD:
        case ScriptCommand::DOWNLOAD:
            if (hasArgument) Text(number, keyword, argument);
            break;
        case ScriptCommand::WAITFOR:
        case ScriptCommand::CAPTURE:
            if (!hasArgument) break;
            // Every WAITFOR with an argument may jump on time-out; DIAL sets only mayJump.
            if (command == ScriptCommand::WAITFOR) facts.mayJump = facts.waits = true;
            if (const TextArgumentForm form = Text(number, keyword, argument);
                form.kind == TextArgumentForm::Quoted && form.text.empty()) {
                Error(number, keyword + " has an empty text: the run stops here");
                // A line already reported as stopping the run neither jumps nor gets the TIMEOUT
                // warning.
                facts.mayJump = facts.waits = false;
            }
            break;
        case ScriptCommand::DIAL:
            if (hasArgument) {
                facts.mayJump = true;
                const DialArgumentParts parts = SplitDialArgument(argument);
                const TextArgumentForm form = Text(number, "DIAL", parts.numberText);
                // The argument splits at its last comma, so an unclosed quote before the attempts
                // suggests the comma belonged to the phone number.
                if (parts.hasAttempts) {
                    if (form.kind == TextArgumentForm::Unclosed)
                        Warn(number,
                             "DIAL splits at the last comma: a number with commas in it needs an attempt "
                             "count after it (\"555,1234\",1)");
                    else Number(number, "DIAL attempt count", parts.attemptsText, true);
                }
            }
            break;
        case ScriptCommand::PROTOCOL:
            if (hasArgument) Protocol(number, argument);
            break;
        // SplitInputLine parses the whole command text, so the argument is not used here.
        case ScriptCommand::INPUT: Input(number, commandText); break;
        // None returned earlier; this case keeps the switch complete.
        case ScriptCommand::None: break;
        }
    }

    // Only the first matching hint is added: a leading tab, then a tab after a known command word,
    // then the nearest keyword.
    void UnknownCommand(int number, const std::string& commandText) {
        const std::string word = CommandWord(commandText);
        std::string message = "unknown command " + Shown(word);
        if (!commandText.empty() && commandText[0] == '\t') {
            message += ": the line begins with a tab, and only blanks are trimmed from lines";
        } else if (const size_t tab = word.find('\t');
                   tab != std::string::npos && LookupScriptCommand(word.substr(0, tab)) != ScriptCommand::None) {
            message += ": a tab separates the command from its argument only when the argument has no blank";
        } else if (const std::string nearest = NearestKeyword(word); !nearest.empty()) {
            message += " (did you mean " + nearest + "?)";
        }
        Error(number, message + "; the run stops here");
    }

    // The argument is upper-cased before Text reads it, so a recorded variable name is upper-case
    // too.
    void Protocol(int number, const std::string& argument) {
        std::string upper = UpperCase(TrimBlanks(argument));
        const TextArgumentForm form = Text(number, "PROTOCOL", upper);
        if (form.kind == TextArgumentForm::Variable) {
            // Whether any INPUT sets this variable is checked in FlowFindings, once every line's
            // INPUT target is known.
            protocolVariables_.push_back({number, form.text});
            return;
        }
        std::string name = form.text;
        // Caret notation is decoded before the comparison, matching how the name is shown.
        name = CARET2CTRL(name);
        if (std::none_of(std::begin(kProtocolNames), std::end(kProtocolNames),
                         [&](const char* known) { return name == known; })) {
            Error(number, "unknown protocol " + Shown(name) +
                              " (XMODEM-CHECKSUM, XMODEM-CRC, XMODEM-1K, YMODEM-BATCH, YMODEM-G, ZMODEM, KERMIT, "
                              "COMPUSERVE or ASCII): the run stops here");
        }
    }

    void Input(int number, const std::string& commandText) {
        InputLineParts parts;
        LineFacts& facts = facts_[number - 1];
        if (!SplitInputLine(commandText, parts)) {
            Error(number,
                  "INPUT needs a prompt, a comma and a variable (INPUT \"Password:\", PASS): the run stops here");
            return;
        }
        // The prompt goes through the ordinary text checks, which may record a variable it reads.
        Text(number, "INPUT prompt", parts.prompt);
        std::string variable = parts.variable;
        const TextArgumentForm target = ReadTextArgument(variable);
        if (target.kind != TextArgumentForm::Variable) {
            if (target.text.compare(0, 3, "XXX") != 0 || target.kind != TextArgumentForm::Quoted) {
                Error(number, "INPUT stores into a variable: " + Shown(parts.variable) +
                                  " is quoted text, not a variable name; the run stops here");
            }
            return;
        }
        // The target feeds both Flow, which follows it per way, and inputVariables_, which is
        // script-wide.
        facts.hasInputTarget = true;
        facts.inputTarget = target.text;
        inputVariables_.insert(target.text);
    }

    // Lines are classified here again rather than taken from facts_. A PROTOCOL with an argument
    // anywhere in the script, before or after the uploads and reached or not, is enough.
    void CheckUploadsHaveProtocol() {
        bool anyProtocol = false;
        std::vector<int> uploads;
        for (size_t i = 0; i < lines_.size(); ++i) {
            std::string commandText;
            if (ClassifyLine(lines_[i], commandText) != LineKind::Command) continue;
            const ScriptCommand command = LookupScriptCommand(commandText);
            if (command == ScriptCommand::PROTOCOL && !CommandArgument(commandText, command).empty())
                anyProtocol = true;
            if (command == ScriptCommand::UPLOAD) uploads.push_back(static_cast<int>(i) + 1);
        }
        if (anyProtocol) return;
        for (int number : uploads) {
            Error(number, "UPLOAD in a script without PROTOCOL: the run stops here");
        }
    }

    // For each target with no label, a hint is sought in this order: a label equal after trimming
    // blanks, then one that differs only in letter case, then an indented label line equal to the
    // target.
    void CheckLabels() {
        for (const auto& [target, users] : targets_) {
            if (FindLabelIn(target) != 0) continue;
            std::string hint;
            for (const ScriptLabel& label : labels_) {
                if (TrimBlanks(label.text) == target)
                    hint = " (line " + std::to_string(label.lineNumber) + " has " + Shown(label.text) +
                           ", which does not match: labels compare character for character)";
                else if (hint.empty() && UpperCase(label.text) == UpperCase(target))
                    hint = " (line " + std::to_string(label.lineNumber) + " has " + Shown(label.text) +
                           ": letter case counts)";
            }
            for (size_t i = 0; hint.empty() && i < lines_.size(); ++i)
                if (lines_[i] == target)
                    hint = " (the label on line " + std::to_string(i + 1) + " is indented, so it is no jump target)";
            for (int number : users)
                Warn(number, "no label " + Shown(target) + ": a time-out goes on with the next line" + hint);
        }
        // Warns on labels that no ON_TIMEOUT_GOTO names, and on labels shadowed by an earlier
        // equal one, since FindLabelIn returns the first match.
        for (const ScriptLabel& label : labels_) {
            // A label is listed as read; the first of equal ones takes the jumps.
            if (targets_.count(label.text) && FindLabelIn(label.text) == label.lineNumber) continue;
            if (targets_.count(label.text))
                Warn(label.lineNumber, "label " + Shown(label.text) + " is never jumped to: line " +
                                           std::to_string(FindLabelIn(label.text)) + " has the same label first");
            else
                Warn(label.lineNumber,
                     "label " + Shown(label.text) + " is never jumped to: no ON_TIMEOUT_GOTO names it");
        }
    }

    // Returns the line of the first label with exactly this text, or 0; line numbers start at 1,
    // so 0 is never a label line.
    int FindLabelIn(const std::string& text) const {
        for (const ScriptLabel& label : labels_)
            if (label.text == text) return label.lineNumber;
        return 0;
    }

    // Follows every way a run can take through the lines (one after the other, and the
    // time-out jumps of WAITFOR and DIAL to the labels set before them) and reports
    // what depends on the way: lines no way reaches, waits without a TIMEOUT before
    // them, variables read before an INPUT, a run going past the last line.
    void Flow() {
        const size_t count = lines_.size();
        // in[count] gathers the ways that run past the last line; it is never queued, because
        // flowTo queues only indexes below count.
        std::vector<FlowState> in(count + 1);  // [count]: past the last line
        std::deque<size_t> work;
        FlowState start;
        start.reached = true;
        // An empty script has no lines to follow and gets no flow findings.
        if (count == 0) return;
        in[0] = start;
        work.push_back(0);
        // queued keeps a line in the work list at most once; it is cleared when the line is taken,
        // so a later change queues it again.
        std::vector<bool> queued(count + 1, false);
        queued[0] = true;
        // A line is requeued only when the joined state changed, which is what lets the loop end.
        auto flowTo = [&](size_t next, const FlowState& state) {
            if (in[next].Join(state) && next < count && !queued[next]) {
                queued[next] = true;
                work.push_back(next);
            }
        };
        while (!work.empty()) {
            const size_t i = work.front();
            work.pop_front();
            queued[i] = false;
            const LineFacts& facts = facts_[i];
            // out is the state after this line runs, built from the state where it starts.
            FlowState out = in[i];
            if (facts.setsTimeout) out.timeoutSet = true;
            if (facts.hasInputTarget) out.setVariables.insert(facts.inputTarget);
            // ON_TIMEOUT_GOTO replaces the active labels on this way; several stay active only
            // where ways with different targets join.
            if (facts.setsLabel) out.activeLabels = {facts.timeoutLabel};
            // END has no following line, so nothing flows on from it.
            if (facts.ends) continue;
            if (facts.mayJump) {
                for (const std::string& label : out.activeLabels)
                    if (const int target = FindLabelIn(label); target != 0) flowTo(static_cast<size_t>(target), out);
            }
            // Besides any jump, the run always flows on to the next line (a wait that succeeds, or
            // a time-out with no label).
            flowTo(i + 1, out);
        }

        // Lines that never run, a finding for each stretch of them.
        int lastEnd = 0;
        // One warning per stretch of unreached command lines; any reached line, even a blank one,
        // ends the stretch.
        bool inStretch = false;
        for (size_t i = 0; i < count; ++i) {
            const int number = static_cast<int>(i) + 1;
            if (in[i].reached) inStretch = false;
            if (!facts_[i].command) continue;
            if (!in[i].reached && !inStretch) {
                inStretch = true;
                // lastEnd is the last reached END above, which picks between the two messages.
                Warn(number, lastEnd != 0 ? "this line never runs: END on line " + std::to_string(lastEnd) +
                                                " comes first and no time-out jump leads past it"
                                          : "this line never runs: the lines before it end the run");
            }
            if (in[i].reached) {
                std::string commandText;
                ClassifyLine(lines_[i], commandText);
                if (LookupScriptCommand(commandText) == ScriptCommand::END) lastEnd = number;
                // Only reached lines get these checks, since an unreached line's state is empty.
                FlowFindings(number, in[i]);
            }
        }
        // The warning is placed on the last line of the script.
        if (in[count].reached)
            Warn(static_cast<int>(count),
                 "the run can go past the last line without END: it then ends as not completed");
    }

    void FlowFindings(int number, const FlowState& state) {
        const LineFacts& facts = facts_[number - 1];
        if (facts.waits && !state.timeoutSet)
            Warn(number,
                 "WAITFOR can run before any TIMEOUT line: its time-out is then 0 s, and it matches only "
                 "text already received");
        // Each variable is reported once per line, even when the line reads it twice.
        std::set<std::string> reported;
        for (const std::string& name : facts.reads) {
            if (state.setVariables.count(name) || !reported.insert(name).second) continue;
            if (name.empty())
                Warn(number,
                     "the text is empty and unquoted: it names the variable with the empty name, which reads "
                     "as \"XXX\" and a number (write \"\" for no text)");
            else
                Warn(number,
                     "variable " + name + " is read before any INPUT sets it: it reads as \"XXX\" and a number");
        }
        // A second INPUT is an error only when the variable is set on every way here.
        if (facts.hasInputTarget && state.setVariables.count(facts.inputTarget))
            Error(number, "variable " + facts.inputTarget +
                              " already has a value from an earlier INPUT: a second INPUT into it stops the run");
        // This check is script-wide: an INPUT anywhere sets the variable, even one after this
        // line.
        for (const auto& [line, name] : protocolVariables_) {
            if (line == number && !inputVariables_.count(name))
                Error(number, "PROTOCOL names the variable " + name +
                                  ", which no INPUT sets: it reads as \"XXX\" and a number, an unknown protocol");
        }
    }

    std::vector<std::string> lines_;
    std::vector<ScriptLabel> labels_;
    std::vector<LineFacts> facts_;
    std::map<std::string, std::vector<int>> targets_;  // ON_TIMEOUT_GOTO target -> its lines
    // Every INPUT target in the script, in any order.
    std::set<std::string> inputVariables_;
    // PROTOCOL lines that name a variable, with their line number and the variable's name.
    std::vector<std::pair<int, std::string>> protocolVariables_;
    std::vector<ScriptFinding> findings_;
};

}  // namespace

// Builds a fresh Checker for each call.
std::vector<ScriptFinding> CheckScript(const std::string& content) { return Checker(content).Run(); }

// On failure, why gets a reason and findings is left as it was.
bool CheckScriptFile(const std::string& path, std::vector<ScriptFinding>& findings, std::string& why) {
    struct stat info {};
    // The reason is the system's text for the errno that stat set.
    if (::stat(path.c_str(), &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        why = "a directory, not a script";
        return false;
    }
    std::string content;
    if (!ReadScriptFile(path, content)) {
        // The size comes from the stat above and only chooses the message.
        why = static_cast<long long>(info.st_size) > kMaxScriptBytes ? "larger than any script" : "cannot be read";
        return false;
    }
    findings = CheckScript(content);
    return true;
}

// True when at least one finding is an error; warnings alone give false.
bool HasErrors(const std::vector<ScriptFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const ScriptFinding& finding) { return finding.severity == ScriptFinding::Error; });
}

// Gives "file:12: error: message", or "file: warning: message" when the line is 0 or less.
std::string FormatFinding(const std::string& file, const ScriptFinding& finding) {
    return file + ":" + (finding.line > 0 ? std::to_string(finding.line) + ":" : "") +
           (finding.severity == ScriptFinding::Error ? " error: " : " warning: ") + finding.message;
}

// Returns 2 when the file cannot be checked or any finding is an error, 1 when there are only
// warnings and 0 when there are none. errorsOnly hides warnings from the output but still counts
// them in the status.
int ReportScriptCheck(const std::string& file, std::FILE* to, bool errorsOnly) {
    std::vector<ScriptFinding> findings;
    std::string why;
    if (!CheckScriptFile(file, findings, why)) {
        std::fprintf(to, "%s: error: %s\n", file.c_str(), why.c_str());
        return 2;
    }
    int status = 0;
    for (const ScriptFinding& finding : findings) {
        status = std::max(status, finding.severity == ScriptFinding::Error ? 2 : 1);
        if (errorsOnly && finding.severity != ScriptFinding::Error) continue;
        std::fprintf(to, "%s\n", FormatFinding(file, finding).c_str());
    }
    return status;
}

}  // namespace zorv
