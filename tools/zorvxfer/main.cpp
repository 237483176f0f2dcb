// zorvxfer: sends or receives files over standard input and output, so a terminal
// program can run it in place of rz and sz.
#include "platform/comm/TransferFactory.h"
#include "tools/zorvxfer/LineDriver.h"
#include "tools/zorvxfer/PortLine.h"

#include <QCoreApplication>

#include "config/IniFile.h"
#include "platform/comm/LineSettings.h"
#include "platform/comm/TransferProgressText.h"
#include "protocols/core/RemoteText.h"
#include "util/Error.h"
#include "util/ProgramVersion.h"
#include "util/SessionLog.h"
#include "util/ToolOptions.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace zorv;

namespace {

// Set from a signal handler and read by the transfer loops through `abortRequested`, so it is a
// volatile int rather than an ordinary flag.
volatile int gAbort = 0;
// Only records the request; the line driver or port runner sees the flag and ends the session with
// a proper cancel.
void onSignal(int) { gAbort = 1; }

// Printed whole on standard error when the positional arguments do not fit or the protocol is
// unknown, and handed to ToolCommandLine along with the program name.
const char* kUsage =
    "usage: zorvxfer [options] receive [FOLDER]\n"
    "       zorvxfer [options] send FILE...\n"
    "\n"
    "Transfers files over standard input and output (run it on the line, as rz and sz),\n"
    "or over port N of the port table with --port N.\n"
    "receive stores the files the sender offers in FOLDER (default: the current folder),\n"
    "under plain names; an existing file is never replaced, a name taken gets a number.\n"
    "A file arrives as NAME.part and is renamed to NAME once it is whole; an interrupted\n"
    "transfer keeps NAME.part, and the next ZMODEM transfer of the same file continues it.\n"
    "\n"
    "options:\n"
    "  --protocol NAME     transfer protocol: zmodem (the default), xmodem (checksums),\n"
    "                      xmodem-crc, xmodem-1k, ymodem, ymodem-g, kermit or bplus\n"
    "                      (B Plus: the host starts and names the file; receive takes\n"
    "                      its download, send answers its upload request)\n"
    "  --as NAME           receive: store the first file under NAME (XMODEM carries no\n"
    "                      name: without --as its file is stored as download.dat)\n"
    "  --port N            use port N of the port table instead of standard input and\n"
    "                      output: a serial device, or the network modem (needs --dial)\n"
    "  --dial NUMBER       on the port, dial NUMBER first (ATDT) and start once the\n"
    "                      modem answers CONNECT; the call is hung up at the end\n"
    "  --settings TEXT     line settings of the port (default 115200,N,8,1)\n"
    "  --config DIR        read the port table and phone book from DIR/lines.INI\n"
    "                      (default: $XDG_CONFIG_HOME/zorvdial, else ~/.config/zorvdial)\n"
    "  --escape-control    escape every control character (for lines that eat them)\n"
    "  --timeout SECONDS   end the transfer when no new byte of a file got through for\n"
    "                      SECONDS, whatever the other end keeps sending (default 120)\n"
    "  --silence SECONDS   silence before asking the other end again (default 10, or\n"
    "                      --timeout when that is shorter)\n"
    "  --retries N         silences in a row before giving up (default 10)\n"
    "  --no-resume         never continue a partial file\n"
    "  --literal-names     Kermit receive: store names as sent (otherwise a name without\n"
    "                      lower-case letters, as Kermit senders send names, is stored\n"
    "                      in lower case: F.BIN as f.bin)\n"
    "  --reliable          the line loses nothing (a network connection, a local pty):\n"
    "                      Kermit streams when the other end agrees\n"
    "  --quiet             no progress on standard error\n"
    "  --log FILE          append a timestamped session log to FILE: the dial dialogue,\n"
    "                      transfer events and the outcome\n"
    "  --help, -h          show this text\n"
    "  --version           show the program's version\n"
    "A number option takes only a number of its range (a wrong one ends with status 2).\n"
    "\"--\" ends the options: a file whose name starts with \"-\" comes after it\n"
    "(zorvxfer send -- -notes.txt).\n"
    "\n"
    "Port table ([Ports] in lines.INI, which every program shares; a section of\n"
    "zorvxfer.INI of the same name wins over it): N=/dev/ttyUSB0 or\n"
    "N=/dev/serial/by-id/NAME for a serial device, N=net for the network modem,\n"
    "which dials host:port or a [PhoneBook] number\n"
    "(5550199=host:port,raw or ,telnet). Without a [Ports] section ports 1-4 are\n"
    "/dev/ttyS0-3 and 9 is the network modem.\n"
    "\n"
    "Progress (file, percent, bytes, rate, time left) goes to standard error: one line\n"
    "redrawn in place on a terminal, else plain lines at each file's start and end, each\n"
    "tenth of a file and at least every 5 seconds.\n"
    "\n"
    "Exit status: 0 when every file arrived whole, 1 when a transfer failed, 2 for\n"
    "wrong arguments, 3 when the port cannot be opened or the call does not connect.\n";

// Progress goes to standard error, unless that is the line itself.
bool stderrIsSeparate() {
    // Compares the files behind descriptors 2 and 1. If they share a device and inode, as when a
    // terminal program points both at the same pty or socket, progress would land in the transfer
    // stream.
    struct stat err, out;
    // A standard error that cannot be inspected gets no progress.
    if (fstat(2, &err) != 0) return false;
    // If only standard output cannot be inspected, nothing can collide with it, so standard error
    // counts as separate.
    if (fstat(1, &out) != 0) return true;
    return !(err.st_dev == out.st_dev && err.st_ino == out.st_ino);
}

}  // namespace

