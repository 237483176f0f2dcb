#include "script/ScriptReplay.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "modem/CommControl.h"
#include "modem/LineWait.h"
#include "protocols/core/TransferCodes.h"
#include "script/ScriptCheck.h"
#include "script/ScriptLanguage.h"
#include "script/ScriptRun.h"
#include "script/results/ResultCodes.h"
#include "script/results/StatusText.h"
#include "util/EventPump.h"
#include "util/SessionLog.h"
#include "util/UiServices.h"
#include "util/VirtualPump.h"

namespace zorv {

namespace {

// A replay that has not ended after this much virtual time, or this many passes of the
// event loop, is stopped: a script jumping back to a wait for ever must not hang it.
constexpr double kLongestReplaySeconds = 24 * 3600.0;
constexpr long kMostPasses = 2'000'000;
// The longest move of the virtual clock in one idle pass.
constexpr double kIdleStep = 0.25;
// How much of what the board said a report shows.
constexpr size_t kShownTail = 60;

std::string Shown(const std::string& text) {
    std::string shown = CTRL2CARET(text);
    if (shown.size() > kShownTail) shown = "..." + shown.substr(shown.size() - kShownTail);
    return "\"" + shown + "\"";
}

using Block = SessionTurn;

// Virtual time: the clock moves only when nothing is due, straight to the next event,
// and a replay that goes on for too long is stopped.
class ReplayPump : public VirtualPump {
public:
    // The clock starts at one in the morning: a replay of many hours does not cross
    // midnight before it is stopped.
    ReplayPump() : VirtualPump(kStart) {}

    void DoEvents() override { DoEventsFor(kIdleStep); }
    void DoEventsFor(double seconds) override {
        if (observer) observer();
        if (++passes_ > kMostPasses || Elapsed() > kLongestReplaySeconds) {
            exhausted = true;
            CancelRequested = 1;
        }
        Advance(std::max(seconds, 0.001));
    }

    // Seconds since the replay started.
    double Elapsed() const { return Now() - kStart; }

    std::function<void()> observer;
    bool exhausted = false;

private:
    static constexpr double kStart = 3600.0;
    long passes_ = 0;
};

// INPUT in a replay asks nobody: a secret matches any answer.
class ReplayUi : public UiServices {
public:
    MsgAnswer MessageBox(const std::string&, const std::string&, MsgButtons, MsgIcon) override { return MsgAnswer::Ok; }
    std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
        return std::string("REPLAY");
    }
    void Beep() override {}
    void SetWaitPointer(bool) override {}
    ScreenSize Screen() override { return {}; }
};

// The recorded remote end as a comm control.
class ReplayComm : public CommControl {
public:
    ReplayComm(ReplayPump& pump, std::vector<Block> blocks, const int& lineNo, const std::string& lineText,
               std::vector<std::string>& steps)
        : pump_(pump), blocks_(std::move(blocks)), lineNo_(lineNo), lineText_(lineText), steps_(steps) {
        // A recording that shows the modem connecting starts without a carrier.
        for (const Block& block : blocks_)
            if (block.kind == Block::Received && block.text.find("CONNECT") != std::string::npos) carrier_ = false;
        Deliver();
    }

    bool parted() const { return parted_; }
    // What of the recording the script never got to.
    std::optional<std::string> LeftOver() const {
        for (size_t i = next_; i < blocks_.size(); ++i) {
            if (blocks_[i].kind == Block::Sent) return "the recording goes on: " + Shown(blocks_[i].text) + " was sent";
            if (blocks_[i].kind == Block::Transfer)
                return "the recording goes on with a transfer (" + blocks_[i].text + ")";
        }
        return std::nullopt;
    }

    // Called on every pass and at every port command: notes the line the run is at, and
    // how the line before ended.
    void Observe() const {
        if (lineNo_ == seenLine_ && lineText_ == seenText_) return;
        const int result = GETRESULT();
        FinishLine(result, false);
        // A time-out jump moves the line number, not the text: the label line did nothing.
        const bool jumped = result == RC_TIMEOUT && lineText_ == seenText_;
        seenLine_ = lineNo_;
        seenText_ = jumped ? std::string() : lineText_;
        seenSince_ = pump_.Now();
        seenActive_ = false;
    }
    // The end of the run: the last line's outcome.
    // (END reached after a time-out names the line that timed out.)
    void Finish(int result, int endLine) const {
        const bool timedOutHere = result == RC_SCRIPT_COMPLETED && endLine == seenLine_ && endLine != 0;
        // A wait the run went on from to a clean END matched.
        const bool cleanEnd = result == RC_SCRIPT_COMPLETED && endLine == 0;
        FinishLine(cleanEnd ? RC_WAIT_MATCHED : result, timedOutHere);
    }

