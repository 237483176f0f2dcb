// zorvmodems: the modem database window on its own, for one port of the port table, so
// modems can be picked, tested, edited, added, deleted and the database packed without
// a host program; also the port settings dialog and the modem initialization a host
// program runs before it uses a line.
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/IniFile.h"
#include "config/IniKeys.h"
#include "config/PortSettings.h"
#include "config/TVModem.h"
#include "modem/init/ModemInit.h"
#include "platform/QtEventPump.h"
#include "platform/QtUiServices.h"
#include "platform/comm/PortComm.h"
#include "platform/comm/PortDescription.h"
#include "script/results/LibraryState.h"
#include "script/results/StatusText.h"
#include "util/Error.h"
#include "util/EventPump.h"
#include "util/Numbers.h"
#include "util/ProgramVersion.h"
#include "util/QtText.h"
#include "util/ToolOptions.h"
#include "util/UiServices.h"

namespace {

// Exit statuses as kHelp states them: 0 chosen or stored, 1 cancelled or failed, 2 bad command
// line or no display.
constexpr int kExitChosen = 0;
constexpr int kExitCancelled = 1;
constexpr int kExitUsage = 2;

const char* const kHelp =
    "Usage: zorvmodems [options]\n"
    "\n"
    "Shows the modem database window for one comm control: pick the make and model of\n"
    "the modem on a port, and OK tests it (the first command of its initialization\n"
    "string must be answered OK; a \"Null Modem\" is not tested) and stores it in the\n"
    "control's [Modem_TAG] section of the INI file. The Utilities menu edits, adds and\n"
    "deletes modems of MODEMS.DAT and packs the file.\n"
    "\n"
    "zorvmodems --port-settings shows the Communication Settings dialog instead: port,\n"
    "speed, framing, DTR/RTS and flow control, proved by opening the port and stored in\n"
    "the control's [Port_TAG] section.\n"
    "zorvmodems --init initializes the control's modem as a host program does before it\n"
    "uses the line: the stored port set-up (asked for when missing), the modem chosen\n"
    "for the control (the database window when none is), and the modem's first init\n"
    "command, which must be answered OK. Progress goes to standard error; the last\n"
    "line printed is the outcome.\n"
    "\n"
    "Options:\n"
    "  --port N        the port to test on, from the port table (default: \"Comm Port\"\n"
    "                  of the control's [Port_TAG] section, else 1); it can still be\n"
    "                  changed in the window\n"
    "  --tag TAG       the control's Tag, which names its INI sections (default: none,\n"
    "                  the sections [Modem_] and [Port_])\n"
    "  --config DIR    read and write DIR/zorvmodems.INI (default: $XDG_CONFIG_HOME/zorvdial,\n"
    "                  else ~/.config/zorvdial)\n"
    "  --database DIR  use DIR/MODEMS.DAT only (default: beside this program, in\n"
    "                  the user's data folder or the installed one: man zorvmodems)\n"
    "  --port-settings show the port settings dialog and store what is confirmed\n"
    "  --init          initialize the control's modem (see above)\n"
    "  --list-ports    print the port table, each device with what the system says of\n"
    "                  it (maker, product, serial number, by-id name), and end\n"
    "  --help, -h      show this text\n"
    "  --version       show the program's version\n"
    "\n"
    "Port table ([Ports] in lines.INI, shared by every program; a [Ports] section of\n"
    "zorvmodems.INI wins over it): N=/dev/ttyUSB0 or N=/dev/serial/by-id/NAME for a\n"
    "serial device, N=net for the network modem. Without a [Ports] section ports 1-4 are\n"
    "/dev/ttyS0-3 and 9 is the network modem.\n"
    "\n"
    "When a modem is stored, standard output gets one line: COM<port>: <model>.\n"
    "Exit status: 0 a modem was stored (--port-settings: settings stored; --init: the\n"
    "modem answered OK or is a null modem); 1 cancelled or failed; 2 bad command line.\n";

// Which window the run shows: the modem database (the default), the port settings dialog, or the
// initialization run.
enum class Mode { ModemDatabase, PortSettings, Init };

// Without a display there is nothing to show the window on.
bool HaveDisplay() {
    // A variable set to an empty string still counts, since only its presence is tested.
    // QT_QPA_PLATFORM lets a run pick a platform such as offscreen with no display.
    return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    zorv::ToolCommandLine commandLine("zorvmodems", kHelp);
    QCommandLineParser& parser = commandLine.Parser();
    const QCommandLineOption portOption("port", "", "N"), tagOption("tag", "", "TAG"),
        configOption("config", "", "DIR"), databaseOption("database", "", "DIR"),
        portSettingsOption("port-settings", ""), initOption("init", ""), listPortsOption("list-ports", "");
    parser.addOptions(
        {portOption, tagOption, configOption, databaseOption, portSettingsOption, initOption, listPortsOption});
    if (const std::optional<int> end = commandLine.Parse(argc, argv)) return *end;
    if (!parser.positionalArguments().isEmpty()) {
        commandLine.Complain("unexpected argument " + commandLine.Positional().front() + " (see --help)");
        return kExitUsage;
    }
    auto text = [&](const QCommandLineOption& option) { return commandLine.Text(option); };
    // --port must be 1 to 32767. The 0 fallback is never used, as port stays empty unless the
    // option was given, and is then read from the INI file.
    const std::optional<long long> portNumber = commandLine.WholeNumber(portOption, 1, 32767, 0);
    if (!portNumber) return kExitUsage;
    std::optional<int> port;
    if (parser.isSet(portOption)) port = static_cast<int>(*portNumber);
    const std::string tag = text(tagOption);
    const std::string database = text(databaseOption);
    std::optional<std::string> config;
    if (parser.isSet(configOption)) config = text(configOption);
    // Of --init and --port-settings, the one given last counts.
    Mode mode = Mode::ModemDatabase;
    // optionNames lists the options in the order given, so "--init --port-settings" ends in
    // PortSettings and "--port-settings --init" in Init.
    for (const QString& name : parser.optionNames()) {
        if (name == "init") mode = Mode::Init;
        else if (name == "port-settings") mode = Mode::PortSettings;
    }
    const bool listPorts = parser.isSet(listPortsOption);
    // --list-ports needs no display and no QApplication. --config is applied first so the port
    // table comes from that folder.
    if (listPorts) {
        if (config) zorv::SetIniDirectory(*config);
        std::fputs(zorv::PortTableListing().c_str(), stdout);
        return kExitChosen;
    }
    if (!HaveDisplay()) {
        std::fputs("zorvmodems: no display found; the window needs one (see --help)\n", stderr);
        return kExitUsage;
    }

    QApplication app(argc, argv);
    app.setApplicationName("zorvmodems");
    // The INI folder is set before anything below reads the INI files.
    if (config) zorv::SetIniDirectory(*config);

    zorv::QtEventPump pump;
    zorv::SetPump(&pump);
    // The flag given to QtUiServices is false only on the offscreen platform.
    zorv::QtUiServices ui(QGuiApplication::platformName() != "offscreen");
    zorv::SetUi(&ui);

    // With no --port, the stored "Comm Port" of the tag's port section is used: "3" gives port 3,
    // while an empty value or anything whose leading digits come to less than 1 gives port 1.
    if (!port) {
        const std::string saved =
            zorv::ReadIniKey(zorv::ini::PortSection(tag), zorv::ini::kCommPort.name, zorv::ini::kCommPort.readLimit);
        const int number = zorv::LeadingDigits(saved);
        port = number >= 1 ? number : 1;
    }

    zorv::PortComm comm;
    comm.SetTag(tag);
    comm.SetCommPort(*port);
    // comm becomes the current comm control for the dialogs and the init run; it is cleared again
    // before comm goes out of scope.
    zorv::CurrentCommControl = &comm;

    // Each mode sets kExitChosen only on success; otherwise the run ends cancelled.
    int status = kExitCancelled;
    if (mode == Mode::PortSettings) {
        zorv::SetPortSettings(comm);
        // The dialog stores the port number last, and only once the port opened.
        const std::string stored =
            zorv::ReadIniKey(zorv::ini::PortSection(tag), zorv::ini::kCommPort.name, zorv::ini::kCommPort.readLimit);
        if (!stored.empty()) {
            std::printf("COM%s: %s\n", stored.c_str(), comm.Settings().c_str());
            status = kExitChosen;
        }
    } else if (mode == Mode::Init) {
        std::string lastStatus;
        // Every status goes to standard error as it comes, and only the last one is kept: it alone
        // decides the outcome.
        zorv::SetStatusHook([&lastStatus](const std::string& message) {
            std::fprintf(stderr, "%s\n", message.c_str());
            lastStatus = message;
        });
        zorv::TVModem window(database);
        zorv::INITMODEM(comm, &window);
        // The hook captures lastStatus by reference, so it is removed while lastStatus still
        // exists.
        zorv::SetStatusHook(nullptr);
        // Ready is "Online: " and the modem's name; with no modem chosen the name is empty.
        const std::string online = "Online: ";
        // "Online: Null Modem" is ready. "Online: " alone, with nothing after the prefix, is not,
        // and neither is any other last status, which is printed after "not ready: ".
        const bool ready = lastStatus.size() > online.size() && lastStatus.compare(0, online.size(), online) == 0;
        std::printf("%s\n", ready ? lastStatus.c_str() : ("not ready: " + lastStatus).c_str());
        if (ready) status = kExitChosen;
    } else {
        zorv::TVModem window(database);
        if (!tag.empty()) window.setWindowTitle(zorv::ToQString(tag + " Modem Settings"));
        window.exec();
        // An empty description means nothing was stored, and the run ends cancelled.
        const std::string chosen = window.ModemDescription();
        if (!chosen.empty()) {
            std::printf("%s\n", chosen.c_str());
            status = kExitChosen;
        }
    }
    try {
        // Closing a port still open can throw; the error is dropped, as the outcome is already
        // settled.
        if (comm.PortOpen()) comm.SetPortOpen(false);
    } catch (const zorv::Error&) {
    }
    // Globals are cleared in reverse order of setting, while pump, ui and comm still exist.
    zorv::CurrentCommControl = nullptr;
    zorv::SetUi(nullptr);
    zorv::SetPump(nullptr);
    std::fflush(stdout);
    return status;
}
