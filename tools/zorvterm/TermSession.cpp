#include "tools/zorvterm/TermSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "modem/Answering.h"
#include "modem/Dialing.h"
#include "modem/LineWait.h"
#include "platform/comm/TransferFactory.h"
#include "protocols/core/RemoteText.h"
#include "script/ScriptRecorder.h"
#include "script/results/RecordingTrace.h"
#include "script/results/ResultCodes.h"
#include "script/results/StatusText.h"
#include "transfer/AsciiSend.h"
#include "transfer/TVXfer.h"
#include "util/Error.h"
#include "util/EventPump.h"
#include "util/SessionLog.h"
#include "util/TextUtils.h"

namespace zorv::term {

volatile sig_atomic_t Session::EndRequested = 0;
volatile sig_atomic_t Session::Resized = 0;

namespace {
int signalPipe[2] = {-1, -1};
}  // namespace

void Session::WakeFromSignal() {
    if (signalPipe[1] < 0) return;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

namespace {

constexpr char kCtrlC = 0x03;
constexpr int kDialAttempts = 1;
constexpr int kDialTimeoutSeconds = 60;
constexpr std::string_view kZmodemStart{
    "**\x18"
    "B0",
    5};
constexpr std::string_view kRzCommand{"rz\r"};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

const char* HandshakeName(int mode) {
    switch (mode) {
    case 1: return "XON/XOFF";
    case 2: return "RTS/CTS";
    case 3: return "RTS/CTS and XON/XOFF";
    default: return "none";
    }
}

}  // namespace

MsgAnswer StatusLineUi::MessageBox(const std::string& text, const std::string&, MsgButtons, MsgIcon) {
    status_.Show(VisibleText(text), false);
    return MsgAnswer::Ok;
}

void StatusLineUi::Beep() { WriteAll(STDOUT_FILENO, "\a"); }

Session::Session(PortComm& comm, SessionOptions options)
    : comm_(comm),
      options_(std::move(options)),
      remoteText_(options_.charset),
      typedText_(options_.charset),
      keys_(options_.commandKey) {
    comm_.SetAutoProcess(0);
    comm_.SetRThreshold(1);
    comm_.SetXferStatusDialog(0);
    comm_.SetEventHandler([this] { OnCommEvent(); });
    SetUi(&ui_);
    SetStatusHook([this](const std::string& message) {
        if (!message.empty()) Say(VisibleText(message));
    });
    keyNotifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(keyNotifier_.get(), &QSocketNotifier::activated, [this] { OnKeys(); });
    progressTimer_.setInterval(250);
    QObject::connect(&progressTimer_, &QTimer::timeout, [this] { ShowProgress(); });
    tailTimer_.setSingleShot(true);
    QObject::connect(&tailTimer_, &QTimer::timeout, [this] {
        if (tail_.Expire(Now())) TailEnded();
        else WatchTail();
    });
    // A signal sets a flag and wakes the loop through the pipe; a pass of the event loop,
    // also one inside a library operation, turns it into a cancel request and the end of
    // the session. Every wait clears the cancel when it starts, so once asked for, it is
    // renewed until the session has ended.
    auto seeSignals = [this] {
        if (Resized) {
            Resized = 0;
            status_.Resized();
        }
        if (!EndRequested) return;
        CancelRequested = 1;
        quit_ = true;
        if (TransferRunning()) comm_.SetXferStatus(XFER_ABORT);
        if (!signalWatch_.isActive()) signalWatch_.start(50);
    };
    QObject::connect(&signalWatch_, &QTimer::timeout, seeSignals);
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalWatch_.start(50);  // no pipe: look for the flags the old way
    } else {
        signalNotifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [seeSignals] {
            char bytes[16];
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            seeSignals();
        });
    }
    status_.Begin();
}

Session::~Session() {
    comm_.SetEventHandler(nullptr);
    SetStatusHook(nullptr);
    SetUi(nullptr);
    if (capture_) std::fclose(capture_);
}

// --- keys ---

void Session::OnKeys() {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        // The user's terminal is gone: as good as a hang-up signal.
        keyNotifier_->setEnabled(false);
        EndRequested = 1;
        return;
    }
    if (n < 0) return;
    typed_.append(buffer, static_cast<size_t>(n));
    TakeKeys();
}