    // --- CommControl ---
    std::string Tag() const override { return tag_; }
    void SetTag(const std::string& tag) override { tag_ = tag; }
    int CommPort() const override { return port_; }
    void SetCommPort(int port) override { port_ = port; }
    std::string Settings() const override { return settings_; }
    void SetSettings(const std::string& settings) override { settings_ = settings; }
    bool PortOpen() const override {
        Observe();
        return open_;
    }
    void SetPortOpen(bool open) override { open_ = open && !parted_; }
    void SetOutput(const std::string& data) override {
        Observe();
        if (parted_ || !open_) return;
        seenActive_ = true;
        pending_ += data;
        Match();
    }
    std::string Input() override {
        std::string taken;
        if (inputLen_ > 0 && inBuffer_.size() > static_cast<size_t>(inputLen_)) {
            taken = inBuffer_.substr(0, inputLen_);
            inBuffer_.erase(0, inputLen_);
        } else {
            taken.swap(inBuffer_);
        }
        return taken;
    }
    int InputLen() const override { return inputLen_; }
    void SetInputLen(int length) override { inputLen_ = length; }
    int InBufferCount() const override { return static_cast<int>(inBuffer_.size()); }
    void SetInBufferCount(int count) override {
        if (count == 0) inBuffer_.clear();
    }
    int OutBufferCount() const override { return 0; }
    void SetOutBufferCount(int) override {}
    bool CDHolding() const override { return open_ && carrier_; }
    bool DTREnable() const override { return dtr_; }
    void SetDTREnable(bool on) override {
        // Dropping DTR ends the call, as a modem set up for it does.
        if (dtr_ && !on) carrier_ = false;
        dtr_ = on;
    }
    bool RTSEnable() const override { return rts_; }
    void SetRTSEnable(bool on) override { rts_ = on; }
    int Handshaking() const override { return handshaking_; }
    void SetHandshaking(int mode) override { handshaking_ = mode; }
    int RThreshold() const override { return rThreshold_; }
    void SetRThreshold(int count) override { rThreshold_ = count; }
    int AutoProcess() const override { return autoProcess_; }
    void SetAutoProcess(int mode) override { autoProcess_ = mode; }
    int Interval() const override { return interval_; }
    void SetInterval(int milliseconds) override { interval_ = milliseconds; }
    int Rows() const override { return 25; }
    void SetRows(int) override {}
    int Columns() const override { return 80; }
    void SetColumns(int) override {}
    std::string Text() const override { return ""; }
    int XferProtocol() const override { return xferProtocol_; }
    void SetXferProtocol(int protocol) override { xferProtocol_ = protocol; }
    int XferStatusDialog() const override { return xferStatusDialog_; }
    void SetXferStatusDialog(int mode) override { xferStatusDialog_ = mode; }
    void SetDownload(const std::string& fileName) override { Transfer("receive", fileName); }
    void SetUpload(const std::string& fileName) override { Transfer("send", fileName); }
    int XferStatus() const override { return xferStatus_; }
    void SetXferStatus(int status) override { xferStatus_ = status; }
    int EventCode() const override { return 0; }
    void SetEventHandler(std::function<void()>) override {}

private:
    std::string Where() const { return "line " + std::to_string(lineNo_) + ": " + CTRL2CARET(lineText_); }

    void FinishLine(int result, bool endedHere) const {
        if (seenLine_ <= 0 || parted_) return;
        std::string command;
        if (ClassifyLine(seenText_, command) != LineKind::Command) return;
        const std::string where = "line " + std::to_string(seenLine_) + ": " + CTRL2CARET(seenText_);
        const ScriptCommand kind = LookupScriptCommand(command);
        if (kind == ScriptCommand::WAITFOR && CommandArgument(command, kind) != "") {
            if (result == RC_TIMEOUT || endedHere) {
                // A script may wait on purpose for what does not come; whether it parts
                // from the recording shows in what it does next. A wait it jumps back to
                // is reported once.
                if (!timedOutLines_.insert(seenLine_).second) return;
                const long seconds = std::lround(pump_.Now() - seenSince_);
                steps_.push_back(where + " would time out after " + std::to_string(seconds) + " s: the board said " +
                                 Shown(saidSinceSent_) + " here");
            } else if (result == RC_WAIT_MATCHED) {
                steps_.push_back(where + ": as recorded");
            }
            return;
        }
        if (seenActive_) steps_.push_back(where + ": as recorded");
    }

