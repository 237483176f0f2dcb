#pragma once
// The parameters both ends announce in the Send-Init packet and its acknowledgement,
// and what they agree on.
//
// Fields, each a tochar number unless said: MAXL, TIME, NPAD, PADC (ctl), EOL, QCTL
// (literal), QBIN (literal: 'Y' will do it if asked, 'N' won't, a prefix character
// asks for it), CHKT ('1' '2' '3'), REPT (literal), CAPAS (bits: 2 long packets,
// 4 sliding windows, 8 attribute packets, 1 another CAPAS byte follows), WINDO (window
// size, 1-31), MAXLX1, MAXLX2 (longest long packet), CHKPNT and CHKINT (checkpoints,
// unused: '0' and "___"), WHATAMI (bits: 32 the field is valid, 16 "my line is clear",
// 8 "I can stream", 2 binary file mode). A missing field takes its default.
//
// Both ends stream (data packets go unacknowledged) when both say they can: an end says
// so only when it was told its line is reliable, as streaming ends at the first damaged
// packet. Windows are the smaller of the two offers, when both offer them.
#include "protocols/kermit/KermitPacket.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorv::kermit {

constexpr int kCapaLongPackets = 2;
constexpr int kCapaWindows = 4;
constexpr int kCapaAttributes = 8;
constexpr int kWhatValid = 32;
constexpr int kWhatClear = 16;
constexpr int kWhatStream = 8;
constexpr int kWhatBinary = 2;
constexpr int kMaxWindow = 31;

struct Params {
    int maxLength = 80;  // longest ordinary packet (LEN) this end takes
    int timeout = 5;     // seconds the other end should wait for us
    int padCount = 0;
    uint8_t padChar = 0;
    uint8_t eol = '\r';
    uint8_t qctl = '#';
    uint8_t qbin = ' ';  // as announced
    int checkType = 1;
    uint8_t rept = ' ';  // as announced
    int capabilities = 0;
    int window = 1;
    size_t maxLongLength = 500;  // longest long packet this end takes, when it takes them
    int whatAmI = 0;             // WHATAMI bits, 0: not given
};

std::string EncodeParams(const Params& params);
Params DecodeParams(const std::string& field);

// What one end may use after the exchange.
struct Agreement {
    int checkType = 1;
    Prefixing sending;    // our data: our control prefix, the shared 8th-bit and repeat
    Prefixing receiving;  // their data: their control prefix
    Framing framing;      // what they asked around our packets
    bool longPackets = false;
    bool attributes = false;
    size_t maxSendLength = 80;  // longest packet we may send (LEN, or DATA + CHECK when long)
    int window = 1;             // packets that may be unacknowledged at once
    bool streaming = false;     // data packets go unacknowledged
    bool clearLine = false;     // an end said its line is clear: controls may travel unprefixed
};

Agreement Agree(const Params& ours, const Params& theirs);

// An attribute packet: attributes one after another, each its tag, tochar(length) and
// the value. Ours carry the type ('"' "B8": binary), the length in bytes ('1'), the date
// ('#' "yyyymmdd hh:mm:ss", local time) and, between our own ends, a partial file's
// proof: 'z' "1" says the sender can prove what a partial copy holds; a receiver holding
// one answers with the standard recovery answer ("1" and the length it has), the sender
// then sends 'y' "<length> <CRC-32 in hex>" of its own first bytes, and the receiver
// answers with the length it continues from: what it has when the CRC matched, else 0.
// Other Kermits ignore attributes they do not know, so they never see a recovery offer.
struct FileAttributes {
    int64_t size = -1;         // -1: not given
    int64_t modified = 0;      // seconds since 1970, 0: not given
    bool text = false;         // the sender calls it text: its length changes on the way
    bool canProve = false;     // 'z'
    int64_t proofLength = -1;  // 'y': the length the CRC covers, -1: no proof
    uint32_t proofCrc = 0;
};
std::string EncodeAttributes(const FileAttributes& attributes);
FileAttributes DecodeAttributes(const std::string& field);
// The answer to an attribute packet that continues a file at `length`, and reading it
// back (false: an answer of another kind).
std::string RecoveryAnswer(int64_t length);
bool ReadRecoveryAnswer(const std::string& answer, int64_t& length);

}  // namespace zorv::kermit
