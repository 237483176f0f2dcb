#pragma once
// The terminal session on an open comm control: keys to the line, the line to the
// screen, the command menu, transfers (ZMODEM downloads start by themselves when the
// remote end begins one), recording and capture.
//
// It follows the library's event pump: Run() is a loop over DoEvents(); keys and
// control notifications arrive as events. A command that runs a library operation
// (dialling, hanging up, an ASCII send, answering) is queued and run from that loop,
// never inside the key handler, and the operation's own waits pump events in turn:
// Ctrl-C typed meanwhile becomes CancelRequested, which ends the operation.
//
// The control runs with AutoProcess 0 and RThreshold 1 (as the recorder wants it): each
// piece of received text is read at once, given to the recording trace, the capture
// file and, converted, the user's terminal, which draws the remote screen itself.
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm/PortComm.h"
#include "platform/comm/TransferProgressText.h"
#include "tools/zorvterm/Charset.h"
#include "tools/zorvterm/CommandKeys.h"
#include "tools/zorvterm/StatusLine.h"
#include "tools/zorvterm/TransferTail.h"
#include "util/UiServices.h"

namespace zorv::term {

struct SessionOptions {
    Charset charset = Charset::Cp437;
    char commandKey = 0x01;
    std::string recordFile;  // the script file the menu offers to record into
    std::string lineName;    // how the line settings name the line
};

// Boxes the library shows go to the status line; it asks nothing of the user.
class StatusLineUi : public UiServices {
public:
    explicit StatusLineUi(StatusLine& status) : status_(status) {}
    MsgAnswer MessageBox(const std::string& text, const std::string&, MsgButtons, MsgIcon) override;
    std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void Beep() override;
    void SetWaitPointer(bool) override {}
    ScreenSize Screen() override { return {}; }

private:
    StatusLine& status_;
};

class Session {
public:
    static constexpr int kRecordTailLength = 20;  // characters each recorded WAITFOR keeps

    Session(PortComm& comm, SessionOptions options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Before Run: start a recording, dial, wait for a caller. Each shows its outcome on
    // the status line; false when it did not come about.
    bool StartRecording(const std::string& fileName);
    bool Dial(const std::string& number);
    bool Answer();

    // Until the user quits or EndRequested; then hangs up and stops what runs.
    void Run();
    // From a signal handler: the next pass of the loop ends the session.
    static volatile sig_atomic_t EndRequested;
    // From SIGWINCH: the status line finds the new bottom row.
    static volatile sig_atomic_t Resized;
    // Called by a signal handler after setting one of the flags above: wakes the event
    // loop (a byte in a pipe it watches), so an idle terminal needs no timer polling them.
    // Safe in a signal handler; does nothing before the first Session exists.
    static void WakeFromSignal();

private:
    void OnKeys();
    void TakeKeys();
    void SendKeys(const std::string& keys);
    void OnCommEvent();
    void ShowReceived();
    void StartAutoDownload();
    void TransferStatusChanged();
    void ShowProgress();
    void WatchTail();
    void TailEnded();
    void RunCommand(Command command);
    void Ask(const std::string& question, std::function<void(const std::string&)> then, const std::string& answer = "");
    void Later(std::function<void()> action) { pending_.push_back(std::move(action)); }
    void Say(const std::string& text) { status_.Show(text, false); }

    void ChooseProtocol(bool sending);
    void SendFile(int protocol, bool ascii, const std::string& fileName);
    void ReceiveFile(int protocol, const std::string& fileName);
    void StartTransfer(bool sending, int protocol, const std::string& fileName);
    void ToggleRecording();
    void StopRecording();
    void ToggleCapture();
    void ShowLineInfo();
    void ShowHelp();
    void HangUp();
    void Finish();
    bool TransferRunning() const { return transferRunning_; }

    PortComm& comm_;
    SessionOptions options_;
    RemoteText remoteText_;
    TypedText typedText_;
    CommandKeys keys_;
    LineEditor editor_;
    std::function<void(const std::string&)> answerTo_;
    StatusLine status_{1};
    StatusLineUi ui_{status_};
    std::unique_ptr<QSocketNotifier> keyNotifier_;
    std::string typed_;  // keys read, not yet taken
    std::deque<std::function<void()>> pending_;
    int busy_ = 0;  // a library operation runs
    bool quit_ = false;
    bool localEcho_ = false;
    std::FILE* capture_ = nullptr;
    std::string captureName_;
    std::string recordingName_;
    // The session log written beside a recorded script (its name and ".log"), for
    // zorvscript --replay; what the script asks for instead of holding is masked in it
    // once the script is written.
    std::string sessionRecord_;
    std::vector<std::string> askedTexts_;
    void FinishSessionRecord();
    bool transferRunning_ = false;
    bool sending_ = false;
    bool afterZmodemReceive_ = false;
    bool cancelling_ = false;  // the user cancelled the running transfer
    TransferTail tail_;        // a download that stopped early: its sender's last frames
    std::string outcome_;      // how that download ended, in words
    QTimer tailTimer_;
    std::optional<ProgressReport> progress_;
    QTimer progressTimer_;
    QTimer signalWatch_;  // once an end is asked for: renews the cancel request
    std::unique_ptr<QSocketNotifier> signalNotifier_;
};

}  // namespace zorv::term