// Parses and checks the arguments, builds a TransferRequest and then a session, opens the log if
// asked, and wires progress reporting and signals. It then runs the session over standard input
// and output or over a port, and turns the session status into exit status 0 or 1, or 3 when the
// port run never started.
int main(int argc, char** argv) {
    ToolCommandLine commandLine("zorvxfer", kUsage);
    QCommandLineParser& parser = commandLine.Parser();
    const QCommandLineOption protocolOption("protocol", "", "NAME", "zmodem");
    const QCommandLineOption asOption("as", "", "NAME");
    const QCommandLineOption portOption("port", "", "N");
    const QCommandLineOption dialOption("dial", "", "NUMBER");
    const QCommandLineOption settingsOption("settings", "", "TEXT", "115200,N,8,1");
    const QCommandLineOption configOption("config", "", "DIR");
    const QCommandLineOption escapeOption("escape-control", "");
    const QCommandLineOption timeoutOption("timeout", "", "SECONDS");
    const QCommandLineOption silenceOption("silence", "", "SECONDS");
    const QCommandLineOption retriesOption("retries", "", "N");
    const QCommandLineOption noResumeOption("no-resume", "");
    const QCommandLineOption literalNamesOption("literal-names", "");
    const QCommandLineOption reliableOption("reliable", "");
    const QCommandLineOption quietOption(QStringList{"q", "quiet"}, "");
    const QCommandLineOption logOption("log", "", "FILE");
    parser.addOptions({protocolOption, asOption, portOption, dialOption, settingsOption, configOption, escapeOption,
                       timeoutOption, silenceOption, retriesOption, noResumeOption, literalNamesOption, reliableOption,
                       quietOption, logOption});
    // A value here means the parse already settled the run (help, version, a parse error), and
    // main returns that status at once.
    if (const std::optional<int> end = commandLine.Parse(argc, argv)) return *end;
    auto text = [&](const QCommandLineOption& option) { return commandLine.Text(option); };

    const std::string protocol = text(protocolOption);
    const bool escapeControl = parser.isSet(escapeOption), resume = !parser.isSet(noResumeOption),
               quiet = parser.isSet(quietOption), reliable = parser.isSet(reliableOption),
               literalNames = parser.isSet(literalNamesOption);
    const std::string dial = text(dialOption), settings = text(settingsOption), receiveAs = text(asOption),
                      logFile = text(logOption);
    // 0 is the default and means standard input and output. Any given port must lie in 1..255.
    const std::optional<long long> port = commandLine.WholeNumber(portOption, 1, 255, 0);
    const std::optional<double> noProgressLimit = commandLine.Number(timeoutOption, 0.01, 1e6, kDefaultNoProgressLimit);
    // The default is never read: `silence` below takes this value only when --silence is set.
    const std::optional<double> silenceGiven = commandLine.Number(silenceOption, 0.01, 1e6, 0);
    const std::optional<long long> retries = commandLine.WholeNumber(retriesOption, 0, 1000000, 10);
    // Any number out of range or unreadable makes the parser report a usage error, and the run
    // stops before anything is opened.
    if (!port || !noProgressLimit || !silenceGiven || !retries) return ToolCommandLine::kUsageStatus;
    try {
        // Called only to check the text; the parsed result is dropped. It is checked even without
        // --port, so a bad --settings always exits with 2.
        ParseLineSettings(settings);
    } catch (const Error&) {
        std::fprintf(stderr, "zorvxfer: bad line settings \"%s\"\n", settings.c_str());
        return 2;
    }
    // Must come before RunOnPort, which reads the port table and phone book from this folder.
    if (parser.isSet(configOption)) SetIniDirectory(text(configOption));
    const std::vector<std::string> args = commandLine.Positional();
    int protocolCode = 0;
    // Fills protocolCode from the name; an unknown name gets exit status 2 with the usage text.
    if (!TransferProtocolByName(protocol, protocolCode)) {
        std::fprintf(stderr, "zorvxfer: unknown protocol %s\n%s", protocol.c_str(), kUsage);
        return 2;
    }
    // Dialling only makes sense on a port, and port 0 stands for standard input and output.
    if (!dial.empty() && *port == 0) {
        std::fputs("zorvxfer: --dial needs --port\n", stderr);
        return 2;
    }
    // --timeout once set the silence: a short one given alone still asks again that soon.
    const double silence =
        parser.isSet(silenceOption) ? *silenceGiven : std::min(TransferRequest{}.timeout, *noProgressLimit);
    // receive takes at most one folder; send needs at least one file. Anything else, including a
    // missing or unknown command, gets the usage text and status 2.
    if (args.empty() || (args[0] != "receive" && args[0] != "send") || (args[0] == "receive" && args.size() > 2) ||
        (args[0] == "send" && args.size() < 2)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // `timeout` holds the silence before asking again, while noProgressLimit holds the --timeout
    // limit on getting no new file bytes.
    TransferRequest request;
    request.protocol = protocolCode;
    request.timeout = silence;
    request.retries = static_cast<int>(*retries);
    request.noProgressLimit = *noProgressLimit;
    request.escapeControl = escapeControl;
    request.allowResume = resume;
    request.reliableLine = reliable;
    request.literalNames = literalNames;
    xfer::LineOptions line;
    if (args[0] == "receive") {
        request.direction = TransferDirection::Receive;
        if (args.size() == 2) request.folder = args[1];
        // --as names only the first file, passed as the request's single file entry.
        if (!receiveAs.empty()) request.files = {receiveAs};
        // Long enough for the closing "OO" on a local line; on a slow one it may come
        // later and show on the terminal, which is harmless.
        line.linger = 0.1;
    } else {
        request.direction = TransferDirection::Send;
        // Every positional argument after "send" is a file, in the order given.
        request.files.assign(args.begin() + 1, args.end());
    }
    std::unique_ptr<TransferSession> session;
    try {
        // Checks the request as it builds the session. OperationNotValid marks a request that
        // cannot be made and maps to status 2; any other Error maps to 1.
        session = MakeTransferSession(request);
    } catch (const Error& error) {
        std::fprintf(stderr, "zorvxfer: %s\n", error.description().c_str());
        return error.number() == ErrorNumber::OperationNotValid ? 2 : 1;
    }

    SessionLog& log = TheSessionLog();
    // The log is opened before the run, so a log that cannot be written stops with status 2 before
    // any byte goes out.
    if (!logFile.empty()) {
        std::string why;
        if (!log.Open(logFile, why)) {
            std::fprintf(stderr, "zorvxfer: cannot write the log %s: %s\n", logFile.c_str(), why.c_str());
            return 2;
        }
        std::string command = "zorvxfer";
        for (const std::string& arg : args) command += " " + arg;
        // For example `send a.txt` with ZMODEM on port 2 logs "zorvxfer send a.txt (zmodem, port
        // 2)".
        log.Write("start", command + " (" + protocol + (*port != 0 ? ", port " + std::to_string(*port) : "") + ")");
    }
    // On a port, standard output is not the line, so progress may go to standard error without the
    // inode check.
    const bool showProgress = !quiet && (*port != 0 || stderrIsSeparate());
    std::optional<ProgressReport> progress;
    if (showProgress) progress.emplace(StandardErrorProgress());
    std::optional<ProgressReport> logProgress;
    // The log gets the same progress text as the terminal, as "xfer" entries.
    if (log.IsOpen()) logProgress.emplace([&log](const std::string& text) { log.Write("xfer", text); });
    // Both reports are fed the same snapshot and clock reading, so the terminal and log lines
    // agree.
    auto report = [&](const TransferSession& s) {
        // An ended session's last word (a failure's reason, the outcome) comes with Finish
        // below; a progress line between them would read as if the file still came in.
        if (s.Finished()) return;
        const TransferProgress p = s.Progress();
        const double now = xfer::MonotonicSeconds();
        if (progress) progress->Update(p, now);
        if (logProgress) logProgress->Update(p, now);
    };
    // Hooks are installed only when some report wants them. line.onProgress is also copied into
    // the port options below, so both ways of running report alike.
    if (progress || logProgress) {
        line.onProgress = report;
        // Each status change of the session produces a report; the lambda refers to `session`,
        // which lives until main returns.
        session->SetStatusHandler([&](int) { report(*session); });
    }
    // Interrupted, we cancel properly, so the other end stops at once too.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    line.abortRequested = &gAbort;
    int status;
    // The QCoreApplication that the port runner needs is made only on this path and is destroyed
    // when this block ends, after RunOnPort has returned.
    if (*port != 0) {
        QCoreApplication app(argc, argv);
        xfer::PortOptions options;
        options.port = static_cast<int>(*port);
        options.settings = settings;
        options.dial = dial;
        options.abortRequested = &gAbort;
        options.onProgress = line.onProgress;
        // Each event on the port is shown through VisibleText unless --quiet is set, and is
        // written raw to the log as a "line" entry.
        options.say = [quiet, &log](const std::string& text) {
            if (!quiet) std::fprintf(stderr, "zorvxfer: %s\n", VisibleText(text).c_str());
            log.Write("line", text);
        };
        // Any outcome other than Ran leaves `status` unset, so the code returns 3 here without
        // reaching the status reporting below.
        if (xfer::RunOnPort(*session, options, status) != xfer::PortOutcome::Ran) {
            log.Write("outcome", "no transfer: the port did not open or the call did not connect (exit status 3)");
            return 3;
        }
    } else {
        status = xfer::RunOverLine(*session, line);
    }
    // The final snapshot carries the last message, which is the reason shown when a transfer
    // fails.
    const TransferProgress last = session->Progress();
    if (progress) progress->Finish(last, status, xfer::MonotonicSeconds());
    if (logProgress) logProgress->Finish(last, status, xfer::MonotonicSeconds());
    // Without the progress lines the reason still reaches the user.
    if (status != 0 && !quiet && !progress) {
        std::string why = VisibleText(last.lastMessage);
        // Prints, for example, "zorvxfer: transfer WORD: REASON", or only "zorvxfer: transfer
        // WORD" when the session left no message.
        std::fprintf(stderr, "zorvxfer: transfer %s%s%s\n", TransferStatusWord(status).c_str(), why.empty() ? "" : ": ",
                     why.c_str());
    }
    // Every nonzero session status collapses to exit status 1, as the usage text promises.
    const int exitStatus = status == 0 ? 0 : 1;
    log.Write("outcome",
              "transfer " + TransferStatusWord(status) + " (exit status " + std::to_string(exitStatus) + ")");
    return exitStatus;
}