    void Part(const std::string& why) {
        parted_ = true;
        steps_.push_back(why);
        // The recorded remote has nothing more to say: the run ends at its next look
        // at the line.
        open_ = false;
        carrier_ = false;
    }

    // Takes what the script sent against the recording, turn by turn.
    void Match() {
        while (!pending_.empty() && !parted_) {
            if (next_ >= blocks_.size() || blocks_[next_].kind != Block::Sent) {
                Part(Where() + " sends " + Shown(pending_) + ", but nothing was sent here in the recording" +
                     (next_ < blocks_.size() ? " (a transfer came next)" : " (the recorded call has ended)"));
                return;
            }
            size_t used = 0;
            switch (CompareSent(blocks_[next_].text, pending_, used)) {
            case SentComparison::Partial: return;
            case SentComparison::Differs:
                Part(Where() + " differs from what was sent here in the recording (" + Shown(SentHere()) + ")");
                return;
            case SentComparison::Whole:
                pending_.erase(0, used);
                anchor_ = blocks_[next_].end;
                ++next_;
                saidSinceSent_.clear();
                Deliver();
                break;
            }
        }
    }

    // What the recording sent from here to the end of that line, the remote's echo
    // between its pieces left out: what a script line would have sent.
    std::string SentHere() const {
        std::string text;
        for (size_t i = next_; i < blocks_.size() && blocks_[i].kind != Block::Transfer; ++i) {
            if (blocks_[i].kind != Block::Sent) continue;
            text += blocks_[i].text;
            if (text.find_first_of("\r\n") != std::string::npos || text.size() > kShownTail) break;
        }
        return text;
    }

    // Hands the script what the remote said next, at its recorded pace.
    void Deliver() {
        const double now = pump_.Now();
        while (next_ < blocks_.size() && blocks_[next_].kind == Block::Received) {
            for (const Block::Piece& piece : blocks_[next_].pieces) {
                // Pieces keep their order even where the recorded pace would swap them
                // (an echo of typing, then the answer to the line end typed with it).
                const double at = std::max(lastDelivery_, now + std::max(0.0, piece.seconds - anchor_));
                lastDelivery_ = at;
                const std::string text = piece.text;
                pump_.At(at, [this, text] {
                    if (parted_ || !open_) return;
                    inBuffer_ += text;
                    saidSinceSent_ += text;
                    if (text.find("CONNECT") != std::string::npos) carrier_ = true;
                });
            }
            anchor_ = blocks_[next_].end;
            ++next_;
        }
    }

    void Transfer(const std::string& direction, const std::string& fileName) {
        Observe();
        seenActive_ = true;
        if (parted_) return;
        if (next_ >= blocks_.size() || blocks_[next_].kind != Block::Transfer) {
            xferStatus_ = XFER_FAILED;
            Part(Where() + " starts a transfer (" + direction + (fileName.empty() ? "" : " " + fileName) +
                 "), but none was recorded here" +
                 (next_ < blocks_.size() ? " (" + Shown(blocks_[next_].text) + " was sent)" : ""));
            return;
        }
        // The transfer takes its recorded time, then ends whole.
        const Block& recorded = blocks_[next_];
        xferStatus_ = 1;
        pump_.At(pump_.Now() + (recorded.end - recorded.start), [this] { xferStatus_ = XFER_IDLE; });
        anchor_ = recorded.end;
        ++next_;
        Deliver();
    }

    ReplayPump& pump_;
    std::vector<Block> blocks_;
    const int& lineNo_;
    const std::string& lineText_;
    std::vector<std::string>& steps_;

    size_t next_ = 0;          // the first block not yet matched or handed over
    double anchor_ = 0;        // recorded time of the last block matched or handed over
    double lastDelivery_ = 0;  // when the last received piece handed over arrives
    std::string pending_;      // sent by the script, not yet matched
    std::string inBuffer_;
    std::string saidSinceSent_;
    mutable bool parted_ = false;

