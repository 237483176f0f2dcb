#include "tools/zorvterm/Line.h"

#include <cstdio>
#include <iostream>

#include "config/IniFile.h"
#include "config/IniKeys.h"
#include "config/ModemChoice.h"
#include "config/ModemDatabase.h"
#include "modem/LineWait.h"
#include "modem/PortSearch.h"
#include "platform/comm/LineSettings.h"
#include "platform/comm/PortDescription.h"
#include "util/Error.h"
#include "util/TextUtils.h"

namespace zorv::term {

namespace {

constexpr int kIdentifySeconds = 5;

// The table's first port that leads where `fits` says, 0 when none does.
template <typename Fits>
int TablePortWhere(Fits fits) {
    for (int port : PortTableNumbers()) {
        try {
            if (fits(ResolvePortKindFromIni(port))) return port;
        } catch (const Error&) {
        }
    }
    return 0;
}

}  // namespace

std::unique_ptr<PortComm> MakeLine(const LineChoice& choice, std::string& name) {
    std::unique_ptr<PortComm> comm;
    int port = 0;
    if (choice.port) {
        comm = std::make_unique<PortComm>();
        port = *choice.port;
        name = "port " + std::to_string(port);
    } else if (!choice.device.empty()) {
        const std::string device = choice.device;
        comm = std::make_unique<PortComm>([device](int) {
            PortTarget target;
            target.device = device;
            return target;
        });
        port = TablePortWhere([&](const PortTarget& target) {
            return target.kind == PortTarget::Kind::Serial && target.device == device;
        });
        name = SerialDeviceLabel(device);
    } else {
        comm = std::make_unique<PortComm>([](int) {
            PortTarget target;
            target.kind = PortTarget::Kind::NetModem;
            target.modem = NetModemConfigFromIni();
            return target;
        });
        port = TablePortWhere([](const PortTarget& target) { return target.kind == PortTarget::Kind::NetModem; });
        if (port == 0) port = kDefaultNetModemPort;
        name = "network modem";
    }
    comm->SetCommPort(port > 0 ? port : 1);
    comm->SetSettings(choice.settings);
    return comm;
}

int FindModem(const std::string& settings, const std::string& database) {
    const LineSettings parsed = ParseLineSettings(settings);
    const size_t comma = settings.find(',');
    const std::string rest = comma == std::string::npos ? "N,8,1" : settings.substr(comma + 1);
    PortComm comm;
    std::fputs("Looking for a modem on the ports of the table...\n", stderr);
    const int port = FINDMODEM(comm, 1, parsed.baud, rest);
    if (port == 0) {
        std::fputs("zorvterm: no modem answered on any port\n", stderr);
        std::fputs(PortTableListing().c_str(), stderr);
        return 1;
    }
    comm.SetOutput("ATI\r");
    const std::string said = WAITFORSTRING(comm, "OK", kIdentifySeconds, 0, 0);
    comm.SetPortOpen(false);
    std::printf("Port %d: a modem answers. It says of itself:\n", port);
    std::string line;
    for (char c : said + "\n") {
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        const std::string shown = TrimBlanks(TRIMCTLCHARS(line));
        if (!shown.empty() && shown != "ATI" && shown != "OK") std::printf("  %s\n", shown.c_str());
        line.clear();
    }
    ModemDatabase modems(database);
    if (!modems.Load()) return 1;
    const int closest = ClosestModemRecord(said, modems.ModemTable());
    if (closest < 0) {
        std::printf("No modem of %s fits that; choose one with zorvmodems --port %d.\n", modems.DatabasePath().c_str(),
                    port);
        return 1;
    }
    const ModemRecord& record = modems.ModemTable()[static_cast<size_t>(closest)];
    std::printf("Closest modem of the database: %s, %s\n", TrimBlanks(record.Make.Text()).c_str(),
                TrimBlanks(record.ModemName.Text()).c_str());
    std::printf("Store it as the modem of port %d? [y/N] ", port);
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer) || (answer.rfind('y', 0) != 0 && answer.rfind('Y', 0) != 0)) {
        std::puts("Not stored.");
        return 1;
    }
    const bool stored =
        StoreModemChoice("", record) && WriteIniKey(ini::PortSection(""), ini::kCommPort.name, std::to_string(port));
    if (!stored) {
        std::fprintf(stderr, "zorvterm: the modem could not be stored in %s\n", IniFilePath().c_str());
        return 1;
    }
    std::printf("Stored in %s: COM%d: %s\n", IniFilePath().c_str(), port, TrimBlanks(record.ModemName.Text()).c_str());
    return 0;
}

}  // namespace zorv::term
