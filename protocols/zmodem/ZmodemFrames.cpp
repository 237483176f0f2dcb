#include "protocols/zmodem/ZmodemFrames.h"

#include "protocols/core/Crc.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorv::zmodem {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool isFlowControl(uint8_t c) { return (c & 0x7F) == XON || (c & 0x7F) == XOFF; }

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes that interrupt a run of plain data on the receiving side.
struct DataSpecials {
    bool table[256] = {};
    DataSpecials() {
        table[ZDLE] = true;
        table[XON] = table[XOFF] = table[XON | 0x80] = table[XOFF | 0x80] = true;
    }
};
const DataSpecials kDataSpecials;

// Copies the run of bytes at `src` that `special` does not mark to `dst` and returns its
// length. Every data byte passes through one of these on each side, so where the
// processor has SSE2 it looks at 16 bytes a step for candidates, the low seven bits equal
// to one of `Specials7`, and stores the 16 bytes before it knows how many of them belong
// to the run: `dst` must have room for all `n` bytes. `Specials7` must cover every marked
// byte; a candidate the table does not mark (a high-bit twin) is stepped over.
template <uint8_t... Specials7>
size_t copyPlainRun(uint8_t* dst, const uint8_t* src, size_t n, const bool* special) {
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof...(Specials7) > 0) {
        const __m128i low7 = _mm_set1_epi8(0x7F);
        for (; i + 16 <= n; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), bytes);
            const __m128i v = _mm_and_si128(bytes, low7);
            __m128i hit = _mm_setzero_si128();
            ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Specials7))))), ...);
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            while (mask != 0) {
                const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
                if (special[src[at]]) return at;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i < n && !special[src[i]]; ++i) dst[i] = src[i];
    return i;
}

// Data bytes the receiving side stops at: ZDLE and the flow-control characters.
size_t copyPlainDataRun(uint8_t* dst, const uint8_t* src, size_t n) {
    return copyPlainRun<ZDLE, XON, XOFF>(dst, src, n, kDataSpecials.table);
}

}  // namespace

Header Header::WithPosition(uint8_t type, uint32_t position) {
    Header h;
    h.type = type;
    h.bytes[0] = position & 0xFF;
    h.bytes[1] = (position >> 8) & 0xFF;
    h.bytes[2] = (position >> 16) & 0xFF;
    h.bytes[3] = (position >> 24) & 0xFF;
    return h;
}

Header Header::WithFlags(uint8_t type, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) {
    Header h;
    h.type = type;
    h.bytes[0] = f3;
    h.bytes[1] = f2;
    h.bytes[2] = f1;
    h.bytes[3] = f0;
    return h;
}

// ---------------------------------------------------------------------------------------

FrameEncoder::FrameEncoder() { SetEscapeControl(false); }

void FrameEncoder::SetEscapeControl(bool on) {
    escapeControl_ = on;
    for (int c = 0; c < 256; ++c) {
        bool escape =
            c == ZDLE || c == 0x10 || c == 0x90 || c == XON || c == (XON | 0x80) || c == XOFF || c == (XOFF | 0x80);
        if (on && ((c & 0x60) == 0 || c == 0x7F || c == 0xFF)) escape = true;
        // A carriage return after '@' is taken as a command by some packet networks.
        if ((c & 0x7F) == '\r') escape = true;
        table_[c] = escape;
    }
}

uint8_t* FrameEncoder::putEscaped(uint8_t* out, uint8_t c) {
    // last_ is the byte last put on the line, which is what the "@ CR" rule is about.
    if (!table_[c] || ((c & 0x7F) == '\r' && !escapeControl_ && (last_ & 0x7F) != '@')) {
        *out++ = c;
        last_ = c;
    } else {
        last_ = c == 0x7F ? ZRUB0 : c == 0xFF ? ZRUB1 : c ^ 0x40;
        *out++ = ZDLE;
        *out++ = last_;
    }
    return out;
}

// Writes at most twice `length` bytes.
uint8_t* FrameEncoder::putRun(uint8_t* out, const uint8_t* data, size_t length) {
    size_t i = 0;
    while (i < length) {
        // Without ESCCTL the escape set is ZDLE, DLE, XON, XOFF and CR (each also with the
        // high bit); with it every control character is in, and the table is scanned.
        const size_t run = escapeControl_
                               ? copyPlainRun<>(out, data + i, length - i, table_)
                               : copyPlainRun<ZDLE, 0x10, XON, XOFF, '\r'>(out, data + i, length - i, table_);
        out += run;
        i += run;
        if (run > 0) last_ = data[i - 1];
        if (i < length) out = putEscaped(out, data[i++]);
    }
    return out;
}

