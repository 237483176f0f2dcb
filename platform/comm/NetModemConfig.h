#pragma once
// What the network modem needs to know besides its AT commands: where phone numbers
// lead and where it takes calls.
#include <map>
#include <string>

namespace zorv {

struct NetTarget {
    std::string host;
    int port = 23;
    bool telnet = true;  // false: plain TCP, for hosts that are not telnet servers
};

struct NetModemConfig {
    // Dialled digits (punctuation removed) to the host they reach.
    std::map<std::string, NetTarget> phoneBook;
    // TCP port taken for incoming calls while S0 > 0; -1 never answers, 0 takes any
    // free port (NetModem::AnswerPort tells which).
    int answerPort = 6400;
    // Calls are taken on this address only; one that is not an IP address takes none.
    std::string answerAddress = "127.0.0.1";
    bool answerTelnet = true;
    // Time between two RING reports of one incoming call.
    int ringIntervalMs = 6000;
};

// "host", "host:port", "[v6addr]:port", each optionally followed by ",telnet" or ",raw".
// False for anything else (blanks, control characters, a port outside 1..65535).
bool ParseNetTarget(const std::string& text, NetTarget& target);

// The digits of a dialled number: "555-9678" and "(555) 96 78" both give "5559678".
std::string DialDigits(const std::string& number);

// True for a dial string made only of digits and dialling punctuation: a phone number,
// looked up in the phone book; anything else names a host.
bool IsPhoneNumber(const std::string& dialled);

// Where a dial string leads: a phone number through the phone book, anything else as
// "host[:port]". False when it leads nowhere (no such entry, or not a host).
bool FindNetTarget(const NetModemConfig& config, const std::string& dialled, NetTarget& target);

// Why a dial string leads nowhere, for the user: "no phone-book entry for 5553000".
std::string WhyUnreachable(const std::string& dialled);

// A numeric IPv4 or IPv6 address ("127.0.0.1", "::1"); names and anything else are not.
bool IsIpAddress(const std::string& text);

}  // namespace zorv
