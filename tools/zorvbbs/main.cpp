// zorvbbs: a small bulletin board for trying out the dialer and for its tests. Callers
// reach it by telnet on a loopback port (or through a pseudo-terminal, as over a serial
// line), log in, and download files from its file area with ZMODEM or B Plus.
#include <signal.h>
#include <sys/stat.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <optional>
#include <string>

#include "config/ProgramPlace.h"
#include "tools/zorvbbs/Accounts.h"
#include "tools/zorvbbs/BbsServer.h"
#include "tools/zorvbbs/FileArea.h"
#include "util/ProgramVersion.h"
#include "util/SessionLog.h"
#include "util/ToolOptions.h"

namespace {

// Exit statuses: 2 for a bad command line; 3 when the log, the recording, the area, the accounts
// or the line cannot be set up.
constexpr int kExitUsage = 2;
constexpr int kExitSetup = 3;

const char* const kDescription =
    "A small bulletin board: callers log in, pick a file and download it with ZMODEM or B Plus.\n"
    "\n"
    "Accounts file: one account a line, name:password:variant, where variant B (the\n"
    "default) asks for last name then password and variant A takes the password at the\n"
    "last-name prompt, then asks to register or continue. Lines starting with # are\n"
    "comments. Without --accounts the file 'accounts' beside the area folder is used.\n"
    "\n"
    "The first line on standard output is \"listening on ADDRESS:PORT\" (or \"line\n"
    "PATH\" with --pty); the log of every call goes to standard error or --log.";

// The demo board's file area that came with an installation, "" when there is none.
QString InstalledDemoArea() {
    for (const std::string& folder : zorv::InstalledDataDirectories()) {
        const QString area = QString::fromStdString(folder) + "/demo-bbs/files";
        if (QFileInfo(area).isDir()) return area;
    }
    return {};
}

// Splits at the last colon, so the host may hold colons itself: "::1:2323" gives host "::1" and
// port 2323. No colon, or one at the start as in ":2323", fails, and so does a port that is not a
// number from 0 to 65535. host and port are written even when it fails.
bool SplitAddress(const QString& text, std::string& host, int& port) {
    const int colon = text.lastIndexOf(':');
    if (colon <= 0) return false;
    bool ok = false;
    port = text.mid(colon + 1).toInt(&ok);
    host = text.left(colon).toStdString();
    return ok && port >= 0 && port <= 65535;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zorvbbs");
    QCoreApplication::setApplicationVersion(zorv::ProgramVersion());
    ::signal(SIGPIPE, SIG_IGN);

    zorv::ToolCommandLine commandLine("zorvbbs", "");
    QCommandLineParser& parser = commandLine.Parser();
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption listen("listen", "Take telnet calls on ADDRESS:PORT; port 0 picks a free one.",
                                    "address:port", "127.0.0.1:2323");
    const QCommandLineOption area("area",
                                  "The folder whose files callers may download (default: the installed demo "
                                  "board, share/zorvdial/demo-bbs/files).",
                                  "folder");
    const QCommandLineOption accounts("accounts", "The accounts file.", "file");
    const QCommandLineOption busy("busy", "Refuse every call, so callers find the line busy.");
    const QCommandLineOption log("log", "Append the call log to FILE instead of standard error.", "file");
    const QCommandLineOption pty("pty", "Serve a pseudo-terminal, as a board on a serial line, instead of TCP.");
    const QCommandLineOption idle("idle", "Hang up on a caller silent for this many seconds (default 300).", "seconds",
                                  "300");
    const QCommandLineOption dropAfter("drop-after",
                                       "Drop the line once a transfer has sent this many bytes, to try out "
                                       "broken calls.",
                                       "bytes");
    const QCommandLineOption cps("cps",
                                 "Carry at most this many bytes a second on each call, as a modem line "
                                 "would (default: no limit).",
                                 "bytes", "0");
    const QCommandLineOption drops("drops", "How many transfers --drop-after cuts (default 1).", "count", "1");
    // A default ServerOptions supplies the defaults named in the help texts, so the help shows the
    // same numbers the options fall back to.
    const zorv::bbs::ServerOptions defaults;
    const QCommandLineOption maxCalls("max-calls",
                                      QString("Take at most this many telnet calls at once (default %1); a call "
                                              "over it is told the board is full and hung up.")
                                          .arg(defaults.maxCalls),
                                      "count", QString::number(defaults.maxCalls));
    const QCommandLineOption maxPerAddress(
        "max-calls-per-address",
        QString("Take at most this many calls at once from one address (default %1).").arg(defaults.maxCallsPerAddress),
        "count", QString::number(defaults.maxCallsPerAddress));
    const QCommandLineOption replay("replay",
                                    "Play back the recorded call in the session log FILE (zorvscript --log, the "
                                    ".log zorvterm writes beside a recorded script) to every caller instead of the "
                                    "board's own dialogue.",
                                    "file");
    parser.addOptions(
        {listen, area, accounts, busy, log, pty, idle, cps, dropAfter, drops, maxCalls, maxPerAddress, replay});
    // A value from Parse means the run ends here with that status.
    if (const std::optional<int> end = commandLine.Parse(app.arguments())) return *end;

    const QString areaPath = parser.isSet(area) ? parser.value(area) : InstalledDemoArea();
    // A replay serves no files and logs nobody in.
    const bool replaying = parser.isSet(replay);
    // A replay may run with no area at all; anything else needs one, and no run takes positional
    // arguments.
    if ((areaPath.isEmpty() && !replaying) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "zorvbbs: %s\n\n%s",
                     areaPath.isEmpty() ? "--area is required (no demo board is installed)" : "unexpected arguments",
                     parser.helpText().toLocal8Bit().constData());
        return kExitUsage;
    }
    std::string host;
    int port = 0;
    if (!SplitAddress(parser.value(listen), host, port)) {
        std::fprintf(stderr, "zorvbbs: --listen wants ADDRESS:PORT\n");
        return kExitUsage;
    }
    zorv::bbs::ServerOptions options;
    options.busy = parser.isSet(busy);
    // Each limit is checked against its range, the last argument being the ServerOptions value in
    // place now. Any empty result ends the run with the usage status before anything is written to
    // options.
    const std::optional<double> idleLimit = commandLine.Number(idle, 0.01, 1e6, options.caller.idleLimit);
    const std::optional<long long> cpsLimit = commandLine.WholeNumber(cps, 0, 1000000000, options.cps);
    const std::optional<long long> callLimit = commandLine.WholeNumber(maxCalls, 1, 100000, options.maxCalls);
    const std::optional<long long> perAddressLimit =
        commandLine.WholeNumber(maxPerAddress, 1, 100000, options.maxCallsPerAddress);
    const std::optional<long long> dropBytes = commandLine.WholeNumber(dropAfter, 0, 1LL << 50, options.dropAfter);
    const std::optional<long long> dropCount = commandLine.WholeNumber(drops, 0, 1000000, options.drops);
    if (!idleLimit || !cpsLimit || !callLimit || !perAddressLimit || !dropBytes || !dropCount) return kExitUsage;
    options.caller.idleLimit = *idleLimit;
    options.cps = *cpsLimit;
    options.maxCalls = static_cast<int>(*callLimit);
    options.maxCallsPerAddress = static_cast<int>(*perAddressLimit);
    // --drops counts only with --drop-after; without it both fields keep their defaults.
    if (parser.isSet(dropAfter)) {
        options.dropAfter = *dropBytes;
        options.drops = static_cast<int>(*dropCount);
    }

