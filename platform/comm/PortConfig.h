#pragma once
// Where a port number leads, from the shared lines.INI (or from the program's own INI
// file where that still holds the section; PlatformIni.h):
//
//   [Ports]          port number = a serial device, or "net" for the network modem
//   1=/dev/ttyUSB0
//   2=net
//
//   [PhoneBook]      dialled digits = host:port, then ",telnet" (the default) or ",raw"
//   5559678=127.0.0.1:2323,telnet
//
//   [NetModem]       how the network modem takes calls
//   AnswerPort=6400          TCP port while S0 > 0; -1 never answers
//   AnswerAddress=127.0.0.1  an IP address; 0.0.0.0 takes calls from other machines
//   AnswerMode=telnet        or raw
//   RingSeconds=6            time between two RINGs
//
// (The notes above are not INI syntax: the reader keeps everything after "=" as the
// value, so a comment belongs on a line of its own.)
//
// Without any [Ports] entry the table is 1-4 = /dev/ttyS0-3 and 9 = net. The phone book
// always knows 5559678 (127.0.0.1:2323 over telnet, the demo BBS) unless an entry for
// those digits says otherwise.
#include <string>
#include <utility>
#include <vector>

#include "platform/comm/NetModemConfig.h"

namespace zorv {

struct PortTarget {
    enum class Kind { Serial, NetModem };
    Kind kind = Kind::Serial;
    std::string device;    // Serial
    NetModemConfig modem;  // NetModem
};

constexpr const char* kPortsSection = "Ports";
constexpr const char* kPhoneBookSection = "PhoneBook";
constexpr const char* kNetModemSection = "NetModem";
constexpr int kDefaultNetModemPort = 9;
constexpr int kHighestPortNumber = 255;

// The [Ports] entries as written, in file order; empty when there is no table.
std::vector<std::pair<std::string, std::string>> ReadPortTable();

// The port numbers of the table, lowest first (the built-in ones when there is no
// table); each one's target is ResolvePortKindFromIni's to tell.
std::vector<int> PortTableNumbers();

// Raises zorv::Error 8002 (InvalidPortNumber) for a port the table does not hold, and
// for the network modem 380 when one of its settings cannot be read.
PortTarget ResolvePortFromIni(int port);

// Where a port leads, without reading the network modem's settings (for lists and
// dialogs that only name it); raises 8002 like ResolvePortFromIni.
PortTarget ResolvePortKindFromIni(int port);

// The network modem's settings (phone book and [NetModem]). A phone-book
// entry or a [NetModem] value that is there but cannot be read raises zorv::Error 380
// with a description naming the key; nothing falls back to a default in its place.
NetModemConfig NetModemConfigFromIni();

}  // namespace zorv
