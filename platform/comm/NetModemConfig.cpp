/*
 * Turns a dial string into a network target. A string made only of digits and dialling punctuation
 * is looked up in the phone book by its digits alone. Any other string is parsed as "host",
 * "host:port" or "[address]:port". FindNetTarget joins IsPhoneNumber, DialDigits and
 * ParseNetTarget. WhyUnreachable gives the matching message when that lookup fails, and
 * IsIpAddress checks numeric addresses with inet_pton.
 */
#include "platform/comm/NetModemConfig.h"

#include <arpa/inet.h>

#include <cctype>

namespace zorv {

namespace {

bool HostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Works on a local NetTarget and copies it into target only on success, so a rejected text leaves
// target untouched; port 23 and telnet stay unless the text changes them.
bool ParseNetTarget(const std::string& text, NetTarget& target) {
    NetTarget t;
    std::string address = text;
    // The kind is everything after the first comma, matched without regard to case: "h:80,RAW"
    // gives plain TCP, while "h,raw,x" or "h," fail.
    const size_t comma = text.find(',');
    if (comma != std::string::npos) {
        const std::string kind = Lower(text.substr(comma + 1));
        if (kind == "raw") t.telnet = false;
        else if (kind != "telnet") return false;
        address = text.substr(0, comma);
    }
    std::string portText;
    // Bracketed form: "[::1]:2323" gives host "::1" and port 2323, "[::1]" keeps port 23, and
    // "[::1]:" with no digits fails.
    if (!address.empty() && address[0] == '[') {
        const size_t close = address.find(']');
        if (close == std::string::npos) return false;
        t.host = address.substr(1, close - 1);
        for (char c : t.host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        const std::string rest = address.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            portText = rest.substr(1);
            if (portText.empty()) return false;
        }
    } else {
        // Splits at the first colon, so an unbracketed "::1" leaves ":1" as port text, which fails
        // the digit check.
        const size_t colon = address.find(':');
        t.host = address.substr(0, colon);
        if (colon != std::string::npos) {
            portText = address.substr(colon + 1);
            if (portText.empty()) return false;
        }
        for (char c : t.host)
            if (!HostChar(c)) return false;
    }
    if (t.host.empty() || t.host.size() > 253) return false;
    if (!portText.empty()) {
        // Five digits at most keeps stoi well inside int before the 1..65535 check; "0" and
        // "99999" both fail that check.
        if (portText.size() > 5) return false;
        for (char c : portText)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        t.port = std::stoi(portText);
        if (t.port < 1 || t.port > 65535) return false;
    }
    target = t;
    return true;
}

std::string DialDigits(const std::string& number) {
    std::string digits;
    for (char c : number)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    return digits;
}

bool IsPhoneNumber(const std::string& dialled) {
    // A comma counts as dialling punctuation, so "555,1234" is a phone number and never reaches
    // the host parser.
    for (char c : dialled)
        if (!std::isdigit(static_cast<unsigned char>(c)) && std::string("*#-() ,Ww@!").find(c) == std::string::npos)
            return false;
    return true;
}

bool FindNetTarget(const NetModemConfig& config, const std::string& dialled, NetTarget& target) {
    if (IsPhoneNumber(dialled)) {
        const auto entry = config.phoneBook.find(DialDigits(dialled));
        if (entry == config.phoneBook.end()) return false;
        target = entry->second;
        return true;
    }
    // A host string containing a comma is refused here, so only a phone-book entry's NetTarget can
    // select raw TCP.
    return dialled.find(',') == std::string::npos && ParseNetTarget(dialled, target);
}

std::string WhyUnreachable(const std::string& dialled) {
    if (IsPhoneNumber(dialled)) return "no phone-book entry for " + DialDigits(dialled);
    return "\"" + dialled + "\" is neither a phone-book number nor a host";
}

bool IsIpAddress(const std::string& text) {
    // The 16-byte buffer holds either an IPv4 or an IPv6 result. inet_pton returns 1 only for a
    // complete numeric address, so "localhost" fails.
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

}  // namespace zorv
