/*
 * Turns a port number into a PortTarget by reading the INI tables, and keeps no state between
 * calls. ResolvePortFromIni asks ResolvePortKindFromIni where the port leads, using the [Ports]
 * table or the built-in one. Only for the network modem does it also read the phone book and
 * [NetModem] through NetModemConfigFromIni. A missing or empty key keeps its default, while a
 * value that is there but cannot be read raises Error through Unreadable.
 */
#include "platform/comm/PortConfig.h"

#include <cctype>
#include <set>

#include "config/IniFile.h"
#include "platform/comm/PlatformIni.h"
#include "util/Error.h"

namespace zorv {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The whole text must be a number: for "12x" stoi uses 2 of 3 characters, so it is refused. Text
// stoi cannot read, or a number too large for int, throws and is refused too.
bool ReadInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    try {
        size_t used = 0;
        const int v = std::stoi(text, &used);
        if (used != text.size()) return false;
        value = v;
        return true;
    } catch (...) {
        return false;
    }
}

// A value that is there but cannot be read is refused, naming the key: a setting taken
// for something else (a comment written after the value, a typing slip) must never
// quietly become a default, least of all the address calls are taken on.
[[noreturn]] void Unreadable(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& value, const std::string& wanted) {
    throw Error(ErrorNumber::InvalidPropertyValue, path + ": [" + section + "] " + key + "=" + value +
                                                       " cannot be read: " + wanted +
                                                       " (a comment goes on a line of its own)");
}

// The key's number within `low`..`high`, `fallback` when the key is missing or empty.
int ReadNumberKey(const std::string& path, const std::string& key, int low, int high, int fallback) {
    const std::string text = ReadIniKeyIn(path, kNetModemSection, key, 64);
    if (text.empty()) return fallback;
    int number = 0;
    // A value outside the range is refused like unreadable text, so RingSeconds=0 raises rather
    // than falling back to the default.
    if (!ReadInt(text, number) || number < low || number > high)
        Unreadable(path, kNetModemSection, key, text,
                   "a whole number from " + std::to_string(low) + " to " + std::to_string(high) + " is wanted");
    return number;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadPortTable() {
    return ReadIniSectionIn(PlatformIniPath(kPortsSection), kPortsSection);
}

std::vector<int> PortTableNumbers() {
    const auto table = ReadPortTable();
    // This must match the fallback of ResolvePortKindFromIni, so that each listed number resolves.
    if (table.empty()) return {1, 2, 3, 4, kDefaultNetModemPort};
    std::set<int> numbers;
    for (const auto& [key, value] : table) {
        int number = 0;
        // Keys that are not numbers, or lie outside 1..kHighestPortNumber, are skipped silently.
        // The set sorts and removes duplicates, so keys "3", "1", "3" give {1, 3}.
        if (ReadInt(key, number) && number >= 1 && number <= kHighestPortNumber) numbers.insert(number);
    }
    return {numbers.begin(), numbers.end()};
}

NetModemConfig NetModemConfigFromIni() {
    NetModemConfig config;
    // Set before the file is read so that a file entry for the same digits replaces it.
    config.phoneBook["5559678"] = NetTarget{"127.0.0.1", 2323, true};
    const std::string bookPath = PlatformIniPath(kPhoneBookSection);
    for (const auto& [number, value] : ReadIniSectionIn(bookPath, kPhoneBookSection)) {
        // The reader takes a comment line holding "=" for a key; it is still a comment.
        if (number.rfind(';', 0) == 0) continue;
        NetTarget target;
        const std::string digits = DialDigits(number);
        if (digits.empty()) Unreadable(bookPath, kPhoneBookSection, number, value, "the key must be a phone number");
        if (!ParseNetTarget(value, target))
            Unreadable(bookPath, kPhoneBookSection, number, value, "host, host:port, then ,telnet or ,raw is wanted");
        // Two keys that reduce to the same digits overwrite each other, and the later one in file
        // order wins.
        config.phoneBook[digits] = target;
    }
    const std::string path = PlatformIniPath(kNetModemSection);
    config.answerPort = ReadNumberKey(path, "AnswerPort", -1, 65535, config.answerPort);
    const std::string address = ReadIniKeyIn(path, kNetModemSection, "AnswerAddress", 64);
    if (!address.empty()) {
        if (!IsIpAddress(address))
            Unreadable(path, kNetModemSection, "AnswerAddress", address, "an IP address is wanted");
        config.answerAddress = address;
    }
    const std::string mode = ReadIniKeyIn(path, kNetModemSection, "AnswerMode", 16);
    // The comparison ignores case. An empty mode leaves answerTelnet as the struct sets it.
    if (Lower(mode) == "raw") config.answerTelnet = false;
    else if (!mode.empty() && Lower(mode) != "telnet")
        Unreadable(path, kNetModemSection, "AnswerMode", mode, "telnet or raw is wanted");
    // The fallback turns the default from milliseconds into seconds so the range check works in
    // seconds. RingSeconds=6 gives 6000.
    config.ringIntervalMs = ReadNumberKey(path, "RingSeconds", 1, 60, config.ringIntervalMs / 1000) * 1000;
    return config;
}

PortTarget ResolvePortKindFromIni(int port) {
    std::string device;
    const auto table = ReadPortTable();
    if (table.empty()) {
        // Port 1 maps to /dev/ttyS0 and port 4 to /dev/ttyS3.
        if (port >= 1 && port <= 4) device = "/dev/ttyS" + std::to_string(port - 1);
        else if (port == kDefaultNetModemPort) device = "net";
    } else {
        for (const auto& [key, value] : table) {
            int number = 0;
            // The first key matching the port with a non-empty value wins. An empty value is
            // passed over, so a later duplicate key can still supply the device.
            if (ReadInt(key, number) && number == port && !value.empty()) {
                device = value;
                break;
            }
        }
    }
    if (device.empty()) throw Error(ErrorNumber::InvalidPortNumber, "Invalid Port Number");
    PortTarget target;
    // "net" in any case selects the modem, whose device stays empty.
    if (Lower(device) == "net") target.kind = PortTarget::Kind::NetModem;
    else target.device = device;
    return target;
}

PortTarget ResolvePortFromIni(int port) {
    PortTarget target = ResolvePortKindFromIni(port);
    // The modem settings are read only here, so a bad [NetModem] value raises only when a net port
    // resolves. ResolvePortKindFromIni alone never reads them.
    if (target.kind == PortTarget::Kind::NetModem) target.modem = NetModemConfigFromIni();
    return target;
}

}  // namespace zorv
