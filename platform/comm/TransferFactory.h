#pragma once
// The one place a transfer engine is chosen: protocol number (XferProtocol), direction
// and options to a session. The comm control and zorvxfer both start their transfers
// here. A protocol without an engine is refused with an error rather than pretend to
// run one.
#include <memory>
#include <string>
#include <vector>

#include "protocols/core/TransferSession.h"

namespace zorv {

enum class TransferDirection { Receive, Send };

// The one bound on a transfer that gets nowhere. Above the engines' own give-up on a
// silent line with their defaults (10 s x 10 tries, about 110 s with the end's
// handshake), so those keep their own words; and a 1K block at 300 bit/s (about 35 s)
// still gets through on its third try.
constexpr double kDefaultNoProgressLimit = 120.0;

struct TransferRequest {
    int protocol = 5;  // XferProtocol code (core/TransferCodes.h)
    TransferDirection direction = TransferDirection::Receive;
    // Send: the files to send, in order (protocols without batches take the first).
    // Receive: empty, or one name to store the first file under ("" = the name the
    // sender gives, or for protocols that carry no name, a name made up).
    std::vector<std::string> files;
    std::string folder = ".";  // Receive: where files land
    double timeout = 10.0;     // seconds of silence before asking again
    int retries = 10;          // time-outs in a row before giving up
    // Seconds without a new byte committed (received: written to the file; sent:
    // confirmed, or streamed past the furthest point) before the transfer ends with
    // status 9 whatever the other end keeps sending (core/ProgressWatchdog.h).
    double noProgressLimit = kDefaultNoProgressLimit;
    bool escapeControl = false;  // ZMODEM, B Plus: escape every control character
    bool allowResume = true;     // continue a partial file proven equal to the offer
    bool reliableLine = false;   // the line loses nothing: Kermit may stream, long packets
    bool literalNames = false;   // Kermit receive: keep a name in capitals as sent
                                 // (otherwise it is stored in lower case)
};

// Every session made here runs under a ProgressWatchdog with request.noProgressLimit.
// Raises zorv::Error 8012 when the protocol has no engine, 53 when a file to send cannot
// be read.
std::unique_ptr<TransferSession> MakeTransferSession(const TransferRequest& request);

// zorvxfer's protocol names ("zmodem", "xmodem", "xmodem-crc", "xmodem-1k", "ymodem",
// "ymodem-g", "kermit", "bplus") to XferProtocol codes; false for any other name.
bool TransferProtocolByName(const std::string& name, int& protocol);

}  // namespace zorv