    mutable std::set<int> timedOutLines_;
    mutable int seenLine_ = 0;
    mutable std::string seenText_;
    mutable double seenSince_ = 0;
    mutable bool seenActive_ = false;

    std::string tag_;
    int port_ = 1;
    std::string settings_ = "9600,N,8,1";
    bool open_ = true;  // the recorded call's line was open
    bool carrier_ = true;
    bool dtr_ = true;
    bool rts_ = true;
    int handshaking_ = 0;
    int rThreshold_ = 0;
    int autoProcess_ = 0;
    int interval_ = 0;
    int inputLen_ = 0;
    int xferProtocol_ = XFER_ZMODEM;
    int xferStatusDialog_ = 0;
    int xferStatus_ = XFER_IDLE;
};

}  // namespace

ReplayOutcome ReplayScript(const std::string& sessionFile, const std::string& scriptFile) {
    ReplayOutcome outcome;
    std::vector<SessionEvent> events;
    std::string why;
    int skipped = 0;
    if (!ReadSessionLog(sessionFile, events, why, &skipped)) {
        outcome.steps.push_back(sessionFile + ": " + why);
        return outcome;
    }
    std::vector<Block> blocks = SessionTurns(events);
    if (blocks.empty()) {
        outcome.steps.push_back(sessionFile +
                                ": no line traffic in it (a log written with --log holds \">\" and \"<\" lines)");
        return outcome;
    }
    std::vector<ScriptFinding> findings;
    if (!CheckScriptFile(scriptFile, findings, why)) {
        outcome.steps.push_back(scriptFile + ": " + why);
        return outcome;
    }
    if (HasErrors(findings)) {
        for (const ScriptFinding& finding : findings)
            if (finding.severity == ScriptFinding::Error) outcome.steps.push_back(FormatFinding(scriptFile, finding));
        return outcome;
    }
    if (skipped > 0)
        outcome.steps.push_back(sessionFile + ": " + std::to_string(skipped) + " lines that are no log events skipped");

    ReplayPump pump;
    ReplayUi ui;
    EventPump& previousPump = Pump();
    UiServices& previousUi = Ui();
    SetPump(&pump);
    SetUi(&ui);
    const int previousCancel = CancelRequested;
    CancelRequested = 0;

    int lineNo = 0;
    std::string lineText;
    std::vector<std::string> steps;
    {
        ReplayComm comm(pump, std::move(blocks), lineNo, lineText, steps);
        pump.observer = [&comm] { comm.Observe(); };
        ScriptRun(comm, scriptFile, lineNo, lineText);
        const int result = GETRESULT();
        comm.Finish(result, lineNo);
        pump.observer = nullptr;
        outcome.steps.insert(outcome.steps.end(), steps.begin(), steps.end());
        const bool completed = result == RC_SCRIPT_COMPLETED && lineNo == 0;
        if (pump.exhausted) {
            outcome.status = ReplayOutcome::Parted;
            outcome.steps.push_back("the replay was stopped after " + std::to_string(std::lround(pump.Elapsed())) +
                                    " s of virtual time: the script keeps running without the recording going on");
        } else if (comm.parted()) {
            outcome.status = ReplayOutcome::Parted;
        } else if (result == RC_SCRIPT_COMPLETED && !completed) {
            outcome.status = ReplayOutcome::Parted;
            outcome.steps.push_back("the script reached END after the time-out at line " + std::to_string(lineNo) +
                                    ", not as the recorded call ended");
        } else if (!completed) {
            outcome.status = ReplayOutcome::Parted;
            outcome.steps.push_back("the script ended with RESULT " + std::to_string(result) + " " + RESULTMESSAGE() +
                                    " at line " + std::to_string(lineNo) + ", not at END");
        } else if (const std::optional<std::string> rest = comm.LeftOver()) {
            outcome.status = ReplayOutcome::Parted;
            outcome.steps.push_back("the script reached END, but " + *rest);
        } else {
            outcome.status = ReplayOutcome::Matched;
            outcome.steps.push_back("the script reached END as the recorded call did");
        }
    }
    CancelRequested = previousCancel;
    SetUi(&previousUi);
    SetPump(&previousPump);
    return outcome;
}

}  // namespace zorv