void Session::TakeKeys() {
    while (!typed_.empty() && !quit_) {
        if (editor_.Active()) {
            const LineEditor::Outcome outcome = editor_.Take(typed_);
            if (outcome == LineEditor::Outcome::Typing) {
                status_.Show(editor_.Shown(), true);
                continue;
            }
            status_.Clear();
            // The answer may ask the next question, which starts the editor over.
            auto then = std::move(answerTo_);
            answerTo_ = nullptr;
            const std::string answer = editor_.Answer();
            if (outcome == LineEditor::Outcome::Done && then) then(answer);
            continue;
        }
        if (busy_ > 0) {
            // A library operation runs: Ctrl-C stops it, other keys have no place to go.
            if (typed_.find(kCtrlC) != std::string::npos) CancelRequested = 1;
            typed_.clear();
            return;
        }
        const CommandKeys::Result result = keys_.Take(typed_);
        if (!result.toLine.empty()) SendKeys(result.toLine);
        if (result.menuOpened) status_.Show(MenuLine(keys_.Key()), true);
        if (result.menuClosed) status_.Clear();
        if (result.command != Command::None) {
            status_.Clear();
            RunCommand(result.command);
        }
    }
}

void Session::SendKeys(const std::string& keys) {
    if (TransferRunning()) {
        // The line belongs to the transfer; Ctrl-C cancels it.
        if (keys.find(kCtrlC) != std::string::npos) {
            Say("Cancelling the transfer...");
            cancelling_ = true;
            comm_.SetXferStatus(XFER_ABORT);
        }
        return;
    }
    if (!comm_.PortOpen()) return;
    const std::string bytes = typedText_.Convert(keys);
    if (bytes.empty()) return;
    try {
        comm_.SetOutput(bytes);
    } catch (const Error& error) {
        Say(error.description());
        return;
    }
    ScriptTraceOut(bytes);
    if (localEcho_) {
        std::string shown;
        for (char c : keys) shown += c == '\r' ? std::string("\r\n") : std::string(1, c);
        WriteAll(STDOUT_FILENO, shown);
        status_.Refresh();
    }
}

// --- the line ---

void Session::OnCommEvent() {
    switch (comm_.EventCode()) {
    case COMM_EV_RECEIVE: ShowReceived(); break;
    case COMM_EV_ZMODEM_START: StartAutoDownload(); break;
    case COMM_EV_XFER_STATUS: TransferStatusChanged(); break;
    case COMM_EV_CARRIER_DROP:
        tail_.Stop();
        tailTimer_.stop();
        Say("Carrier lost: the call has ended");
        break;
    default: break;
    }
}

void Session::ShowReceived() {
    if (comm_.InBufferCount() == 0) return;
    std::string text = comm_.Input();
    if (tail_.Active()) {
        text = tail_.Take(text, Now());
        if (tail_.Active()) WatchTail();
        else TailEnded();
    }
    // A ZMODEM sender's first header is the transfer's, not text: the control raises
    // its start event right after this, and the receiver asks the sender again. The
    // "rz" a sender puts in front of it, for a shell at the other end, goes too.
    const size_t start = text.find(kZmodemStart);
    if (start != std::string::npos) {
        text.erase(start);
        if (text.ends_with(kRzCommand)) text.erase(text.size() - kRzCommand.size());
    }
    // The sender's "OO" that closes a ZMODEM session comes after our receiver has ended.
    if (afterZmodemReceive_ && text.rfind("OO", 0) == 0) text.erase(0, 2);
    afterZmodemReceive_ = false;
    if (text.empty()) return;
    if (capture_) std::fwrite(text.data(), 1, text.size(), capture_);
    ScriptTraceIn(text);
    WriteAll(STDOUT_FILENO, remoteText_.Convert(text));
    status_.Refresh();
}

void Session::StartAutoDownload() {
    if (TransferRunning() || busy_ > 0) return;
    Say("The remote end starts a ZMODEM send: receiving (Ctrl-C cancels)");
    StartTransfer(false, XFER_ZMODEM, "");
}

