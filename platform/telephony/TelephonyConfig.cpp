/*
 * Reads, writes and checks the modem devices and dialing locations kept in numbered INI sections,
 * and builds the dial command from them. The loaders read Device1, Device2, … (or Location1, …)
 * from the file that holds the first section and stop at the first section without a Name. When
 * nothing is configured they fall back to the offered ports or one default location. The savers
 * write the list back in order and blank the Name that follows it, so a shorter list ends there.
 * Each Check function returns an empty string when the value is valid and a message for the user
 * otherwise.
 */
#include "platform/telephony/TelephonyConfig.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <cctype>
#include <set>

#include "config/IniFile.h"
#include "platform/comm/LineSettings.h"
#include "platform/comm/PlatformIni.h"
#include "platform/comm/PortConfig.h"
#include "platform/comm/PortDescription.h"
#include "util/Error.h"
#include "util/Numbers.h"
#include "util/QtText.h"

namespace zorv {

namespace {

constexpr int kValueLimit = 255;

std::string DeviceSection(int n) { return "Device" + std::to_string(n); }
std::string LocationSection(int n) { return "Location" + std::to_string(n); }

// Empty text gives the fallback. The value is rounded half to even, so "2.5" reads as 2 and "3.5"
// as 4. A value outside the int range also gives the fallback instead of being cast.
int ReadInt(const std::string& path, const std::string& section, const std::string& key, int fallback) {
    const std::string text = ReadIniKeyIn(path, section, key, kValueLimit);
    if (text.empty()) return fallback;
    const double value = RoundHalfEven(Val(text));
    if (value < -2147483648.0 || value > 2147483647.0) return fallback;
    return static_cast<int>(value);
}

// "true" in any letter case counts as set. Any other text counts as set when its numeric value is
// non-zero, so the "-1" that SaveLocations writes reads back as true.
bool ReadFlag(const std::string& path, const std::string& section, const std::string& key) {
    const std::string text = ReadIniKeyIn(path, section, key, kValueLimit);
    if (text.size() == 4) {
        std::string lower;
        for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "true") return true;
    }
    return ToInt16(Val(text)) != 0;
}

// Resolves links so two paths to the same device compare equal. A path that does not exist has no
// canonical form and is kept as given.
std::string Canonical(const std::string& path) {
    const QString canonical = QFileInfo(ToQString(path)).canonicalFilePath();
    return canonical.isEmpty() ? path : FromQString(canonical);
}

// The devices offered before anything is configured: every port of the table that
// leads to the network modem or to a serial port the system reports.
std::vector<ModemDevice> OfferedDevices(const SerialPortLister& lister) {
    // The canonical paths of the ports the system reports, matched against each table port's
    // device below.
    std::set<std::string> present;
    for (const std::string& path : lister()) present.insert(Canonical(path));

    std::vector<ModemDevice> network;
    std::vector<ModemDevice> serial;
    // Ports the table cannot resolve are skipped, so a broken entry never stops the rest from
    // being offered.
    for (int port : PortTableNumbers()) {
        PortTarget target;
        try {
            target = ResolvePortKindFromIni(port);
        } catch (const Error&) {
            continue;  // not in the table
        }
        ModemDevice device;
        device.port = port;
        device.speed = kDefaultSpeed;
        device.init = kDefaultInit;
        if (target.kind == PortTarget::Kind::NetModem) {
            // One network modem is all anybody needs; further "net" ports add nothing.
            if (!network.empty()) continue;
            device.name = kNetworkModemName;
            network.push_back(device);
        } else if (present.count(Canonical(target.device))) {
            device.name = "Serial Modem on " + SerialDeviceLabel(target.device);
            serial.push_back(device);
        }
    }
    // The network modem comes first, then the serial modems in port-table order.
    network.insert(network.end(), serial.begin(), serial.end());
    return network;
}

bool IsDialCharacter(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || std::string("*#,Ww@!").find(c) != std::string::npos;
}

bool IsCosmetic(char c) { return std::string(" -().").find(c) != std::string::npos; }

// Stops at the first character that is neither dialable nor cosmetic. An empty code passes.
std::string CheckCode(const std::string& what, const std::string& code) {
    for (char c : code)
        if (!IsDialCharacter(c) && !IsCosmetic(c))
            return "The " + what + " \"" + code + "\" holds a character a modem cannot dial";
    return "";
}

// The code as the modem dials it: cosmetic characters left out, W upper case, and a
// pause after it so the line has time to answer before the next digits.
std::string DialPart(const std::string& code) {
    // For example "(9) 1" becomes "91,", "w" becomes "W,", and "*70," keeps its own comma. An
    // empty code stays empty, so it adds no pause.
    std::string out;
    for (char c : code) {
        if (IsCosmetic(c)) continue;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!out.empty() && out.back() != ',') out += ',';
    return out;
}

}  // namespace

