// Frames, check values and escaping, at the level of bytes on the line.
#include "protocols/core/Crc.h"
#include "protocols/zmodem/ZmodemFrames.h"
#include "tests/protocols/kit/TransferTestKit.h"

#include <gtest/gtest.h>

namespace zorv::zmodem {
namespace kit = transfertest;
namespace {

using kit::Bytes;

struct Decoded {
    std::vector<Header> headers;
    std::vector<Bytes> subpackets;
    std::vector<uint8_t> ends;
    int badHeaders = 0;
    int badSubpackets = 0;
    int cancels = 0;
};

// Feeds `line` in chunks of `chunk` bytes (0: in one piece); switches to data after a
// header of a type that carries subpackets, as the sessions do.
Decoded Decode(const ByteQueue& line, size_t chunk, size_t maxSubpacket = 16384) {
    Decoded d;
    FrameDecoder decoder(maxSubpacket);
    const uint8_t* p = line.Front();
    size_t left = line.Size();
    while (left > 0) {
        size_t piece = chunk == 0 ? left : std::min(chunk, left);
        size_t offset = 0;
        while (offset < piece) {
            size_t used = 0;
            auto e = decoder.Feed(p + offset, piece - offset, used);
            offset += used;
            switch (e) {
            case FrameDecoder::Event::Header:
                d.headers.push_back(decoder.LastHeader());
                if (decoder.LastHeader().type == ZDATA || decoder.LastHeader().type == ZFILE) decoder.ExpectData();
                break;
            case FrameDecoder::Event::Subpacket:
                d.subpackets.emplace_back(reinterpret_cast<const char*>(decoder.Data()), decoder.DataLength());
                d.ends.push_back(decoder.FrameEnd());
                break;
            case FrameDecoder::Event::BadHeader: ++d.badHeaders; break;
            case FrameDecoder::Event::BadSubpacket: ++d.badSubpackets; break;
            case FrameDecoder::Event::Cancel: ++d.cancels; break;
            case FrameDecoder::Event::None: break;
            }
        }
        p += piece;
        left -= piece;
    }
    return d;
}

// The definitions, one bit at a time: what the table and library forms must agree with.
uint16_t BitwiseCrc16(uint16_t crc, const uint8_t* p, size_t n) {
    while (n--) {
        crc ^= static_cast<uint16_t>(*p++ << 8);
        for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}
uint32_t BitwiseCrc32(uint32_t crc, const uint8_t* p, size_t n) {
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

TEST(ZmodemCrc, KnownCheckValues) {
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc16(text, 9), 0x31C3);
    EXPECT_EQ(Crc32(text, 9), 0xCBF43926u);
}

// Every length up to a few folding steps and some subpacket sizes, at odd alignments,
// from a non-trivial running value and split in two: the multi-byte steps and their
// tails agree with the bit-by-bit definition.
TEST(ZmodemCrc, AgreesWithTheDefinitionForEveryLengthAndSplit) {
    Bytes data = kit::RandomBytes(9000, 3);
    auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    std::vector<size_t> lengths;
    for (size_t len = 0; len <= 300; ++len) lengths.push_back(len);
    for (size_t len : {511, 512, 1023, 1024, 1025, 4096, 8191, 8192, 8993}) lengths.push_back(len);
    for (size_t len : lengths) {
        for (size_t align : {0, 3}) {
            const uint8_t* p = bytes + align;
            const size_t split = len / 3;
            EXPECT_EQ(Crc16Update(0x1D0F, p, len), BitwiseCrc16(0x1D0F, p, len)) << len << "+" << align;
            EXPECT_EQ(Crc16Update(Crc16Update(0, p, split), p + split, len - split), BitwiseCrc16(0, p, len)) << len;
            EXPECT_EQ(Crc32Update(0x12345678u, p, len), BitwiseCrc32(0x12345678u, p, len)) << len << "+" << align;
            EXPECT_EQ(Crc32Update(Crc32Update(0xFFFFFFFFu, p, split), p + split, len - split),
                      BitwiseCrc32(0xFFFFFFFFu, p, len))
                << len;
        }
    }
}

// Every header format carries every awkward value through, with and without escaping
// of control characters, in one piece and byte by byte.
TEST(ZmodemFrames, HeadersRoundTrip) {
    const uint32_t positions[] = {0, 1, 0x18181818u, 0x11131191u, 0x0D400DC0u, 0xFFFFFFFFu, 0x7F7FFFFFu, 123456789};
    for (bool escapeAll : {false, true}) {
        for (auto format : {HeaderFormat::Hex, HeaderFormat::Bin16, HeaderFormat::Bin32}) {
            FrameEncoder enc;
            enc.SetEscapeControl(escapeAll);
            ByteQueue line;
            for (uint32_t p : positions) {
                Header h = Header::WithPosition(ZRPOS, p);
                if (format == HeaderFormat::Hex) enc.HexHeader(line, h);
                else enc.BinaryHeader(line, h, format == HeaderFormat::Bin32);
            }
            for (size_t chunk : {size_t(0), size_t(1), size_t(7)}) {
                Decoded d = Decode(line, chunk);
                ASSERT_EQ(d.headers.size(), std::size(positions)) << int(format) << " chunk " << chunk;
                for (size_t i = 0; i < d.headers.size(); ++i) {
                    EXPECT_EQ(d.headers[i].type, ZRPOS);
                    EXPECT_EQ(d.headers[i].Position(), positions[i]);
                    EXPECT_EQ(d.headers[i].format, format);
                }
                EXPECT_EQ(d.badHeaders + d.badSubpackets + d.cancels, 0);
            }
        }
    }
}

TEST(ZmodemFrames, SubpacketsCarryEveryByteValue) {
    // Starting with line ends: the line ends that follow a hex header are not data, but
    // those at the start of a subpacket after a binary header are.
    Bytes all = "\r\n" + kit::EveryByteValue(3) + "@\r@\x8d\xc0\r";
    for (bool escapeAll : {false, true}) {
        for (bool crc32 : {false, true}) {
            FrameEncoder enc;
            enc.SetEscapeControl(escapeAll);
            ByteQueue line;
            enc.HexHeader(line, Header::WithPosition(ZCRC, 0x12345678));
            const size_t hexLength = line.Size();
            enc.BinaryHeader(line, Header::WithPosition(ZDATA, 0), crc32);
            const uint8_t ends[] = {ZCRCG, ZCRCQ, ZCRCW};
            for (uint8_t end : ends)
                enc.Subpacket(line, reinterpret_cast<const uint8_t*>(all.data()), all.size(), end, crc32);
            // Nothing a line or a terminal may act on travels unescaped.
            Bytes raw(reinterpret_cast<const char*>(line.Front()), line.Size());
            for (size_t i = hexLength; i < raw.size(); ++i) {
                auto c = static_cast<uint8_t>(raw[i]);
                if (c == XON && i + 1 == raw.size()) continue;  // the XON after ZCRCW
                EXPECT_TRUE(c != 0x10 && c != 0x90 && (c & 0x7F) != XON && (c & 0x7F) != XOFF) << i;
                if (escapeAll && c != ZDLE) {
                    EXPECT_NE(c & 0x60, 0) << "control byte at " << i;
                }
                if (i > 0 && (c & 0x7F) == '\r') {
                    EXPECT_NE(raw[i - 1] & 0x7F, '@') << i;
                }
            }
            for (size_t chunk : {size_t(0), size_t(1), size_t(5)}) {
                Decoded d = Decode(line, chunk);
                ASSERT_EQ(d.subpackets.size(), 3u);
                for (size_t i = 0; i < 3; ++i) {
                    EXPECT_EQ(d.subpackets[i], all);
                    EXPECT_EQ(d.ends[i], ends[i]);
                }
            }
        }
    }
}

// Random data (an escape every twenty-odd bytes) in full-size subpackets, cut into pieces
// that split runs, escapes and check values at every kind of place. "@ CR" pairs sit at
// every offset, so one straddles each boundary the encoder's scan may step over.
TEST(ZmodemFrames, RandomSubpacketsSurviveAnySplit) {
    Bytes data = kit::RandomBytes(8192 * 3, 17);
    for (size_t at = 100; at < 100 + 64 * 33; at += 33) {
        data[at] = (at & 1) ? '@' : '\xc0';
        data[at + 1] = (at & 2) ? '\r' : '\x8d';
    }
    for (bool escapeAll : {false, true}) {
        FrameEncoder enc;
        enc.SetEscapeControl(escapeAll);
        ByteQueue line;
        enc.BinaryHeader(line, Header::WithPosition(ZDATA, 0), true);
        for (size_t at = 0; at < data.size(); at += 8192)
            enc.Subpacket(line, reinterpret_cast<const uint8_t*>(data.data()) + at, 8192, ZCRCG, true);
        const Bytes raw(reinterpret_cast<const char*>(line.Front()), line.Size());
        for (size_t i = 1; i < raw.size(); ++i) {
            if ((raw[i] & 0x7F) == '\r') {
                EXPECT_NE(raw[i - 1] & 0x7F, '@') << i;
            }
        }
        for (size_t chunk : {size_t(0), size_t(2), size_t(15), size_t(16), size_t(17), size_t(4095)}) {
            Decoded d = Decode(line, chunk);
            ASSERT_EQ(d.subpackets.size(), 3u) << chunk;
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(d.subpackets[i], data.substr(i * 8192, 8192)) << chunk;
            }
        }
    }
}

// The decoder's limit holds to the byte, whether the last byte comes in a run or escaped.
TEST(ZmodemFrames, SubpacketLimitHoldsToTheByte) {
    struct Case {
        size_t plain;
        bool escapedLast;
        bool delivered;
    } cases[] = {{64, false, true}, {65, false, false}, {63, true, true}, {64, true, false}, {200, false, false}};
    for (const auto& c : cases) {
        Bytes data(c.plain, 'a');
        if (c.escapedLast) data.push_back('\x18');
        FrameEncoder enc;
        ByteQueue line;
        enc.BinaryHeader(line, Header::WithPosition(ZDATA, 0), true);
        enc.Subpacket(line, reinterpret_cast<const uint8_t*>(data.data()), data.size(), ZCRCE, true);
        for (size_t chunk : {size_t(0), size_t(1), size_t(7)}) {
            Decoded d = Decode(line, chunk, 64);
            EXPECT_EQ(d.subpackets.size(), c.delivered ? 1u : 0u) << c.plain << " " << c.escapedLast << " " << chunk;
            EXPECT_EQ(d.badSubpackets, c.delivered ? 0 : 1) << c.plain << " " << c.escapedLast << " " << chunk;
            if (c.delivered && !d.subpackets.empty()) {
                EXPECT_EQ(d.subpackets[0], data);
            }
        }
    }
}

// A damaged subpacket is reported as bad, never delivered with wrong contents.
TEST(ZmodemFrames, DamageIsNeverDelivered) {
    Bytes data = kit::RandomBytes(1024, 11);
    for (bool crc32 : {false, true}) {
        FrameEncoder enc;
        ByteQueue clean;
        enc.BinaryHeader(clean, Header::WithPosition(ZDATA, 0), crc32);
        size_t headerEnd = clean.Size();
        enc.Subpacket(clean, reinterpret_cast<const uint8_t*>(data.data()), data.size(), ZCRCE, crc32);
        for (size_t at = headerEnd; at < clean.Size(); at += 37) {
            for (uint8_t bit : {uint8_t(0x01), uint8_t(0x20), uint8_t(0x80)}) {
                ByteQueue bad;
                Bytes copy(reinterpret_cast<const char*>(clean.Front()), clean.Size());
                copy[at] = static_cast<char>(copy[at] ^ bit);
                bad.Append(copy);
                Decoded d = Decode(bad, 0);
                for (const auto& s : d.subpackets) EXPECT_EQ(s, data) << "byte " << at << " bit " << int(bit);
            }
        }
    }
}

TEST(ZmodemFrames, CancelAndStartDetection) {
    ByteQueue line;
    line.Append(std::string("junk\x18\x18\x18\x18", 8));
    EXPECT_EQ(Decode(line, 1).cancels, 0);
    line.Push(ZDLE);
    EXPECT_EQ(Decode(line, 1).cancels, 1);

    struct Case {
        Bytes text;
        bool start;
    } cases[] = {
        {"rz\r**\x18"
         "B00000000000000\r\x8a",
         true},
        {"***\x18"
         "B00",
         true},
        {"**\x18"
         "B01",
         false},
        {"*\x18"
         "B00",
         false},
        {"plain text", false},
    };
    for (const auto& c : cases) {
        StartDetector detector;
        bool seen = false;
        for (char ch : c.text) seen = detector.Feed(reinterpret_cast<const uint8_t*>(&ch), 1) || seen;
        EXPECT_EQ(seen, c.start) << c.text;
    }
}

}  // namespace
}  // namespace zorv::zmodem