void Session::StartTransfer(bool sending, int protocol, const std::string& fileName) {
    try {
        comm_.SetXferProtocol(protocol);
        if (RecordingActive != 0) {
            ScriptTrace("PROTOCOL", ProtocolScriptName(protocol));
            ScriptTrace(sending ? "UPLOAD" : "DOWNLOAD", fileName);
        }
        transferRunning_ = true;
        sending_ = sending;
        cancelling_ = false;
        tail_.Stop();
        tailTimer_.stop();
        progress_.emplace([this](const std::string& line) { status_.Show(line, false); },
                          [this](const std::string& line) { status_.Show(line, true); });
        progressTimer_.start();
        if (sending) comm_.SetUpload(fileName);
        else comm_.SetDownload(fileName);
    } catch (const Error& error) {
        transferRunning_ = false;
        progress_.reset();
        progressTimer_.stop();
        Say(error.description());
    }
}

void Session::TransferStatusChanged() {
    if (transferRunning_) ShowProgress();
}

void Session::ShowProgress() {
    TransferProgress progress;
    if (!progress_ || !comm_.TransferProgressOf(progress)) return;
    const int status = comm_.XferStatus();
    if (!FinalTransferStatus(status)) {
        progress_->Update(progress, Now());
        return;
    }
    progress_->Finish(progress, status, Now());
    progress_.reset();
    progressTimer_.stop();
    transferRunning_ = false;
    afterZmodemReceive_ = !sending_ && comm_.XferProtocol() == XFER_ZMODEM;
    outcome_ = cancelling_ && status == XFER_FAILED
                   ? std::string("Transfer cancelled")
                   : std::string("Transfer ") + TransferStatusWord(status) +
                         (progress.lastMessage.empty() ? "" : ": " + VisibleText(progress.lastMessage));
    // A download that stopped early: what its sender still sends is not for the screen.
    // After a lost carrier nothing more comes.
    if (!sending_ && status != XFER_IDLE && status != XFER_CARRIER_LOST && comm_.PortOpen()) {
        tail_.Begin(Now());
        WatchTail();
        status_.Show(outcome_ + "; waiting for the sender to stop...", false);
        return;
    }
    // The outcome stays on the status line until the next thing to show.
    status_.Show(outcome_, false);
}

void Session::WatchTail() { tailTimer_.start(std::max(0, static_cast<int>((tail_.EndsAt() - Now()) * 1000) + 1)); }

void Session::TailEnded() {
    tailTimer_.stop();
    status_.Show(outcome_ + (tail_.Ending() == TransferTail::End::Longest ? "; the sender did not stop"
                                                                          : "; the sender has stopped"),
                 false);
}

// --- commands ---

void Session::Ask(const std::string& question, std::function<void(const std::string&)> then,
                  const std::string& answer) {
    answerTo_ = std::move(then);
    editor_.Start(question, answer);
    status_.Show(editor_.Shown(), true);
}

void Session::RunCommand(Command command) {
    switch (command) {
    case Command::Dial:
        Ask("Dial (number or phone-book entry): ", [this](const std::string& number) {
            if (!TrimBlanks(number).empty()) Later([this, number] { Dial(number); });
        });
        break;
    case Command::HangUp: Later([this] { HangUp(); }); break;
    case Command::Send: ChooseProtocol(true); break;
    case Command::Receive: ChooseProtocol(false); break;
    case Command::Record: ToggleRecording(); break;
    case Command::Capture: ToggleCapture(); break;
    case Command::Echo:
        localEcho_ = !localEcho_;
        Say(localEcho_ ? "Local echo on" : "Local echo off");
        break;
    case Command::LineInfo: ShowLineInfo(); break;
    case Command::Help: ShowHelp(); break;
    case Command::Quit: quit_ = true; break;
    case Command::None: break;
    }
}

void Session::ChooseProtocol(bool sending) {
    if (TransferRunning()) {
        Say("A transfer runs already");
        return;
    }
    const std::string question = std::string(sending ? "Send" : "Receive") + " with z)modem x)modem y)modem k)ermit" +
                                 (sending ? " a)scii" : "") + ": ";
    Ask(question, [this, sending](const std::string& answer) {
        const char key = answer.empty() ? 'z' : static_cast<char>(answer[0] | 0x20);
        int protocol = -1;
        bool ascii = false;
        switch (key) {
        case 'z': protocol = XFER_ZMODEM; break;
        case 'x': protocol = XFER_XMODEM_CRC; break;
        case 'y': protocol = XFER_YMODEM_BATCH; break;
        case 'k': protocol = XFER_KERMIT; break;
        case 'a': ascii = sending; break;
        default: break;
        }
        if (protocol < 0 && !ascii) {
            Say("No such protocol");
            return;
        }
        if (sending) {
            Ask("File to send: ",
                [this, protocol, ascii](const std::string& name) { SendFile(protocol, ascii, name); });
        } else if (protocol == XFER_XMODEM_CRC) {
            // XMODEM carries no name: the user gives it one.
            Ask("Store as: ", [this, protocol](const std::string& name) { ReceiveFile(protocol, name); });
        } else {
            ReceiveFile(protocol, "");
        }
    });
}