std::vector<std::string> SystemSerialPorts() {
    std::vector<std::string> paths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        paths.push_back(FromQString(info.systemLocation()));
    return paths;
}

// Only sections 1 to kMaxDevices are read, and the first empty Name ends the list even if later
// sections hold names.
std::vector<ModemDevice> LoadDevices(const SerialPortLister& lister) {
    // The list is one whole: it comes from the file that holds its first section.
    const std::string path = PlatformIniPath(DeviceSection(1));
    std::vector<ModemDevice> devices;
    for (int n = 1; n <= kMaxDevices; ++n) {
        const std::string section = DeviceSection(n);
        ModemDevice device;
        device.name = ReadIniKeyIn(path, section, "Name", kValueLimit);
        if (device.name.empty()) break;
        // A device without a Port key is taken to be on kDefaultNetModemPort.
        device.port = ReadInt(path, section, "Port", kDefaultNetModemPort);
        device.speed = ReadInt(path, section, "Speed", kDefaultSpeed);
        device.init = ReadIniKeyIn(path, section, "Init", kValueLimit);
        devices.push_back(device);
    }
    // The offered devices are only returned here, not saved, so they are found again on each load
    // until the user saves.
    if (devices.empty()) devices = OfferedDevices(lister);
    return devices;
}

// Returns false at the first failed write and leaves the sections written before it in place.
bool SaveDevices(const std::vector<ModemDevice>& devices) {
    const std::string path = PlatformIniPath(DeviceSection(1));
    int n = 1;
    for (const ModemDevice& device : devices) {
        const std::string section = DeviceSection(n++);
        if (!WriteIniKeyIn(path, section, "Name", device.name) ||
            !WriteIniKeyIn(path, section, "Port", std::to_string(device.port)) ||
            !WriteIniKeyIn(path, section, "Speed", std::to_string(device.speed)) ||
            !WriteIniKeyIn(path, section, "Init", device.init))
            return false;
    }
    // The list ends at the first section without a name.
    if (n <= kMaxDevices && !ReadIniKeyIn(path, DeviceSection(n), "Name", kValueLimit).empty())
        return WriteIniKeyIn(path, DeviceSection(n), "Name", "");
    return true;
}

std::vector<DialingLocation> LoadLocations() {
    const std::string path = PlatformIniPath(LocationSection(1));
    std::vector<DialingLocation> locations;
    for (int n = 1; n <= kMaxLocations; ++n) {
        const std::string section = LocationSection(n);
        DialingLocation location;
        location.name = ReadIniKeyIn(path, section, "Name", kValueLimit);
        if (location.name.empty()) break;
        location.outsidePrefix = ReadIniKeyIn(path, section, "OutsidePrefix", kValueLimit);
        location.pulse = ReadFlag(path, section, "Pulse");
        location.callWaiting = ReadIniKeyIn(path, section, "CallWaiting", kValueLimit);
        locations.push_back(location);
    }
    // The default location has no prefix, no call-waiting code and tone dialing.
    if (locations.empty()) locations.push_back(DialingLocation{kDefaultLocationName, "", false, ""});
    return locations;
}

