// zorvterm: an interactive terminal on the comm control, for talking to a modem or a BBS
// by hand and recording the session as a script zorvscript replays.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "config/IniFile.h"
#include "modem/init/ModemInit.h"
#include "platform/QtEventPump.h"
#include "platform/comm/LineSettings.h"
#include "platform/comm/PortDescription.h"
#include "tools/zorvterm/Line.h"
#include "tools/zorvterm/RawTerminal.h"
#include "tools/zorvterm/TermSession.h"
#include "util/Error.h"
#include "util/EventPump.h"
#include "util/ProgramVersion.h"
#include "util/ToolOptions.h"

namespace {

// Exit statuses as the help text lists them; main returns one of these or the status ReadOptions
// hands back.
constexpr int kExitDone = 0;
constexpr int kExitNoCall = 1;  // --dial did not connect, --answer took no call
constexpr int kExitUsage = 2;
constexpr int kExitLineFailed = 3;

const char* const kHelp =
    "Usage: zorvterm [options]\n"
    "\n"
    "A terminal on a serial line or the network modem: keys go to the line, the line\n"
    "to the screen (ANSI colours and cursor movement as the remote end draws them).\n"
    "Ctrl-A opens the command menu on the bottom line: d dial, h hang up, s send a\n"
    "file, r receive a file, w start or stop recording a script, c capture to a file,\n"
    "e local echo, l line settings and modem signals, ? help, q quit.\n"
    "A ZMODEM send from the remote end is received by itself; Ctrl-C cancels a\n"
    "transfer. Quitting hangs up and releases the line.\n"
    "\n"
    "Options:\n"
    "  --port N          port N of the port table (a serial device or the network modem)\n"
    "  --device PATH     the serial device PATH (locked as every port is)\n"
    "                    Without either, the network modem: it dials host:port or a\n"
    "                    [PhoneBook] number, and 555-9678 is the demo board.\n"
    "  --dial NUMBER     dial NUMBER once the line is open\n"
    "  --answer          wait for a caller (auto-answer), then be the terminal\n"
    "  --speed BPS       line speed (default 115200; framing N,8,1)\n"
    "  --record FILE     record the session into the script FILE from the start\n"
    "  --charset NAME    the remote end's characters: cp437 (default, BBS art), latin1\n"
    "                    or utf-8; the screen gets UTF-8\n"
    "  --command-key L   the command key is Ctrl-L (a letter; default a)\n"
    "  --download DIR    where received files go (default: the current folder)\n"
    "  --find-modem      look for a modem on the ports of the table, ask it to identify\n"
    "                    itself (ATI) and offer the closest modem of MODEMS.DAT to store\n"
    "                    as that port's modem\n"
    "  --database DIR    with --find-modem: use DIR/MODEMS.DAT\n"
    "  --config DIR      read the port table and phone book from DIR/lines.INI and keep\n"
    "                    settings in DIR/zorvterm.INI (default: $XDG_CONFIG_HOME/zorvdial,\n"
    "                    else ~/.config/zorvdial)\n"
    "  --help, -h        show this text\n"
    "  --version         show the program's version\n"
    "\n"
    "Exit status: 0 after quitting, 1 when --dial did not connect or --answer took no\n"
    "call, 2 bad command line, 3 the line cannot be opened.\n";

// Only sets a flag and wakes the loop; all further work happens in the session's own pass.
void OnEndSignal(int) {
    zorv::term::Session::EndRequested = 1;
    zorv::term::Session::WakeFromSignal();
}
void OnResize(int) {
    zorv::term::Session::Resized = 1;
    zorv::term::Session::WakeFromSignal();
}

// What the command line asks for; ReadOptions fills it and leaves fields whose options are absent
// at their defaults.
struct Options {
    zorv::term::LineChoice line;
    std::string dial;
    std::string record;
    std::string download;
    std::string database;
    bool answer = false;
    bool findModem = false;
    zorv::term::SessionOptions session;
};

// Reads the command line; an exit status when the program ends here.
std::optional<int> ReadOptions(int argc, char** argv, Options& options) {
    zorv::ToolCommandLine commandLine("zorvterm", kHelp);
    QCommandLineParser& parser = commandLine.Parser();
    const QCommandLineOption port("port", "", "N"), device("device", "", "PATH"), dial("dial", "", "NUMBER"),
        answer("answer", ""), speed("speed", "", "BPS"), record("record", "", "FILE"), charset("charset", "", "NAME"),
        commandKey("command-key", "", "L"), download("download", "", "DIR"), findModem("find-modem", ""),
        database("database", "", "DIR"), config("config", "", "DIR");
    parser.addOptions(
        {port, device, dial, answer, speed, record, charset, commandKey, download, findModem, database, config});
    // A status from Parse ends the program with it; nullopt means parsing succeeded and reading
    // goes on.
    if (const std::optional<int> end = commandLine.Parse(argc, argv)) return end;
    // No positional argument is accepted; the first one is named in the complaint.
    if (!parser.positionalArguments().isEmpty()) {
        commandLine.Complain("unexpected argument " + commandLine.Positional().front() + " (see --help)");
        return kExitUsage;
    }
    auto text = [&](const QCommandLineOption& option) { return commandLine.Text(option); };
    options.answer = parser.isSet(answer);
    options.findModem = parser.isSet(findModem);
    // A value WholeNumber refuses (the range allowed here is 1 to 32767) yields no number and a
    // usage exit.
    const std::optional<long long> portNumber = commandLine.WholeNumber(port, 1, 32767, 0);
    if (!portNumber) return kExitUsage;
    // Stored only when given; otherwise the port keeps LineChoice's default.
    if (parser.isSet(port)) options.line.port = static_cast<int>(*portNumber);
    options.line.device = text(device);
    options.dial = text(dial);
    options.record = text(record);
    options.download = text(download);
    options.database = text(database);
    // Set while parsing, before main makes the line, so the port table and phone book are read
    // from DIR.
    if (parser.isSet(config)) zorv::SetIniDirectory(text(config));
    // The choices of a list: a value outside it is named with the option.
    auto refuse = [&](const QCommandLineOption& option) {
        commandLine.Complain("bad value for --" + option.names().first().toStdString() + ": \"" + text(option) +
                             "\" (see --help)");
        return kExitUsage;
    };
    if (parser.isSet(speed)) {
        // The speed becomes a full settings string, e.g. --speed 9600 gives "9600,N,8,1". Parsing
        // it here only validates it: the result is dropped and the string is kept for making the
        // line.
        options.line.settings = text(speed) + ",N,8,1";
        try {
            zorv::ParseLineSettings(options.line.settings);
        } catch (const zorv::Error&) {
            return refuse(speed);
        }
    }
    // A false return from CharsetByName refuses the value with exit 2; the command key below is
    // checked the same way.
    if (parser.isSet(charset) && !zorv::term::CharsetByName(text(charset), options.session.charset))
        return refuse(charset);
    if (parser.isSet(commandKey) && !zorv::term::CommandKeyByName(text(commandKey), options.session.commandKey))
        return refuse(commandKey);
    // A port number and a device path each name a line, so giving both is refused.
    if (options.line.port && !options.line.device.empty()) {
        std::fputs("zorvterm: give --port or --device, not both\n", stderr);
        return kExitUsage;
    }
    if (options.answer && !options.dial.empty()) {
        std::fputs("zorvterm: --answer and --dial exclude each other\n", stderr);
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Options are read before QCoreApplication exists; a bad command line ends here without
    // touching the line.
    if (const std::optional<int> status = ReadOptions(argc, argv, options)) return *status;

    QCoreApplication app(argc, argv);
    // Installed before anything that may pump events, and removed again at the end before pump
    // goes out of scope.
    zorv::QtEventPump pump;
    zorv::SetPump(&pump);
    // Runs before the terminal check, so --find-modem works with redirected input or output; a
    // zorv::Error from it gives exit 3.
    if (options.findModem) {
        try {
            return zorv::term::FindModem(options.line.settings, options.database);
        } catch (const zorv::Error& error) {
            std::fprintf(stderr, "zorvterm: %s\n", error.description().c_str());
            return kExitLineFailed;
        }
    }
    // Both must be a terminal: input is put into raw mode and the remote screen is drawn on
    // output.
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fputs("zorvterm: standard input and output must be a terminal\n", stderr);
        return kExitUsage;
    }

    // The line first: a refusal (a port another program holds) is told on a terminal
    // still as the user left it.
    std::unique_ptr<zorv::PortComm> comm;
    try {
        comm = zorv::term::MakeLine(options.line, options.session.lineName);
        comm->SetDownloadFolder(options.download);
        // Any zorv::Error from making, opening or loading the profile lands in the catch, exits
        // with 3 and never reaches raw mode.
        comm->SetPortOpen(true);
        // Dialling, answering and hanging up speak the modem's commands as stored for
        // the control (zorvmodems, --find-modem), Hayes commands when none is.
        zorv::LoadModemProfile(*comm);
    } catch (const zorv::Error& error) {
        std::fprintf(stderr, "zorvterm: %s cannot be opened: %s (error %d)\n", options.session.lineName.c_str(),
                     error.description().c_str(), error.number());
        // With --port, the port table is listed after the error so the user sees which numbers
        // exist.
        if (options.line.port) std::fputs(zorv::PortTableListing().c_str(), stderr);
        return kExitLineFailed;
    }

    // One zeroed sigaction serves all four signals, only its handler changing: SIGHUP, SIGTERM and
    // SIGINT all ask for the end, SIGWINCH only marks a resize.
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) sigaction(signal, &action, nullptr);
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Handlers are in place before raw mode, so from here on a signal is caught as an end request.
    zorv::term::RawTerminal terminal;
    if (!terminal.Enter(STDIN_FILENO)) {
        std::fprintf(stderr, "zorvterm: the terminal refuses raw mode: %s\n", std::strerror(errno));
        return kExitUsage;
    }
    // Prints the command key as its letter: commandKey 0x01 gives 'A' + 1 - 1 = 'A', and Ctrl-L
    // (0x0C) gives 'L'.
    std::fprintf(stdout, "zorvterm on %s; Ctrl-%c ? for help\r\n", options.session.lineName.c_str(),
                 'A' + options.session.commandKey - 1);
    std::fflush(stdout);

    int status = kExitDone;
    {
        // The inner block ends Session before terminal.Restore, so its teardown still runs on the
        // raw terminal with the event pump installed.
        options.session.recordFile = options.record;
        zorv::term::Session session(*comm, options.session);
        // Steps run in order, each only when the one before succeeded: recording first, then
        // answer or dial. A failure in any leaves ready false and the status at 1.
        bool ready = options.record.empty() || session.StartRecording(options.record);
        if (ready && options.answer) ready = session.Answer();
        else if (ready && !options.dial.empty()) ready = session.Dial(options.dial);
        if (!ready) status = kExitNoCall;
        // A call that did not come about leaves the user at the terminal all the same,
        // with a modem to talk to by hand; a signal during the wait ends Run at once.
        session.Run();
    }
    // Restored only after the session's block, so the closing line below prints on the terminal as
    // the user had it.
    terminal.Restore();
    std::fputs("\nzorvterm: line released\n", stdout);
    zorv::SetPump(nullptr);
    return status;
}