void Session::SendFile(int protocol, bool ascii, const std::string& fileName) {
    if (fileName.empty()) return;
    if (!ascii) {
        StartTransfer(true, protocol, fileName);
        return;
    }
    Later([this, fileName] {
        ++busy_;
        Say("Sending " + fileName + " as text (Ctrl-C stops)");
        AsciiSend(comm_, fileName, false);
        --busy_;
        Say(GETRESULT() == RC_FILE_SENT ? "Sent " + fileName : RESULTMESSAGE());
    });
}

void Session::ReceiveFile(int protocol, const std::string& fileName) {
    Say("Waiting for the other end to send");
    StartTransfer(false, protocol, fileName);
}

bool Session::StartRecording(const std::string& fileName) {
    try {
        // A script recorded at the terminal is meant to be replayed unattended: each wait
        // gets a time-out that hangs up, and what the board did not show is asked for on
        // replay rather than kept in the file.
        ScriptRecord(comm_, fileName, kRecordTailLength, RecordingOptions{.guarded = true, .askedTexts = &askedTexts_});
    } catch (const Error& error) {
        Say(error.description());
        return false;
    }
    recordingName_ = fileName;
    // The call's record beside the script, written as it goes, so the script can be
    // tried against it later without dialing (zorvscript --replay).
    FinishSessionRecord();
    SessionLog& log = TheSessionLog();
    if (!log.IsOpen()) {
        std::string why;
        const std::string record = fileName + ".log";
        std::remove(record.c_str());
        if (log.Open(record, why)) {
            sessionRecord_ = record;
            log.Write("start", "zorvterm recording " + fileName);
        }
    }
    Say("Recording into " + fileName);
    return true;
}

void Session::FinishSessionRecord() {
    if (sessionRecord_.empty() || RecordingActive != 0) return;
    TheSessionLog().Close();
    std::string why;
    if (!askedTexts_.empty() && !MaskLoggedSecrets(sessionRecord_, askedTexts_, why))
        Say("The session record " + sessionRecord_ + " keeps what the script asks for: " + why);
    askedTexts_.clear();
    sessionRecord_.clear();
}

void Session::StopRecording() {
    if (RecordingActive == 0) {
        FinishSessionRecord();
        return;
    }
    try {
        ScriptTrace("END", "");
        ScriptRecord(comm_, "", kRecordTailLength);
        Say("Script written: " + recordingName_);
    } catch (const Error& error) {
        Say(error.description());
    }
    FinishSessionRecord();
    // The recorder gives the control back the values it found; this session's are the same.
    comm_.SetAutoProcess(0);
    comm_.SetRThreshold(1);
}

void Session::ToggleRecording() {
    if (RecordingActive != 0) {
        StopRecording();
        return;
    }
    Ask(
        "Record a script into: ",
        [this](const std::string& name) {
            if (!TrimBlanks(name).empty()) StartRecording(TrimBlanks(name));
        },
        options_.recordFile.empty() ? "session.scr" : options_.recordFile);
}

void Session::ToggleCapture() {
    if (capture_) {
        std::fclose(capture_);
        capture_ = nullptr;
        Say("Capture to " + captureName_ + " ended");
        return;
    }
    Ask(
        "Capture into: ",
        [this](const std::string& name) {
            if (name.empty()) return;
            capture_ = std::fopen(name.c_str(), "ab");
            if (!capture_) {
                Say("Cannot write " + name + ": " + std::strerror(errno));
                return;
            }
            captureName_ = name;
            Say("Capturing into " + name);
        },
        "capture.txt");
}