void FrameEncoder::HexHeader(ByteQueue& out, const Header& header) const {
    uint8_t raw[5] = {header.type, header.bytes[0], header.bytes[1], header.bytes[2], header.bytes[3]};
    uint16_t crc = Crc16(raw, 5);
    uint8_t text[4 + 14 + 3];
    size_t n = 0;
    text[n++] = ZPAD;
    text[n++] = ZPAD;
    text[n++] = ZDLE;
    text[n++] = ZHEX;
    auto hex = [&](uint8_t b) {
        text[n++] = kHexDigits[b >> 4];
        text[n++] = kHexDigits[b & 0x0F];
    };
    for (uint8_t b : raw) hex(b);
    hex(crc >> 8);
    hex(crc & 0xFF);
    text[n++] = '\r';
    text[n++] = '\n' | 0x80;
    // The closing XON restarts a sender that was stopped by a stray XOFF; not after the
    // last frames, where the other end may already be reading its terminal again.
    if (header.type != ZFIN && header.type != ZACK) text[n++] = XON;
    out.Append(text, n);
}

void FrameEncoder::BinaryHeader(ByteQueue& out, const Header& header, bool crc32) {
    uint8_t raw[5] = {header.type, header.bytes[0], header.bytes[1], header.bytes[2], header.bytes[3]};
    uint8_t* const start = out.Reserve(3 + 2 * 9);
    uint8_t* p = start;
    *p++ = ZPAD;
    *p++ = ZDLE;
    *p++ = crc32 ? ZBIN32 : ZBIN;
    last_ = 0;
    for (uint8_t b : raw) p = putEscaped(p, b);
    if (crc32) {
        uint32_t crc = Crc32(raw, 5);
        for (int i = 0; i < 4; ++i) p = putEscaped(p, (crc >> (8 * i)) & 0xFF);
    } else {
        uint16_t crc = Crc16(raw, 5);
        p = putEscaped(p, crc >> 8);
        p = putEscaped(p, crc & 0xFF);
    }
    out.Commit(static_cast<size_t>(p - start));
}

void FrameEncoder::Subpacket(ByteQueue& out, const uint8_t* data, size_t length, uint8_t frameEnd, bool crc32) {
    // Every byte may be escaped; then the end, an escaped check value and an XON.
    uint8_t* const start = out.Reserve(2 * length + 2 + 2 * 4 + 1);
    uint8_t* p = putRun(start, data, length);
    *p++ = ZDLE;
    *p++ = frameEnd;
    last_ = frameEnd;
    if (crc32) {
        uint32_t crc = ~Crc32Update(Crc32Update(0xFFFFFFFFu, data, length), &frameEnd, 1);
        for (int i = 0; i < 4; ++i) p = putEscaped(p, (crc >> (8 * i)) & 0xFF);
    } else {
        uint16_t crc = Crc16Update(Crc16Update(0, data, length), &frameEnd, 1);
        p = putEscaped(p, crc >> 8);
        p = putEscaped(p, crc & 0xFF);
    }
    if (frameEnd == ZCRCW) {
        *p++ = XON;
        last_ = XON;
    }
    out.Commit(static_cast<size_t>(p - start));
}

// ---------------------------------------------------------------------------------------

// One byte over the limit: the copying scan goes that far to see a subpacket is too long.
FrameDecoder::FrameDecoder(size_t maxSubpacket) : maxSubpacket_(maxSubpacket), data_(maxSubpacket + 1) {}

void FrameDecoder::ExpectData() {
    state_ = State::Data;
    dataLength_ = 0;
    dataCrc32_ = header_.format == HeaderFormat::Bin32;
    pendingEscape_ = false;
}

void FrameDecoder::Hunt() {
    state_ = State::Hunt;
    pendingEscape_ = false;
}

