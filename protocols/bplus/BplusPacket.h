#pragma once
// B Plus packets and control sequences on the wire.
//
//   packet    DLE 'B' SEQ TYPE BODY... ETX CHECK
//   ACK       DLE SEQ          (SEQ: '0'..'9', the last packet taken)
//   WACK      DLE ';'          (taken, but wait before sending more)
//   ENQ                        (what did you take last? / start a session)
//   NAK                        (a packet was bad or out of order)
//   DLE '+' '+' DLE '0'        (a terminal's answer to a host's first ENQ: "B Plus here")
//   DLE DLE DLE DLE            (panic abort)
//
// BODY and CHECK are quoted: a byte of the quote set travels as DLE and the byte + 0x40
// (0x00-0x1F) or DLE and (byte & 0x1F) + 0x60 (0x80-0x9F). ETX, ENQ, DLE, DC1, DC3 and NAK
// are always quoted, so a raw one is never data. CHECK covers SEQ, TYPE, the unquoted BODY
// and ETX: the B checksum (one byte) or the XMODEM CRC-16 started at 0xFFFF (two bytes,
// high first).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorv::bplus {

constexpr uint8_t ETX = 0x03;
constexpr uint8_t ENQ = 0x05;
constexpr uint8_t DLE = 0x10;
constexpr uint8_t DC1 = 0x11;
constexpr uint8_t DC3 = 0x13;
constexpr uint8_t NAK = 0x15;

// The longest body we take: 2048 data bytes of the largest block size a peer may ask for,
// plus a 'T' packet's header.
constexpr size_t kMaxBody = 2048 + 16;

enum class Check { Checksum, Crc16 };

uint8_t Checksum(const uint8_t* data, size_t length, uint8_t start = 0);

// Which bytes a sender quotes: a mask of 0x00-0x1F and one of 0x80-0x9F.
class QuoteSet {
public:
    // ETX, ENQ, DLE, DC1, DC3, NAK: the B protocol's own set, always part of any set.
    QuoteSet();
    // From the eight bytes Q1..Q8 of the Transport Parameters (bit 7 of Q1 is 0x00).
    static QuoteSet FromMask(const uint8_t* q8);
    // Every control character, C0 and C1 (what a Transport Parameters packet travels with).
    static QuoteSet All();
    bool Quoted(uint8_t c) const;
    void Add(uint8_t c);
    std::array<uint8_t, 8> Mask() const;
    QuoteSet& operator|=(const QuoteSet& other);
    bool operator==(const QuoteSet& other) const { return low_ == other.low_ && high_ == other.high_; }

private:
    uint32_t low_ = 0;   // bit n: 0x00 + n
    uint32_t high_ = 0;  // bit n: 0x80 + n
};

// The Transport Parameters ('+' packet body): WS WR BS CM DQ TL Q1..Q8 DR UR FI.
struct Params {
    uint8_t windowSend = 0;     // packets sent ahead beyond the first (0: one at a time)
    uint8_t windowReceive = 0;  // packets taken ahead beyond the first
    uint8_t blockSize = 4;      // body size / 128 (0: 512)
    uint8_t checkMethod = 0;    // 0 checksum, 1 CRC-16
    uint8_t quoteLevel = 1;     // the quote set of older peers, when Q1..Q8 are missing
    uint8_t transportLayer = 0;
    std::array<uint8_t, 8> quote{};
    bool hasQuoteSet = false;  // decoded: Q1..Q8 were there
    uint8_t downloadResume = 0;
    uint8_t uploadResume = 0;
    uint8_t fileInfo = 0;
};
std::string EncodeParams(const Params& params);
// Parameters beyond the end of the body count as 0, as the protocol wants.
Params DecodeParams(const std::string& body);

// What both ends use once each has the other's parameters. Each end sends ahead the
// smaller of its own WS and the other's WR, and quotes the union of both sets.
struct Agreement {
    int window = 1;  // packets in flight, at least 1
    size_t blockSize = 512;
    Check check = Check::Checksum;
    QuoteSet quote;
    bool fileInfo = false;
};
// The classic B protocol's settings: one packet at a time, 512 bytes, checksum.
Agreement ClassicB();
Agreement Agree(const Params& ours, const Params& theirs);

// A whole packet as it goes on the line.
std::string EncodePacket(int seq, char type, const std::string& body, Check check, const QuoteSet& quote);

// Splits the incoming stream into packets and control sequences, a byte at a time. A
// packet longer than kMaxBody, a raw ENQ or NAK inside it, or a bad header ends it as
// bad; buffers never grow past kMaxBody.
class Reader {
public:
    enum class Event { None, Packet, BadPacket, Ack, Wack, Enq, Nak, Plus, Panic };

    // The check a packet of this type is verified with ('+' packets always use the checksum).
    void SetCheck(Check check) { check_ = check; }
    Event Put(uint8_t c);

    // After Packet: the packet; after Ack: Seq().
    int Seq() const { return seq_; }
    char Type() const { return type_; }
    const std::string& Body() const { return body_; }

private:
    enum class State { Idle, Dle, Seq, Type, Body, BodyDle, Check, CheckDle };
    Event control(uint8_t c);
    Event finish();
    Event bad(uint8_t c);
    Event panicStart();

    Check check_ = Check::Checksum;
    State state_ = State::Idle;
    int dleRun_ = 0;
    int seq_ = 0;
    char type_ = 0;
    std::string body_;
    uint8_t checkBytes_[2] = {0, 0};
    size_t checkHave_ = 0;
};

}  // namespace zorv::bplus