void Session::ShowLineInfo() {
    std::string text = options_.lineName + " " + comm_.Settings() + "  flow " + HandshakeName(comm_.Handshaking());
    if (comm_.PortOpen()) {
        text += std::string("  CD ") + (comm_.CDHolding() ? "on" : "off") + "  DTR " +
                (comm_.DTREnable() ? "on" : "off") + "  RTS " + (comm_.RTSEnable() ? "on" : "off");
    } else {
        text += "  (closed)";
    }
    text += std::string("  charset ") + CharsetName(options_.charset) + (localEcho_ ? "  echo on" : "");
    if (RecordingActive != 0) text += "  recording " + recordingName_;
    Say(text);
}

void Session::ShowHelp() {
    std::string text = "\r\n";
    for (const std::string& line : HelpLines(keys_.Key())) text += line + "\r\n";
    WriteAll(STDOUT_FILENO, text);
}

// --- calls ---

bool Session::Dial(const std::string& number) {
    ++busy_;
    ModemResult result = MR_NONE;
    int32_t connectSpeed = 0, carrierSpeed = 0;
    std::string suffix;
    Say("Dialling " + number + " (Ctrl-C stops)");
    PLACECALL(comm_, number, kDialAttempts, kDialTimeoutSeconds, result, connectSpeed, carrierSpeed, suffix);
    --busy_;
    CancelRequested = 0;
    // The dial's own reading of the line has ended: the session reads it again.
    comm_.SetAutoProcess(0);
    comm_.SetRThreshold(1);
    const bool connected = GETRESULT() == RC_MODEM_RESULT && result == MR_CONNECT;
    if (connected) Say("Connected to " + number + (connectSpeed > 0 ? " at " + std::to_string(connectSpeed) : ""));
    else if (GETRESULT() == RC_MODEM_RESULT)
        Say(number + ": " + WithCallFailure(RESULT2STR(comm_, result), comm_.LastCallFailure()));
    else Say(number + ": " + RESULTMESSAGE());
    // What came with the CONNECT is shown now.
    ShowReceived();
    return connected;
}

bool Session::Answer() {
    ++busy_;
    int rings = 1;
    int32_t connectSpeed = 0, carrierSpeed = 0;
    std::string suffix;
    Say("Waiting for a caller (Ctrl-C stops)");
    WAITFORCALL(comm_, rings, connectSpeed, carrierSpeed, suffix);
    --busy_;
    CancelRequested = 0;
    comm_.SetAutoProcess(0);
    comm_.SetRThreshold(1);
    const bool connected = GETRESULT() == RC_CALLER_CONNECTED;
    Say(connected ? "A caller is connected" : "No call: " + RESULTMESSAGE());
    ShowReceived();
    return connected;
}

void Session::HangUp() {
    if (TransferRunning()) comm_.SetXferStatus(XFER_ABORT);
    tail_.Stop();
    tailTimer_.stop();
    if (!comm_.PortOpen()) return;
    ++busy_;
    Say("Hanging up...");
    // ENDCALL also ends a running recording and writes its script.
    const bool recording = RecordingActive != 0;
    ENDCALL(comm_);
    --busy_;
    CancelRequested = 0;
    comm_.SetAutoProcess(0);
    comm_.SetRThreshold(1);
    FinishSessionRecord();
    if (recording && RecordingActive == 0) Say("Hung up; script written: " + recordingName_);
    else Say(comm_.CDHolding() ? "The call still stands" : "Hung up");
}

void Session::Run() {
    while (!quit_) {
        // Keys, line data, signals and timers are all events: sleep until one comes.
        DoEventsFor(1.0);
        if (EndRequested) quit_ = true;
        while (!pending_.empty() && !quit_) {
            auto action = std::move(pending_.front());
            pending_.pop_front();
            action();
        }
    }
    Finish();
}

void Session::Finish() {
    keyNotifier_->setEnabled(false);
    pending_.clear();
    CancelRequested = 0;
    if (TransferRunning()) comm_.SetXferStatus(XFER_ABORT);
    if (comm_.PortOpen() && comm_.CDHolding()) {
        if (EndRequested) {
            // Ended by a signal (the user's terminal closed, the system going down):
            // dropping DTR is the quick way, and needs nothing from the modem.
            ++busy_;
            HANGUP(comm_, 1, -1);
            --busy_;
        } else {
            HangUp();
        }
    }
    StopRecording();
    status_.End();
    try {
        if (comm_.PortOpen()) comm_.SetPortOpen(false);
    } catch (const Error&) {
    }
}

}  // namespace zorv::term
