// zorvscript: runs a script on a comm control without the main window, for automating a
// BBS session from a terminal or another program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/IniFile.h"
#include "modem/LineWait.h"
#include "platform/QtEventPump.h"
#include "platform/comm/PortComm.h"
#include "platform/comm/PortDescription.h"
#include "platform/comm/TransferProgressText.h"
#include "script/ScriptCheck.h"
#include "script/ScriptLanguage.h"
#include "script/ScriptReplay.h"
#include "script/ScriptRun.h"
#include "script/results/ResultCodes.h"
#include "script/results/StatusText.h"
#include "util/Error.h"
#include "util/EventPump.h"
#include "util/Numbers.h"
#include "util/ProgramVersion.h"
#include "util/SessionLog.h"
#include "util/ToolOptions.h"
#include "util/UiServices.h"

namespace {

// Exit statuses.
constexpr int kExitCompleted = 0;     // the script reached END with no time-out pending
constexpr int kExitNotCompleted = 1;  // any other ending: see the printed result
constexpr int kExitUsage = 2;
constexpr int kExitPortFailed = 3;  // --port N could not be opened
constexpr int kExitScriptUnreadable = 4;
constexpr int kExitTransferIncomplete = 5;  // a transfer the script started did not end whole

const char* const kHelp =
    "Usage: zorvscript [options] SCRIPT\n"
    "       zorvscript --check SCRIPT...\n"
    "       zorvscript --replay SESSION SCRIPT\n"
    "\n"
    "Runs the script file SCRIPT on a comm control, without the main window.\n"
    "A script with errors (see --check) is not run: they go to standard error and\n"
    "the exit status is 4, before any port is opened.\n"
    "\n"
    "Options:\n"
    "  --check       check each SCRIPT without running it and without opening any\n"
    "                port: FILE:LINE: error|warning: message on standard output;\n"
    "                exit 0 clean, 1 warnings only, 2 errors (or a file unreadable)\n"
    "  --replay SESSION  run SCRIPT on virtual time against the session log SESSION\n"
    "                of an earlier call (--log) instead of a line: the recorded remote\n"
    "                answers in the recorded order; each step is reported, and where\n"
    "                the script parts from the recording; nothing is dialed. Exit 0\n"
    "                the script reached END as recorded, 1 it parted, 2 unusable input\n"
    "  --port N      open port N of the port table before the run; without it the\n"
    "                control starts closed and the script's own PORT line opens it\n"
    "  --config DIR  read the port table and phone book from DIR/lines.INI\n"
    "                (default: $XDG_CONFIG_HOME/zorvdial, else ~/.config/zorvdial)\n"
    "  --log FILE    append a timestamped session log to FILE: status texts, the\n"
    "                line dialogue both ways, transfer events and the outcome (INPUT\n"
    "                answers, often passwords, appear as ********)\n"
    "  --help, -h    show this text\n"
    "  --version     show the program's version\n"
    "A script whose name starts with \"-\" comes after \"--\", which ends the options.\n"
    "\n"
    "Port table ([Ports] in lines.INI, which every program shares; a section of\n"
    "zorvscript.INI of the same name wins over it): N=/dev/ttyUSB0 or\n"
    "N=/dev/serial/by-id/NAME for a serial device, N=net for the network modem,\n"
    "which dials host:port or a [PhoneBook] number.\n"
    "Without a [Ports] section ports 1-4 are /dev/ttyS0-3 and 9 is the network modem.\n"
    "\n"
    "Status texts go to standard error as the script runs, and the progress of an\n"
    "UPLOAD or DOWNLOAD (file, percent, bytes, rate, time left: redrawn in place on\n"
    "a terminal, else a line at each tenth); INPUT lines ask on the terminal.\n"
    "Ctrl-C cancels the run, a running transfer at once (a partly received file\n"
    "stays as NAME.part for a resume); a second Ctrl-C ends the program at once.\n"
    "At the end standard output gets three lines:\n"
    "  RESULT <code> <message>\n"
    "  LINENO <line number where the run stopped, 0 after a clean END>\n"
    "  LINETEXT <that line, control characters in caret notation>\n"
    "\n"
    "After a time-out that ended the run (END reached at the time-out label, result\n"
    "5100 with the line that timed out) standard error says so.\n"
    "\n"
    "Exit status: 0 the script reached END (result 5100, line 0); 1 it ended any\n"
    "other way; 2 bad command line; 3 the --port could not be opened; 4 the script\n"
    "file cannot be read or has errors; 5 a transfer the script started (UPLOAD or DOWNLOAD) did\n"
    "not end with every file whole, however the script itself ended (RESULT still\n"
    "tells how the script ended: a failed transfer does not stop a script).\n";

// Boxes and questions on the terminal.
class TerminalUi : public zorv::UiServices {
public:
    zorv::MsgAnswer MessageBox(const std::string&, const std::string&, zorv::MsgButtons, zorv::MsgIcon) override {
        return zorv::MsgAnswer::Ok;  // MsgBox has written the text to standard error
    }
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string&) override {
        std::fprintf(stderr, "[%s] %s ", zorv::CTRL2CARET(title).c_str(), zorv::CTRL2CARET(prompt).c_str());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) return std::nullopt;  // end of input: cancelled
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        return answer;
    }
    void Beep() override {}
    void SetWaitPointer(bool) override {}
    zorv::ScreenSize Screen() override { return {}; }
};