bool FrameDecoder::escapedByte(uint8_t c, uint8_t& out, bool& error) {
    error = false;
    if (pendingEscape_) {
        pendingEscape_ = false;
        if (c == ZRUB0) {
            out = 0x7F;
        } else if (c == ZRUB1) {
            out = 0xFF;
        } else if ((c & 0x60) == 0x40) {
            out = c ^ 0x40;
        } else if (isFlowControl(c)) {
            pendingEscape_ = true;
            return false;
        } else {
            error = true;
            return false;
        }
        return true;
    }
    if (c == ZDLE) {
        pendingEscape_ = true;
        return false;
    }
    if (isFlowControl(c)) return false;
    out = c;
    return true;
}

FrameDecoder::Event FrameDecoder::finishHeader() {
    state_ = State::Hunt;
    bool ok = false;
    if (pendingFormat_ == HeaderFormat::Hex) {
        uint8_t bytes[7];
        for (int i = 0; i < 7; ++i)
            bytes[i] = static_cast<uint8_t>(hexValue(raw_[2 * i]) << 4 | hexValue(raw_[2 * i + 1]));
        std::memcpy(raw_, bytes, 7);
        ok = Crc16(raw_, 5) == (uint16_t(raw_[5]) << 8 | raw_[6]);
        hexTailLeft_ = 2;
    } else if (pendingFormat_ == HeaderFormat::Bin16) {
        hexTailLeft_ = 0;  // a binary header has no line end after it: data starts at once
        ok = Crc16(raw_, 5) == (uint16_t(raw_[5]) << 8 | raw_[6]);
    } else {
        hexTailLeft_ = 0;
        uint32_t got = uint32_t(raw_[5]) | uint32_t(raw_[6]) << 8 | uint32_t(raw_[7]) << 16 | uint32_t(raw_[8]) << 24;
        ok = Crc32(raw_, 5) == got;
    }
    if (!ok) return Event::BadHeader;
    header_.type = raw_[0];
    std::memcpy(header_.bytes, raw_ + 1, 4);
    header_.format = pendingFormat_;
    return Event::Header;
}

FrameDecoder::Event FrameDecoder::finishSubpacket() {
    bool ok;
    if (dataCrc32_) {
        uint32_t crc = ~Crc32Update(Crc32Update(0xFFFFFFFFu, data_.data(), dataLength_), &frameEnd_, 1);
        uint32_t got = uint32_t(raw_[0]) | uint32_t(raw_[1]) << 8 | uint32_t(raw_[2]) << 16 | uint32_t(raw_[3]) << 24;
        ok = crc == got;
    } else {
        uint16_t crc = Crc16Update(Crc16Update(0, data_.data(), dataLength_), &frameEnd_, 1);
        ok = crc == (uint16_t(raw_[0]) << 8 | raw_[1]);
    }
    if (!ok) {
        state_ = State::Hunt;
        return Event::BadSubpacket;
    }
    state_ = (frameEnd_ == ZCRCG || frameEnd_ == ZCRCQ) ? State::Data : State::Hunt;
    restartData_ = true;
    return Event::Subpacket;
}