bool SaveLocations(const std::vector<DialingLocation>& locations) {
    const std::string path = PlatformIniPath(LocationSection(1));
    int n = 1;
    for (const DialingLocation& location : locations) {
        const std::string section = LocationSection(n++);
        if (!WriteIniKeyIn(path, section, "Name", location.name) ||
            !WriteIniKeyIn(path, section, "OutsidePrefix", location.outsidePrefix) ||
            !WriteIniKeyIn(path, section, "Pulse", location.pulse ? "-1" : "0") ||
            !WriteIniKeyIn(path, section, "CallWaiting", location.callWaiting))
            return false;
    }
    if (n <= kMaxLocations && !ReadIniKeyIn(path, LocationSection(n), "Name", kValueLimit).empty())
        return WriteIniKeyIn(path, LocationSection(n), "Name", "");
    return true;
}

// Returns the first exact, case-sensitive match, or -1. The callers in ModemTelephony turn -1 into
// index 0.
int FindByName(const std::vector<ModemDevice>& devices, const std::string& name) {
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == name) return static_cast<int>(i);
    return -1;
}

int FindByName(const std::vector<DialingLocation>& locations, const std::string& name) {
    for (size_t i = 0; i < locations.size(); ++i)
        if (locations[i].name == name) return static_cast<int>(i);
    return -1;
}

namespace {

// Rejects an empty name and any byte below 32 or equal to 127.
std::string CheckName(const std::string& what, const std::string& name) {
    if (name.empty()) return "The " + what + " needs a name";
    for (char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return "The " + what + " name holds a control character";
    return "";
}

}  // namespace

std::string CheckDevice(const ModemDevice& device) {
    if (std::string why = CheckName("modem", device.name); !why.empty()) return why;
    if (device.port < 1 || device.port > kHighestPortNumber) return "The port number must lie between 1 and 255";
    try {
        // The speed is checked by parsing it as a full line setting such as "9600,N,8,1". The
        // parser raises Error for a speed it rejects.
        ParseLineSettings(std::to_string(device.speed) + ",N,8,1");
    } catch (const Error&) {
        return "The speed " + std::to_string(device.speed) + " is not one a port can run at";
    }
    std::string upper;
    // The upper-case copy lets "at&f" pass the AT check. An empty init is allowed, and
    // ModemTelephony then sends "AT".
    for (char c : device.init) {
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return "The initialization command holds a control character (write ^M for a carriage return)";
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!device.init.empty() && upper.rfind("AT", 0) != 0) return "The initialization command must start with AT";
    return "";
}

std::string CheckLocation(const DialingLocation& location) {
    if (std::string why = CheckName("location", location.name); !why.empty()) return why;
    if (std::string why = CheckCode("outside-line prefix", location.outsidePrefix); !why.empty()) return why;
    return CheckCode("call-waiting code", location.callWaiting);
}

// Unlike the location codes, the number is not limited to dial characters. Only control characters
// and ';' are refused, and the rest is passed to the modem as written.
std::string CheckNumber(const std::string& number) {
    if (number.empty()) return "There is no number to dial";
    for (char c : number)
        if (static_cast<unsigned char>(c) < 32 || c == 127 || c == ';')
            return "The number \"" + number + "\" holds a character a modem cannot dial";
    return "";
}

// Tone dialing with prefix "9", call-waiting "*70" and number "5551234" gives "ATDT9,*70,5551234".
// On the network line the location's codes are left out, giving "ATDT5551234".
std::string DialCommand(const DialingLocation& location, const std::string& number, bool networkLine) {
    const std::string dial = location.pulse ? "ATDP" : "ATDT";
    if (networkLine) return dial + number;
    return dial + DialPart(location.outsidePrefix) + DialPart(location.callWaiting) + number;
}

}  // namespace zorv