// The run's comm control, counting the transfers the script starts and those that
// end with every file whole: the control's status goes back to 0 only then (a failed
// one stays at -1, 8 or 9 until the next transfer starts).
class TransferCountingComm : public zorv::PortComm {
public:
    TransferCountingComm() {
        SetEventHandler([this] {
            if (EventCode() != zorv::COMM_EV_XFER_STATUS) return;
            const int status = XferStatus();
            if (status == zorv::XFER_IDLE && lastStatus_ != zorv::XFER_IDLE) ++completed_;
            lastStatus_ = status;
            ShowProgress();
        });
        progressTimer_.setInterval(250);
        QObject::connect(&progressTimer_, &QTimer::timeout, [this] { ShowProgress(); });
    }
    // The base closes a port still open when it goes; by then nobody is counting.
    ~TransferCountingComm() override { SetEventHandler(nullptr); }
    void SetDownload(const std::string& fileName) override {
        ++started_;
        progress_.emplace(zorv::StandardErrorProgress());
        PortComm::SetDownload(fileName);
        progressTimer_.start();
    }
    void SetUpload(const std::string& fileName) override {
        ++started_;
        progress_.emplace(zorv::StandardErrorProgress());
        PortComm::SetUpload(fileName);
        progressTimer_.start();
    }
    int Incomplete() const { return started_ - completed_; }
    int Started() const { return started_; }

private:
    // The running transfer's progress on standard error, until its final status.
    void ShowProgress() {
        zorv::TransferProgress progress;
        if (!progress_ || !TransferProgressOf(progress)) return;
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const int status = XferStatus();
        if (zorv::FinalTransferStatus(status)) {
            progress_->Finish(progress, status, now);
            progress_.reset();
            progressTimer_.stop();
            return;
        }
        progress_->Update(progress, now);
    }

    std::optional<zorv::ProgressReport> progress_;
    QTimer progressTimer_;
    int started_ = 0;
    int completed_ = 0;
    int lastStatus_ = zorv::XFER_IDLE;
};

// The signal handler's only way to the event loop: a byte in this pipe wakes the pump
// as any event does, so a waiting script needs no timer looking for Ctrl-C.
int interruptPipe[2] = {-1, -1};