FrameDecoder::Event FrameDecoder::Feed(const uint8_t* data, size_t length, size_t& used) {
    if (restartData_) {
        restartData_ = false;
        dataLength_ = 0;
    }
    size_t i = 0;
    while (i < length) {
        // Fast path: a run of plain data bytes inside a subpacket.
        if (state_ == State::Data && !kDataSpecials.table[data[i]]) {
            if (hexTailLeft_ > 0 && dataLength_ == 0) {
                uint8_t c = data[i];
                if (c == '\r' || c == '\n' || c == ('\n' | 0x80) || c == ('\r' | 0x80)) {
                    --hexTailLeft_;
                    ++i;
                    continue;
                }
            }
            hexTailLeft_ = 0;
            canRun_ = 0;
            // The data are copied as they are scanned, never past one byte over the limit.
            const size_t room = maxSubpacket_ - dataLength_;
            const size_t run = copyPlainDataRun(data_.data() + dataLength_, data + i, std::min(length - i, room + 1));
            if (run > room) {
                size_t j = i + run;
                while (j < length && !kDataSpecials.table[data[j]]) ++j;
                state_ = State::Hunt;
                used = j;
                return Event::BadSubpacket;
            }
            dataLength_ += run;
            i += run;
            // An escaped data byte (ZDLE and one of 0x40..0x5F, with or without the high
            // bit) is taken here as well: random data have one every twenty-odd bytes, and
            // the state machine below would take two rounds for each.
            while (i + 1 < length && data[i] == ZDLE && (data[i + 1] & 0x60) == 0x40 && dataLength_ < maxSubpacket_) {
                data_[dataLength_++] = data[i + 1] ^ 0x40;
                i += 2;
            }
            continue;
        }

        uint8_t c = data[i++];
        if (c == ZDLE) {
            if (++canRun_ >= 5) {
                canRun_ = 0;
                state_ = State::Hunt;
                pendingEscape_ = false;
                used = i;
                return Event::Cancel;
            }
        } else {
            canRun_ = 0;
        }

        switch (state_) {
        case State::Hunt:
            if ((c & 0x7F) == ZPAD) state_ = State::Pad;
            break;
        case State::Pad:
            if (c == ZDLE) state_ = State::PadZdle;
            else if ((c & 0x7F) != ZPAD && !isFlowControl(c)) state_ = State::Hunt;
            break;
        case State::PadZdle:
            rawCount_ = 0;
            pendingEscape_ = false;
            if (c == ZBIN) {
                pendingFormat_ = HeaderFormat::Bin16;
                rawNeeded_ = 7;
                state_ = State::BinHeader;
            } else if (c == ZBIN32) {
                pendingFormat_ = HeaderFormat::Bin32;
                rawNeeded_ = 9;
                state_ = State::BinHeader;
            } else if (c == ZHEX) {
                pendingFormat_ = HeaderFormat::Hex;
                rawNeeded_ = 14;
                state_ = State::HexDigits;
            } else if (!isFlowControl(c)) {
                state_ = State::Hunt;
            }
            break;
        case State::HexDigits:
            if (isFlowControl(c)) break;
            if (hexValue(c) < 0) {
                state_ = (c & 0x7F) == ZPAD ? State::Pad : State::Hunt;
                used = i;
                return Event::BadHeader;
            }
            raw_[rawCount_++] = c;
            if (rawCount_ == rawNeeded_) {
                used = i;
                return finishHeader();
            }
            break;
        case State::BinHeader: {
            uint8_t b;
            bool error;
            if (escapedByte(c, b, error)) {
                raw_[rawCount_++] = b;
                if (rawCount_ == rawNeeded_) {
                    used = i;
                    return finishHeader();
                }
            } else if (error) {
                state_ = State::Hunt;
                used = i;
                return Event::BadHeader;
            }
            break;
        }
        case State::Data:
            hexTailLeft_ = 0;
            if (c == ZDLE) state_ = State::DataEscape;
            // Flow-control characters are never data: they were escaped by the sender.
            break;
        case State::DataEscape: {
            uint8_t b;
            if (c == ZDLE || isFlowControl(c)) break;
            if (c >= ZCRCE && c <= ZCRCW) {
                frameEnd_ = c;
                rawCount_ = 0;
                rawNeeded_ = dataCrc32_ ? 4 : 2;
                pendingEscape_ = false;
                state_ = State::Crc;
                break;
            }
            if (c == ZRUB0) b = 0x7F;
            else if (c == ZRUB1) b = 0xFF;
            else if ((c & 0x60) == 0x40) b = c ^ 0x40;
            else {
                state_ = State::Hunt;
                used = i;
                return Event::BadSubpacket;
            }
            if (dataLength_ >= maxSubpacket_) {
                state_ = State::Hunt;
                used = i;
                return Event::BadSubpacket;
            }
            data_[dataLength_++] = b;
            state_ = State::Data;
            break;
        }
        case State::Crc: {
            uint8_t b;
            bool error;
            if (escapedByte(c, b, error)) {
                raw_[rawCount_++] = b;
                if (rawCount_ == rawNeeded_) {
                    used = i;
                    return finishSubpacket();
                }
            } else if (error) {
                state_ = State::Hunt;
                used = i;
                return Event::BadSubpacket;
            }
            break;
        }
        }
    }
    used = length;
    return Event::None;
}

// ---------------------------------------------------------------------------------------

bool StartDetector::Feed(const uint8_t* data, size_t length) {
    static const uint8_t pattern[] = {ZPAD, ZPAD, ZDLE, ZHEX, '0', '0'};
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = data[i];
        if (c == pattern[matched_]) {
            if (++matched_ == sizeof pattern) {
                matched_ = 0;
                return true;
            }
        } else if (c == ZPAD) {
            matched_ = matched_ >= 1 && matched_ <= 2 ? 2 : 1;
        } else {
            matched_ = 0;
        }
    }
    return false;
}

}  // namespace zorv::zmodem
