#include "script/ScriptRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>

#include "modem/Answering.h"
#include "script/ScriptLanguage.h"
#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/TextUtils.h"
#include "util/UiServices.h"

namespace zorv {

int RecordTailLength = 0;

namespace {

// What a recording needs to remember between its start and its stop.
struct RecordingRecord {
    std::string fileName;
    RecordingOptions options;
    int autoProcess = 0;
    int rThreshold = 0;
};
RecordingRecord recording;

// The label every recorded WAITFOR jumps to when its text does not come (in the guarded
// script it hangs up and ends, so a replay against a board that changed stops instead
// of waiting for ever).
const char* const kTimeoutLabel = ":TIMEOUT";

// A recorded WAITFOR waits this many times as long as the reply took while recording,
// and never less than the floor: a replay may run over a slower line or to a busier
// board, and a too short limit would end a good replay.
constexpr double kWaitMargin = 3.0;
constexpr int kWaitFloorSeconds = 60;

// Whether the user's typing may be written as it was: Plain when the remote showed it
// back (also when it showed other text in its place), Secret when it showed nothing or
// only '*' in its place (a password prompt, or a board that never echoes), Neutral when
// it holds nothing visible to show (Enter).
enum class Shown { Neutral, Plain, Secret };

// One entry of the trace while it is cleaned.
struct Step {
    std::string tag;  // script keyword; empty once the step is dropped or joined
    std::string text;
    double start = 0;        // WAITFOR: when the wait for its text began (the entry before it)
    double end = 0;          // WAITFOR: when the last of its text arrived
    bool typed = false;      // SEND: typed by the user (the OUT hook), not sent by the library
    int visible = 0;         // SEND: printable characters in it
    int echoed = 0;          // SEND: how many of them came back as they were
    int shownOtherwise = 0;  // SEND: how many met other visible text where their echo was due
};

bool IsPrintable(char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; }

// Characters a quoted script text cannot carry: an apostrophe ends the line, a double
// quote ends the text, a caret starts caret notation, and a NUL is no text at all.
bool Unwritable(char c) { return c == '\'' || c == '"' || c == '^' || c == '\0'; }

// Keywords whose argument is text, written in double quotes so that the interpreter
// reads it back exactly (blanks included).
bool TakesQuotedText(const std::string& keyword) {
    static const char* const kQuoted[] = {"WAITFOR", "SEND", "PROTOCOL", "SETTINGS", "DOWNLOAD", "UPLOAD", "CAPTURE"};
    for (const char* quoted : kQuoted)
        if (keyword == quoted) return true;
    return false;
}

bool IsBackspace(char c) { return c == '\b' || c == 0x7F; }

Shown ShownOf(const Step& step) {
    if (!step.typed) return Shown::Plain;
    if (step.visible == 0) return Shown::Neutral;
    // A remote that showed anything visible for the typing other than '*' did not hide
    // it: an echo that differs (a board that upper-cases, or a line that garbled a
    // character) is no reason to take it for a secret.
    return step.echoed + step.shownOtherwise == 0 ? Shown::Secret : Shown::Plain;
}

// Received text starts with the remote's echo of what was sent: strip it, so the
// script waits for the answer and not for our own typing, and count for each sent
// piece how much of it came back. The characters sent are matched one by one, letter
// case ignored; a '*' in place of a printable character is a masked echo (counted as
// not shown), and "\b \b" is the echo of a backspace. A sent character that meets
// other text is used up unmatched (other visible text in its place still counts as
// shown, a line end does not); one for which nothing has arrived yet waits for the next
// received piece, since the line delivers echo in whatever pieces it likes.
void RemoveEcho(std::vector<Step>& steps) {
    struct Pending {
        char upper;
        std::size_t step;
    };
    std::deque<Pending> pending;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Step& step = steps[i];
        if (step.tag == "SEND") {
            for (char c : UpperCase(step.text)) pending.push_back({c, i});
            continue;
        }
        if (step.tag != "WAITFOR") continue;
        std::string& text = step.text;
        while (!pending.empty() && !text.empty()) {
            const Pending sent = pending.front();
            pending.pop_front();
            const bool printable = IsPrintable(sent.upper);
            if (IsBackspace(sent.upper) && text.compare(0, 3, "\b \b") == 0) {
                text.erase(0, 3);
            } else if (UpperCase(text.substr(0, 1))[0] == sent.upper) {
                if (printable) ++steps[sent.step].echoed;
                text.erase(0, 1);
            } else if (printable && text[0] == '*') {
                text.erase(0, 1);
            } else if (printable && IsPrintable(text[0])) {
                ++steps[sent.step].shownOtherwise;
            }
        }
        if (text.empty()) step.tag.clear();
    }
}

// Text arrives and leaves in whatever pieces the line delivered; consecutive pieces in
// the same direction become one WAITFOR or one SEND. In the guarded script typing that
// was shown back and typing that was not stay apart, so only the hidden part is asked
// for on replay.
void JoinPieces(std::vector<Step>& steps, bool keepHiddenApart) {
    Step* previous = nullptr;
    for (Step& step : steps) {
        if (step.tag.empty()) continue;
        if (previous == nullptr || step.tag != previous->tag) {
            previous = &step;
            continue;
        }
        if (step.tag == "WAITFOR") {
            previous->text += step.text;
            previous->end = step.end;
            step.tag.clear();
        } else if (step.tag == "SEND") {
            const Shown a = ShownOf(*previous);
            const Shown b = ShownOf(step);
            if (keepHiddenApart && a != Shown::Neutral && b != Shown::Neutral && a != b) {
                previous = &step;
                continue;
            }
            previous->text += step.text;
            previous->typed = previous->typed || step.typed;
            previous->visible += step.visible;
            previous->echoed += step.echoed;
            step.tag.clear();
        } else {
            previous = &step;
        }
    }
}

std::string Quoted(const std::string& text) { return '"' + text + '"'; }

// A script line for an entry: its keyword and its text, in caret notation; text
// arguments in double quotes.
std::string EntryLine(const std::string& tag, const std::string& text) {
    const std::string keyword = CTRL2CARET(tag);
    const std::string argument = CTRL2CARET(text);
    std::string line = keyword + " ";
    if (TakesQuotedText(keyword)) {
        line += Quoted(argument);
    } else if (keyword == "DIAL") {
        // A trailing ", attempts" stays outside the quotes, where the interpreter
        // reads it as the number of attempts.
        const std::size_t comma = argument.rfind(',');
        if (comma == std::string::npos) line += Quoted(argument);
        else line += Quoted(argument.substr(0, comma)) + argument.substr(comma);
    } else {
        line += argument;
    }
    return line;
}

// The end of a received text a WAITFOR keeps (RecordTailLength; 0 or less keeps all).
std::string Tail(const std::string& received) {
    if (RecordTailLength > 0 && received.size() > static_cast<std::size_t>(RecordTailLength))
        return received.substr(received.size() - static_cast<std::size_t>(RecordTailLength));
    return received;
}

// The text a recorded WAITFOR waits for: the end of what arrived (RecordTailLength),
// and of that the last stretch a quoted text can carry; empty when nothing is left.
std::string WaitText(const std::string& received) {
    const std::string text = Tail(received);
    std::size_t end = text.size();
    while (end > 0 && Unwritable(text[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !Unwritable(text[begin - 1])) --begin;
    return text.substr(begin, end - begin);
}

int WaitSeconds(const Step& wait) {
    double took = wait.end - wait.start;
    if (took < 0) took += 86400.0;  // the recording ran past midnight
    const double seconds = std::ceil(kWaitMargin * took);
    return static_cast<int>(std::clamp(seconds, static_cast<double>(kWaitFloorSeconds), 32767.0));
}

// The last line the remote showed ("Password:"), without colour sequences and without
// the characters INPUT cannot carry in its question.
std::string PromptLine(const std::string& received) {
    std::string prompt;
    for (std::size_t i = 0; i < received.size(); ++i) {
        const char c = received[i];
        if (c == '\r' || c == '\n') {
            prompt.clear();
        } else if (c == 0x1B) {
            // A CSI sequence ends with its first character from '@' to '~'.
            if (i + 1 < received.size() && received[i + 1] == '[') {
                i += 2;
                while (i < received.size() && !(received[i] >= '@' && received[i] <= '~')) ++i;
            }
        } else if (IsPrintable(c) && !Unwritable(c) && c != ',') {
            prompt += c;
        }
    }
    prompt = TrimBlanks(prompt);
    constexpr std::size_t kLongest = 60;
    if (prompt.size() > kLongest) prompt = TrimBlanks(prompt.substr(prompt.size() - kLongest));
    return prompt;
}

// The question that asks the replaying user for text the recording must not hold.
std::string InputPrompt(const std::string& received) {
    const std::string prompt = PromptLine(received);
    return prompt.empty() ? "Text to send" : prompt;
}

// A board that shows a password back as it is typed must not get it into the script
// either: what answers a password prompt is hidden whatever the echo.
bool AsksForPassword(const std::string& received) {
    const std::string prompt = UpperCase(PromptLine(received));
    return prompt.find("PASSW") != std::string::npos || prompt.find("PASSCODE") != std::string::npos;
}

// Writes the script lines while the cleaned steps are walked, remembering which
// hidden texts already have a variable.
class ScriptWriter {
public:
    std::vector<std::string> lines;

    void Add(const Step& step) {
        if (step.tag == "WAITFOR") return AddWait(step);
        if (step.tag == "SEND") AddSend(step);
        else AddOther(step);
        // Only typing right after it was an answer to what the remote showed.
        received_.clear();
    }
    // The hidden texts, the n-th asked for as SECRETn.
    const std::vector<std::string>& Asked() const { return asked_; }

private:
    void AddWait(const Step& step) {
        received_ = step.text;
        const std::string text = WaitText(step.text);
        if (text.empty()) return;
        lines.push_back("TIMEOUT " + std::to_string(WaitSeconds(step)));
        lines.push_back(std::string("ON_TIMEOUT_GOTO ") + kTimeoutLabel);
        lines.push_back("WAITFOR " + Quoted(CTRL2CARET(text)));
    }

    // Hidden typing, and any text a quoted SEND cannot carry, is asked for on replay:
    // an INPUT into a variable for each line typed, and a SEND of that variable. INPUT
    // adds the CR itself; the answer keeps its letter case, as a password needs.
    void AddSend(const Step& step) {
        const bool writable = std::none_of(step.text.begin(), step.text.end(), Unwritable);
        const bool hidden = ShownOf(step) == Shown::Secret || (step.typed && AsksForPassword(received_));
        if (!hidden && writable) {
            lines.push_back("SEND " + Quoted(CTRL2CARET(step.text)));
            return;
        }
        std::size_t begin = 0;
        while (begin < step.text.size()) {
            std::size_t end = step.text.find('\r', begin);
            end = end == std::string::npos ? step.text.size() : end + 1;
            const std::string piece = step.text.substr(begin, end - begin);
            begin = end;
            const std::string answer = piece.back() == '\r' ? piece.substr(0, piece.size() - 1) : piece;
            if (std::none_of(answer.begin(), answer.end(), IsPrintable)) {
                lines.push_back("SEND " + Quoted(CTRL2CARET(piece)));
                continue;
            }
            lines.push_back("SEND " + VariableFor(answer));
        }
    }

    // The same hidden text typed again is sent from the variable already asked for.
    std::string VariableFor(const std::string& answer) {
        for (std::size_t i = 0; i < asked_.size(); ++i)
            if (asked_[i] == answer) return VariableName(i);
        asked_.push_back(answer);
        const std::string name = VariableName(asked_.size() - 1);
        lines.push_back("INPUT " + Quoted(InputPrompt(received_)) + ", " + name + ", KEEPCASE");
        return name;
    }

    static std::string VariableName(std::size_t index) { return "SECRET" + std::to_string(index + 1); }

    void AddOther(const Step& step) { lines.push_back(EntryLine(step.tag, step.text)); }

    std::vector<std::string> asked_;  // hidden texts, the n-th in SECRETn
    std::string received_;            // the remote's text just before the step written
};

// The steps the trace turns into: hook entries become WAITFOR and SEND, and each
// WAITFOR knows when its wait began.
std::vector<Step> StepsOf(const std::vector<TraceEntry>& trace) {
    std::vector<Step> steps;
    double previousTime = trace.empty() ? 0 : trace.front().time;
    for (const TraceEntry& entry : trace) {
        Step step;
        step.tag = entry.tag == "IN" ? "WAITFOR" : entry.tag == "OUT" ? "SEND" : entry.tag;
        step.text = entry.text;
        step.start = previousTime;
        step.end = entry.time;
        step.typed = entry.tag == "OUT";
        if (step.tag == "SEND")
            step.visible = static_cast<int>(std::count_if(entry.text.begin(), entry.text.end(), IsPrintable));
        previousTime = entry.time;
        steps.push_back(std::move(step));
    }
    return steps;
}

// The remote's echo as the library's recorder removes it: every character sent is used
// up by the first received piece that follows it, matched (letter case ignored) or not.
void RemoveEchoPlainly(std::vector<Step>& steps) {
    std::string pendingEcho;
    for (Step& step : steps) {
        if (step.tag == "SEND") {
            pendingEcho += UpperCase(step.text);
        } else if (step.tag == "WAITFOR") {
            for (const char sent : pendingEcho)
                if (!step.text.empty() && UpperCase(step.text.substr(0, 1))[0] == sent) step.text.erase(0, 1);
            pendingEcho.clear();
            if (step.text.empty()) step.tag.clear();
        }
    }
}

std::vector<std::string> GuardedScriptLines(std::vector<Step> steps, std::vector<std::string>* askedTexts) {
    RemoveEcho(steps);
    JoinPieces(steps, true);
    ScriptWriter writer;
    for (const Step& step : steps)
        if (!step.tag.empty()) writer.Add(step);
    std::vector<std::string>& lines = writer.lines;
    // The replay that got through ends here; only a time-out reaches the label, which
    // hangs up and ends with the timed-out line as the run's result.
    if (lines.empty() || LookupScriptCommand(lines.back()) != ScriptCommand::END) lines.push_back("END");
    lines.push_back(kTimeoutLabel);
    lines.push_back("HANGUP");
    lines.push_back("END");
    if (askedTexts) *askedTexts = writer.Asked();
    return lines;
}

}  // namespace

std::vector<std::string> RecordedScriptLines(RecordingOptions options) {
    // The cleaning works on a copy, so the trace can be written again and gives the
    // same script.
    std::vector<Step> steps = StepsOf(TraceList);
    if (options.guarded) return GuardedScriptLines(std::move(steps), options.askedTexts);
    RemoveEchoPlainly(steps);
    JoinPieces(steps, false);
    std::vector<std::string> lines;
    for (const Step& step : steps)
        if (!step.tag.empty())
            lines.push_back(EntryLine(step.tag, step.tag == "WAITFOR" ? Tail(step.text) : step.text));
    lines.push_back(kTimeoutLabel);
    lines.push_back("END");
    return lines;
}

void ScriptWrite(const std::string& fileName, RecordingOptions options) {
    std::string content;
    for (const std::string& line : RecordedScriptLines(options)) content += line + "\r\n";
    // A recorded session may hold a password the user typed: a new file is readable by
    // its owner only.
    std::string cause;
    if (!WriteFileAtomically(fileName, content, &cause, 0600))
        throw Error(ErrorNumber::FileAccess, "The script " + fileName + " could not be written: " + cause);
}

void ScriptRecord(CommControl& comm, const std::string& fileName, int tailLength, RecordingOptions options) {
    if (!fileName.empty()) {
        const int port = comm.CommPort();
        // Starting over while a recording runs keeps the settings saved by the first
        // start: the control's present values are the recorder's own.
        if (RecordingActive == 0) {
            recording.autoProcess = comm.AutoProcess();
            recording.rThreshold = comm.RThreshold();
        }
        recording.fileName = fileName;
        recording.options = options;
        RecordTailLength = tailLength;
        TraceList.clear();
        ScriptTrace("PORT", std::to_string(port));
        ScriptTrace("TIMEOUT", std::to_string(kWaitFloorSeconds));
        ScriptTrace("ON_TIMEOUT_GOTO", kTimeoutLabel);
        // Every received character goes to the application at once, which hands it to
        // the trace through ScriptTraceIn.
        comm.SetAutoProcess(0);
        comm.SetRThreshold(1);
        RecordingActive = -1;
        EndRecordingOnHangUp = [](CommControl& line, int tail) { ScriptRecord(line, "", tail); };
        return;
    }

    if (RecordingActive == 0) {
        MsgBox("Error - ScriptRecord called with \" when no script was being recorded");
        return;
    }
    comm.SetAutoProcess(recording.autoProcess);
    comm.SetRThreshold(recording.rThreshold);
    RecordingActive = 0;
    const std::string name = recording.fileName;
    recording.fileName.clear();
    ScriptWrite(name, recording.options);
}

}  // namespace zorv