void OnInterrupt(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
    errno = saved;
    // The next Ctrl-C ends the program the ordinary way.
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    zorv::ToolCommandLine commandLine("zorvscript", kHelp);
    QCommandLineParser& parser = commandLine.Parser();
    const QCommandLineOption portOption("port", "", "N");
    const QCommandLineOption configOption("config", "", "DIR");
    const QCommandLineOption logOption("log", "", "FILE");
    const QCommandLineOption checkOption("check", "");
    const QCommandLineOption replayOption("replay", "", "SESSION");
    parser.addOptions({portOption, configOption, logOption, checkOption, replayOption});
    if (const std::optional<int> end = commandLine.Parse(argc, argv)) return *end;
    const std::optional<long long> portNumber = commandLine.WholeNumber(portOption, 1, 32767, 0);
    if (!portNumber) return kExitUsage;
    std::optional<int> port;
    if (parser.isSet(portOption)) port = static_cast<int>(*portNumber);
    if (parser.isSet(configOption)) zorv::SetIniDirectory(commandLine.Text(configOption));
    const std::string logFile = commandLine.Text(logOption);
    const bool check = parser.isSet(checkOption);
    const std::string replaySession = commandLine.Text(replayOption);
    const std::vector<std::string> checkFiles = commandLine.Positional();
    const std::string script = checkFiles.empty() ? std::string() : checkFiles.front();
    if (script.empty()) {
        std::fputs("zorvscript: no script given (see --help)\n", stderr);
        return kExitUsage;
    }
    if (checkFiles.size() > 1 && !check) {
        std::fprintf(stderr, "zorvscript: one script only (see --help)\n");
        return kExitUsage;
    }
    if (!replaySession.empty()) {
        const zorv::ReplayOutcome outcome = zorv::ReplayScript(replaySession, script);
        for (const std::string& step : outcome.steps) std::printf("%s\n", step.c_str());
        return outcome.status;
    }
    if (check) {
        int status = 0;
        for (const std::string& file : checkFiles) status = std::max(status, zorv::ReportScriptCheck(file, stdout));
        return status;
    }
    struct stat info {};
    if (::stat(script.c_str(), &info) != 0) {
        std::fprintf(stderr, "zorvscript: cannot read %s: %s\n", script.c_str(), std::strerror(errno));
        return kExitScriptUnreadable;
    }
    if (S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "zorvscript: %s is a directory, not a script\n", script.c_str());
        return kExitScriptUnreadable;
    }

    // A script that stops at a line it cannot carry out is not worth a call.
    if (zorv::ReportScriptCheck(script, stderr, true) == 2) {
        std::fprintf(stderr, "zorvscript: %s has errors; not run (see zorvscript --check %s)\n", script.c_str(),
                     script.c_str());
        return kExitScriptUnreadable;
    }

    zorv::SessionLog& log = zorv::TheSessionLog();
    if (!logFile.empty()) {
        std::string why;
        if (!log.Open(logFile, why)) {
            std::fprintf(stderr, "zorvscript: cannot write the log %s: %s\n", logFile.c_str(), why.c_str());
            return kExitUsage;
        }
        log.Write("start", "zorvscript " + script);
    }

    zorv::QtEventPump pump;
    zorv::SetPump(&pump);
    TerminalUi ui;
    zorv::SetUi(&ui);
    const bool stderrIsTerminal = ::isatty(2);
    zorv::SetStatusHook([&log, stderrIsTerminal](const std::string& message) {
        if (message.empty()) return;
        // On a terminal the line may hold a transfer's redrawn progress: write over it.
        std::fprintf(stderr, "%s%s\n", stderrIsTerminal ? "\r\033[K" : "", zorv::CTRL2CARET(message).c_str());
        std::fflush(stderr);
        log.Write("status", message);
    });

    // Ctrl-C becomes a cancel request; it is passed on from the event loop, so the
    // signal handler itself touches nothing but its pipe.
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("zorvscript: pipe");
        return kExitNotCompleted;
    }
    // Once interrupted the request stands: every wait clears it when it starts, so it is
    // made again and again until the run has ended.
    QTimer cancelAgain;
    QObject::connect(&cancelAgain, &QTimer::timeout, [] { zorv::CancelRequested = 1; });
    QSocketNotifier interruptSeen(interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(&interruptSeen, &QSocketNotifier::activated, [&cancelAgain] {
        char bytes[16];
        while (::read(interruptPipe[0], bytes, sizeof bytes) > 0) {
        }
        zorv::CancelRequested = 1;
        cancelAgain.start(50);
    });
    std::signal(SIGINT, OnInterrupt);

    TransferCountingComm comm;
    if (port) {
        try {
            comm.SetCommPort(*port);
            comm.SetPortOpen(true);
        } catch (const zorv::Error& error) {
            std::fprintf(stderr, "zorvscript: port %d cannot be opened: %s (error %d)\n", *port,
                         error.description().c_str(), error.number());
            std::fputs(zorv::PortTableListing().c_str(), stderr);
            log.Write("outcome", "port " + std::to_string(*port) + " cannot be opened: " + error.description());
            return kExitPortFailed;
        }
    }

    int lineNo = 0;
    std::string lineText;
    zorv::ScriptRun(comm, script, lineNo, lineText);
    const int result = zorv::GETRESULT();
    const std::string message = zorv::RESULTMESSAGE();

    zorv::CloseLeftOverCapture();
    try {
        // A transfer still running is cut off here and reports how it ended.
        if (comm.PortOpen()) comm.SetPortOpen(false);
    } catch (const zorv::Error&) {
    }
    interruptSeen.setEnabled(false);
    cancelAgain.stop();

    std::printf("RESULT %d %s\nLINENO %d\nLINETEXT %s\n", result, message.c_str(), lineNo,
                zorv::CTRL2CARET(lineText).c_str());
    // END after a time-out reports 5100 like a clean end: say plainly what did not come.
    const bool timedOut = result == zorv::RC_SCRIPT_COMPLETED && lineNo != 0;
    if (timedOut)
        std::fprintf(stderr, "zorvscript: timed out at line %d (%s); the script ended at its time-out label\n", lineNo,
                     zorv::CTRL2CARET(lineText).c_str());
    log.Write("outcome", "RESULT " + std::to_string(result) + " " + message + ", line " + std::to_string(lineNo) +
                             (timedOut ? " (timed out)" : "") +
                             (comm.Incomplete() > 0 ? ", " + std::to_string(comm.Incomplete()) + " of " +
                                                          std::to_string(comm.Started()) + " transfers incomplete"
                                                    : ""));
    std::fflush(stdout);
    zorv::SetStatusHook(nullptr);
    zorv::SetUi(nullptr);
    zorv::SetPump(nullptr);
    if (comm.Incomplete() > 0) {
        std::fprintf(stderr, "zorvscript: %d of %d transfers did not complete\n", comm.Incomplete(), comm.Started());
        return kExitTransferIncomplete;
    }
    return result == zorv::RC_SCRIPT_COMPLETED && lineNo == 0 ? kExitCompleted : kExitNotCompleted;
}
