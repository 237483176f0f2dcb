// B Plus packets on the wire, byte for byte against the protocol description's own
// sample and sequences worked out by hand from its rules.
#include "protocols/bplus/BplusPacket.h"
#include "tests/protocols/bplus/WireText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zorv::bplus {
namespace {

using namespace std::string_literals;

using test::Hex;

struct Decoded {
    std::vector<Reader::Event> events;
    std::vector<std::string> bodies;
    std::vector<int> seqs;
};

Decoded Read(const std::string& wire, Check check) {
    Reader reader;
    reader.SetCheck(check);
    Decoded d;
    for (unsigned char c : wire) {
        const Reader::Event e = reader.Put(c);
        if (e == Reader::Event::None) continue;
        d.events.push_back(e);
        d.seqs.push_back(reader.Seq());
        d.bodies.push_back(e == Reader::Event::Packet ? std::string(1, reader.Type()) + reader.Body() : "");
    }
    return d;
}

TEST(BplusPacket, TheDescriptionsSamplePacketByteForByte) {
    // DLE B 7 T D A S . C ETX and the check: 0x2A by checksum, 0x57 0xFF by CRC.
    const std::string checksum = "\x10\x42\x37\x54\x44\x41\x53\x2e\x43\x03\x2a"s;
    const std::string crc = "\x10\x42\x37\x54\x44\x41\x53\x2e\x43\x03\x57\xff"s;
    EXPECT_EQ(Hex(EncodePacket(7, 'T', "DAS.C", Check::Checksum, QuoteSet())), Hex(checksum));
    EXPECT_EQ(Hex(EncodePacket(7, 'T', "DAS.C", Check::Crc16, QuoteSet())), Hex(crc));
    for (auto [wire, check] : {std::pair{checksum, Check::Checksum}, std::pair{crc, Check::Crc16}}) {
        const Decoded d = Read(wire, check);
        ASSERT_EQ(d.events, std::vector{Reader::Event::Packet});
        EXPECT_EQ(d.seqs[0], 7);
        EXPECT_EQ(d.bodies[0], "TDAS.C");
        // Read with the other check, it is a bad packet, never a good one.
        const Decoded other = Read(wire, check == Check::Crc16 ? Check::Checksum : Check::Crc16);
        EXPECT_NE(other.events, std::vector{Reader::Event::Packet});
    }
}

TEST(BplusPacket, QuotingFollowsTheSetAndCoversTheCheckValue) {
    QuoteSet withC1;
    withC1.Add(0x93);
    struct Case {
        const char* what;
        int seq;
        char type;
        std::string body;
        Check check;
        QuoteSet quote;
        std::string wire;
    } cases[] = {
        // ETX, DLE and DC3 always travel as DLE + 0x40; other controls only when asked.
        {"default set", 5, 'N', "Hello\x03\x10\x13World"s, Check::Crc16, QuoteSet(),
         "\x10\x42\x35\x4e\x48\x65\x6c\x6c\x6f\x10\x43\x10\x50\x10\x53\x57\x6f\x72\x6c\x64\x03\x23\x58"s},
        {"a control outside the set goes as it is", 1, 'N', "\x01\x00\x93"s, Check::Checksum, QuoteSet(),
         "\x10\x42\x31\x4e\x01\x00\x93\x03"s +
             std::string(1, static_cast<char>(Checksum(reinterpret_cast<const uint8_t*>("1N\x01\x00\x93\x03"), 6)))},
        // 0x80-0x9F go as DLE and (byte & 0x1F) + 0x60: 0x93 is DLE s.
        {"C1 byte in the set", 1, 'N', "\x93"s, Check::Checksum, withC1,
         "\x10\x42\x31\x4e\x10\x73\x03"s +
             std::string(1, static_cast<char>(Checksum(reinterpret_cast<const uint8_t*>("1N\x93\x03"), 4)))},
        // The checksum of "1NAA" ETX is 0x10 itself: it goes quoted, as DLE P.
        {"quoted checksum", 1, 'N', "AA", Check::Checksum, QuoteSet(), "\x10\x42\x31\x4e\x41\x41\x03\x10\x50"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wire = EncodePacket(c.seq, c.type, c.body, c.check, c.quote);
        EXPECT_EQ(Hex(wire), Hex(c.wire));
        const Decoded d = Read(wire, c.check);
        ASSERT_EQ(d.events, std::vector{Reader::Event::Packet});
        EXPECT_EQ(d.bodies[0], std::string(1, c.type) + c.body);
    }
}

TEST(BplusPacket, ControlSequencesBetweenPackets) {
    using E = Reader::Event;
    struct Case {
        const char* what;
        std::string wire;
        std::vector<E> events;
    } cases[] = {
        {"ACKs, WACK, ENQ, NAK", "\x10\x30\x10\x39\x10;\x05\x15"s, {E::Ack, E::Ack, E::Wack, E::Enq, E::Nak}},
        {"a terminal's answer to ENQ", "\x10++\x10\x30"s, {E::Plus, E::Ack}},
        {"panic abort", "\x10\x10\x10\x10"s, {E::Panic}},
        {"panic abort inside a packet", "\x10\x42\x31NAB\x10\x10\x10\x10"s, {E::BadPacket, E::Panic}},
        {"ENQ breaks a packet off and counts", "\x10\x42\x31NAB\x05"s, {E::Enq}},
        {"bad sequence character", "\x10\x42XN"s, {E::BadPacket}},
        {"a quote no sender makes", "\x10\x42\x31N\x10\x21"s, {E::BadPacket}},
        {"plain text is nothing", "Welcome to the board\r\n"s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.wire, Check::Crc16).events, c.events);
    }
}

TEST(BplusPacket, AnyInputStaysBoundedAndBreaksNothing) {
    std::mt19937 random(5);
    // Long runs of data bytes, DLE pairs, ETX and check bytes in every order.
    const std::string alphabet = "\x10\x42\x03\x05\x15\x31NT+\x40\x60\x7f\xff\x00"s;
    Reader reader;
    reader.SetCheck(Check::Crc16);
    for (int i = 0; i < 2000000; ++i) {
        const uint8_t c = (i % 3) ? static_cast<uint8_t>(random()) : alphabet[random() % alphabet.size()];
        if (reader.Put(c) == Reader::Event::Packet) {
            EXPECT_LE(reader.Body().size(), kMaxBody);
        }
    }
    // A packet longer than any block ends as bad, not as a longer buffer.
    Reader big;
    std::string wire = "\x10\x42\x31N"s + std::string(kMaxBody + 10, 'x');
    std::vector<Reader::Event> events;
    for (unsigned char c : wire)
        if (auto e = big.Put(c); e != Reader::Event::None) events.push_back(e);
    EXPECT_EQ(events, std::vector{Reader::Event::BadPacket});
}

TEST(BplusParams, EncodedInTheDescribedOrderAndReadWithDefaults) {
    Params p;
    p.windowSend = 1;
    p.windowReceive = 2;
    p.blockSize = 8;
    p.checkMethod = 1;
    p.quote = QuoteSet().Mask();
    p.fileInfo = 1;
    EXPECT_EQ(Hex(EncodeParams(p)), Hex("\x01\x02\x08\x01\x01\x00\x14\x00\xd4\x00\x00\x00\x00\x00\x00\x00\x01"s));
    // The B protocol's own set is Q1..Q4 = 14 00 D4 00: ETX ENQ / DLE DC1 DC3 NAK.
    EXPECT_EQ(QuoteSet::FromMask(p.quote.data()), QuoteSet());

    // Parameters the other end leaves out count as 0.
    const Params shortOne = DecodeParams("\x01\x01"s);
    EXPECT_EQ(shortOne.blockSize, 0);
    EXPECT_FALSE(shortOne.hasQuoteSet);
    EXPECT_EQ(shortOne.fileInfo, 0);
}

TEST(BplusParams, AgreementTakesTheSmallerCrossedAndTheUnionOfQuotes) {
    Params host;
    host.windowSend = 1;
    host.windowReceive = 1;
    host.blockSize = 8;
    host.checkMethod = 1;
    host.quote = QuoteSet().Mask();
    host.hasQuoteSet = true;
    host.fileInfo = 1;
    Params terminal = host;
    terminal.windowSend = 0;
    terminal.blockSize = 4;
    QuoteSet extra;
    extra.Add(0x01);
    extra.Add(0x81);
    terminal.quote = extra.Mask();

    const Agreement atHost = Agree(host, terminal);
    const Agreement atTerminal = Agree(terminal, host);
    // Own WS against the other's WR: the host sends one ahead, the terminal none.
    EXPECT_EQ(atHost.window, 2);
    EXPECT_EQ(atTerminal.window, 1);
    EXPECT_EQ(atHost.blockSize, 512u);
    EXPECT_EQ(atHost.check, Check::Crc16);
    EXPECT_TRUE(atHost.fileInfo);
    EXPECT_EQ(atHost.quote, extra);
    EXPECT_EQ(atTerminal.quote, extra);
    EXPECT_TRUE(atHost.quote.Quoted(0x81));

    struct Case {
        const char* what;
        std::string theirs;
        size_t block;
        Check check;
        bool quotesNul;
    } cases[] = {
        // A '+' packet without DQ asks for quoting level 0, which quotes NUL.
        {"an empty '+' packet: 512, checksum, level 0", "", 512, Check::Checksum, true},
        {"block size 0 is 512", "\x00\x00\x00\x01\x01"s, 512, Check::Crc16, false},
        {"the smaller block size of the two", "\x00\x00\x40\x01\x01"s, 1024, Check::Crc16, false},
        {"quoting level 3 without Q1..Q8: every control", "\x00\x00\x08\x00\x03"s, 1024, Check::Checksum, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Agreement a = Agree(host, DecodeParams(c.theirs));
        EXPECT_EQ(a.window, 1);
        EXPECT_EQ(a.blockSize, c.block);
        EXPECT_EQ(a.check, c.check);
        EXPECT_EQ(a.quote.Quoted(0x00), c.quotesNul);
    }
}

}  // namespace
}  // namespace zorv::bplus