    // The call log goes to standard error unless --log names a file, which is opened for
    // appending.
    std::FILE* logFile = stderr;
    if (parser.isSet(log)) {
        logFile = std::fopen(parser.value(log).toLocal8Bit().constData(), "a");
        if (!logFile) {
            std::fprintf(stderr, "zorvbbs: cannot write the log %s\n", parser.value(log).toLocal8Bit().constData());
            return kExitSetup;
        }
    }

    std::string error;
    std::vector<zorv::SessionTurn> recordedCall;
    // The session log is read into events and grouped into turns; a log that cannot be read stops
    // the run with status 3.
    if (replaying) {
        const std::string path = parser.value(replay).toLocal8Bit().toStdString();
        std::vector<zorv::SessionEvent> events;
        if (!zorv::ReadSessionLog(path, events, error)) {
            std::fprintf(stderr, "zorvbbs: %s: %s\n", path.c_str(), error.c_str());
            return kExitSetup;
        }
        recordedCall = zorv::SessionTurns(events);
        // A log that reads but holds no turns gives nothing to play back and stops the run.
        if (recordedCall.empty()) {
            std::fprintf(stderr, "zorvbbs: %s: no line traffic in it\n", path.c_str());
            return kExitSetup;
        }
        // ReplayCaller keeps its turns by reference, so recordedCall, a local of main, must
        // outlive the server. It does, as main returns only after app.exec.
        options.replay = &recordedCall;
    }
    // When replaying, the area is never opened and the accounts never loaded.
    zorv::bbs::FileArea fileArea;
    if (!replaying && !fileArea.Open(areaPath.toStdString(), error)) {
        std::fprintf(stderr, "zorvbbs: %s\n", error.c_str());
        return kExitSetup;
    }
    zorv::bbs::Accounts accountList;
    QString accountsPath = parser.value(accounts);
    // Without --accounts the file sits beside the area folder: area /srv/bbs/files gives
    // /srv/bbs/accounts. The path is worked out even when replaying, though it is not used then.
    if (accountsPath.isEmpty()) {
        accountsPath = QFileInfo(QFileInfo(areaPath).absoluteFilePath()).dir().filePath("accounts");
    }
    if (!replaying && !accountList.Load(accountsPath.toStdString(), error)) {
        std::fprintf(stderr, "zorvbbs: %s\n", error.c_str());
        return kExitSetup;
    }

    zorv::bbs::BbsServer server(accountList, fileArea, options, logFile);
    // With --pty the listen address is checked but not used.
    if (parser.isSet(pty)) {
        if (!server.OpenPty(error)) {
            std::fprintf(stderr, "zorvbbs: %s\n", error.c_str());
            return kExitSetup;
        }
        std::printf("line %s\n", server.SlavePath().c_str());
    } else {
        if (!server.Listen(host, port, error)) {
            std::fprintf(stderr, "zorvbbs: %s\n", error.c_str());
            return kExitSetup;
        }
        // The port printed comes from the server, not from --listen, so with port 0 it is the one
        // that was picked.
        std::printf("listening on %s:%d\n", host.c_str(), server.Port());
    }
    // Standard output is block buffered when it is not a terminal. Flushing lets a parent reading
    // the pipe see the first line before the event loop takes over.
    std::fflush(stdout);
    return app.exec();
}
