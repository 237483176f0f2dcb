#pragma once
// Talking to a Hayes-style modem: the mapping between response lines and modem result
// codes, and SENDMODEMCMD, which sends one command and reads lines until the modem gives
// a recognised answer. Commands are stored in caret notation (modem/LineText.h).
#include <cstdint>
#include <string>

#include "modem/CommControl.h"
#include "modem/LineText.h"

namespace zorv {

// A classified modem response. Travels in output arguments, apart from LastResult.
using ModemResult = int16_t;

enum : ModemResult {
    MR_NONE = 0,
    MR_OK = -1000,
    MR_CARRIER = -1001,
    MR_CONNECT = -1002,  // the profile's Connect text
    MR_RING = -1003,
    MR_NO_CARRIER = -1004,
    MR_ERROR = -1005,
    MR_NO_DIALTONE = -1006,
    MR_BUSY = -1007,  // the profile's Busy text
    MR_NO_ANSWER = -1008,
    MR_TIMEOUT = -1009,
};

// The control's Connect and Busy texts, cleaned; "CONNECT" and "BUSY" when empty.
std::string ConnectText(CommControl& comm);
std::string BusyText(CommControl& comm);

// Classifies a response line (see MR_ above; 0 when nothing is recognised). Keywords
// are looked for anywhere in the line, case-sensitive, in the order OK, Connect text,
// RING, NO CARRIER, ERROR, NO DIALTONE, Busy text, NO ANSWER, TIMEOUT, CARRIER.
ModemResult STR2RESULT(CommControl& comm, const std::string& response);
// The response text of a modem result; empty for any other value.
std::string RESULT2STR(CommControl& comm, int result);

// `text` (a dial's result, or what a program says of it) with the reason the line gave
// for the failed dial beside it, when it gave one (CommControl::LastCallFailure):
// "BUSY (connection refused by 127.0.0.1:1)".
std::string WithCallFailure(const std::string& text, const std::string& reason);

// What to tell the user of a command the modem did not answer with OK: the answer it
// gave, by name ("NO CARRIER"), since LastResult then holds 800, whose message would
// read as success; without an answer, the message of LastResult ("Timeout Error").
std::string CommandFailureText(CommControl& comm, ModemResult result);

// Sends `command` (changed in place to the text actually sent: the profile's Attention
// text in front unless the command starts with it, CR at the end) and reads response
// lines until one is recognised. Each line may take `timeout` seconds.
// LastResult: 800 with the response in `result` (also for ERROR or NO CARRIER: look at
// `result`), 801 empty command, -106 no recognised response, -102 cancelled,
// -104 / -105 port closed / control unusable (also when that happens during the wait).
void SENDMODEMCMD(CommControl& comm, std::string& command, int attempts, int timeout, ModemResult& result);

}  // namespace zorv
