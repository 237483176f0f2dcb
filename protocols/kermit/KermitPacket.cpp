#include "protocols/kermit/KermitPacket.h"

#include <algorithm>
#include <cstring>

namespace zorv::kermit {

namespace {

// CRC-CCITT with bits taken low first (the reflected polynomial 0x8408), starting from
// zero: not the XMODEM CRC-16, which takes bits high first. Eight bytes a step from
// eight tables, as every byte on the line passes through it.
struct CrcTables {
    uint16_t t[8][256];
    constexpr CrcTables() : t() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i);
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
            t[0][i] = crc;
        }
        for (unsigned i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
};
constexpr CrcTables kCrc;

uint16_t crc16(const uint8_t* p, size_t length) {
    unsigned crc = 0;
    for (; length >= 8; p += 8, length -= 8) {
        crc ^= p[0] | (p[1] << 8);
        crc = kCrc.t[7][crc & 0xFF] ^ kCrc.t[6][crc >> 8] ^ kCrc.t[5][p[2]] ^ kCrc.t[4][p[3]] ^ kCrc.t[3][p[4]] ^
              kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^ kCrc.t[0][p[7]];
    }
    for (; length > 0; ++p, --length) crc = (crc >> 8) ^ kCrc.t[0][(crc ^ *p) & 0xFF];
    return static_cast<uint16_t>(crc);
}

char tochar(unsigned value) { return static_cast<char>(ToChar(static_cast<int>(value))); }

}  // namespace

void PutBlockCheck(const uint8_t* data, size_t length, int checkType, char* out) {
    if (checkType == 3) {
        unsigned crc = crc16(data, length);
        out[0] = tochar((crc >> 12) & 0x0F);
        out[1] = tochar((crc >> 6) & 0x3F);
        out[2] = tochar(crc & 0x3F);
        return;
    }
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) sum += data[i];
    if (checkType == 2) {
        sum &= 0xFFF;
        out[0] = tochar((sum >> 6) & 0x3F);
        out[1] = tochar(sum & 0x3F);
    } else {
        out[0] = tochar((sum + ((sum & 0xC0) >> 6)) & 0x3F);
    }
}

std::string BlockCheck(const uint8_t* data, size_t length, int checkType) {
    std::string check(CheckLength(checkType), '\0');
    PutBlockCheck(data, length, checkType, check.data());
    return check;
}

void AppendPacket(std::string& wire, int seq, char type, const char* data, size_t length, int checkType,
                  const Framing& framing) {
    const size_t checkLength = CheckLength(checkType);
    const size_t shortLength = 2 + length + checkLength;
    const bool isLong = shortLength > 94;
    const size_t header = isLong ? 6 : 3;  // LEN SEQ TYPE [LENX1 LENX2 HCHECK]
    const size_t pad = static_cast<size_t>(framing.padCount);
    const size_t start = wire.size();
    wire.resize(start + pad + 1 + header + length + checkLength + 1);
    char* w = wire.data() + start;
    for (size_t i = 0; i < pad; ++i) *w++ = static_cast<char>(framing.padChar);
    *w++ = static_cast<char>(kMark);
    char* body = w;  // LEN through DATA, what the check covers
    *w++ = isLong ? tochar(0) : tochar(static_cast<unsigned>(shortLength));
    *w++ = tochar(static_cast<unsigned>(seq & 63));
    *w++ = type;
    if (isLong) {
        const size_t extended = length + checkLength;
        *w++ = tochar(static_cast<unsigned>(extended / 95));
        *w++ = tochar(static_cast<unsigned>(extended % 95));
        PutBlockCheck(reinterpret_cast<const uint8_t*>(body), 5, 1, w++);
    }
    if (length) std::memcpy(w, data, length);
    w += length;
    PutBlockCheck(reinterpret_cast<const uint8_t*>(body), static_cast<size_t>(w - body), checkType, w);
    w += checkLength;
    *w = static_cast<char>(framing.eol);
}

std::string EncodePacket(const Packet& packet, int checkType, const Framing& framing) {
    std::string wire;
    AppendPacket(wire, packet.seq, packet.type, packet.data.data(), packet.data.size(), checkType, framing);
    return wire;
}

void PacketDecoder::restart() {
    raw_.clear();
    want_ = 0;
    headerLength_ = 3;
    state_ = State::Hunt;
}

bool PacketDecoder::Put(uint8_t c) {
    if (c == kMark) {
        // A new packet starts; one still open was cut short.
        restart();
        cut_ = false;
        state_ = State::Len;
        return false;
    }
    switch (state_) {
    case State::Hunt: return false;
    case State::Len: {
        int len = UnChar(c);
        if (len != 0 && (len < 3 || len > 94)) {
            restart();
            return false;
        }
        raw_.push_back(static_cast<char>(c));
        if (len == 0) {
            headerLength_ = 6;  // LEN SEQ TYPE LENX1 LENX2 HCHECK, then the rest
            want_ = 0;
        } else {
            want_ = 1 + static_cast<size_t>(len);
        }
        state_ = State::Body;
        return false;
    }
    case State::Body:
        if ((c == '\r' || c == '\n') && !lineEndsInData_) {
            // A line end is never part of a packet (control characters travel prefixed):
            // this one lost bytes. Said at once, it is asked for again without a time-out.
            restart();
            cut_ = true;
            return true;
        }
        raw_.push_back(static_cast<char>(c));
        if (want_ == 0 && raw_.size() == headerLength_) {
            const auto* h = reinterpret_cast<const uint8_t*>(raw_.data());
            int lx1 = UnChar(h[3]), lx2 = UnChar(h[4]);
            char headerCheck;
            PutBlockCheck(h, 5, 1, &headerCheck);
            bool valid = lx1 >= 0 && lx1 <= 95 && lx2 >= 0 && lx2 < 95 && headerCheck == raw_[5];
            size_t extended = static_cast<size_t>(lx1) * 95 + static_cast<size_t>(lx2);
            if (!valid || extended < 1 || extended > maxLength_) {
                restart();
                cut_ = true;
                return true;
            }
            want_ = headerLength_ + extended;
        }
        if (want_ != 0 && raw_.size() == want_) {
            state_ = State::Hunt;
            return true;
        }
        return false;
    }
    return false;
}

size_t PacketDecoder::Put(const uint8_t* data, size_t length, bool& complete) {
    complete = false;
    size_t i = 0;
    while (i < length) {
        if (state_ == State::Body && want_ != 0) {
            // Inside a packet of known length only a MARK (and, unless they may be data,
            // a line end) needs a look of its own: the rest is copied as it comes.
            const size_t n = std::min(want_ - raw_.size(), length - i);
            const uint8_t* p = data + i;
            size_t k = 0;
            if (lineEndsInData_) {
                const void* mark = std::memchr(p, kMark, n);
                k = mark ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - p) : n;
            } else {
                while (k < n && p[k] != kMark && p[k] != '\r' && p[k] != '\n') ++k;
            }
            raw_.append(reinterpret_cast<const char*>(p), k);
            i += k;
            if (raw_.size() == want_) {
                state_ = State::Hunt;
                complete = true;
                return i;
            }
            if (k == n) continue;
        }
        if (Put(data[i++])) {
            complete = true;
            return i;
        }
    }
    return i;
}

bool PacketDecoder::Verify(int checkType, Packet& out) const {
    const size_t checkLength = CheckLength(checkType);
    if (cut_ || raw_.size() < headerLength_ + checkLength) return false;
    const size_t checked = raw_.size() - checkLength;
    const auto* p = reinterpret_cast<const uint8_t*>(raw_.data());
    char check[3];
    PutBlockCheck(p, checked, checkType, check);
    if (std::memcmp(check, p + checked, checkLength) != 0) return false;
    int seq = UnChar(p[1]);
    if (seq < 0 || seq > 63) return false;
    out.seq = seq;
    out.type = static_cast<char>(p[2]);
    out.data.assign(raw_, headerLength_, checked - headerLength_);
    return true;
}

size_t EncodeData(const Prefixing& prefixing, const uint8_t* data, size_t length, size_t capacity, std::string& out) {
    // Each byte value's encoding on its own (at most 8th-bit prefix, control prefix and
    // the character), made once per field.
    struct Piece {
        uint8_t n;
        char c[3];
    } pieces[256];
    bool quoted[128];
    for (int c = 0; c < 128; ++c) quoted[c] = c < 32 || c == 127;
    for (uint8_t prefix : {prefixing.qctl, prefixing.qbin, prefixing.rept})
        if (prefix) quoted[prefix & 0x7F] = true;
    for (int value = 0; value < 256; ++value) {
        Piece& piece = pieces[value];
        piece.n = 0;
        uint8_t c = static_cast<uint8_t>(value);
        const uint8_t low = c & 0x7F;
        if (prefixing.qbin && (c & 0x80)) {
            piece.c[piece.n++] = static_cast<char>(prefixing.qbin);
            c = low;
        }
        if (quoted[low]) piece.c[piece.n++] = static_cast<char>(prefixing.qctl);
        piece.c[piece.n++] = static_cast<char>(low < 32 || low == 127 ? Ctl(c) : c);
    }

    const size_t start = out.size();
    if (capacity <= start) return 0;
    out.resize(capacity);
    char* const base = out.data();
    size_t at = start;
    size_t taken = 0;
    const bool rept = prefixing.rept != 0;
    while (taken < length) {
        const uint8_t c = data[taken];
        const Piece& piece = pieces[c];
        size_t run = 1;
        if (rept && taken + 1 < length && data[taken + 1] == c) {
            while (taken + run < length && data[taken + run] == c && run < 94) ++run;
        }
        // A run pays off once it is shorter than the characters it stands for.
        if (run > 1 && size_t{2} + piece.n < run * piece.n) {
            if (at + 2 + piece.n > capacity) break;
            base[at++] = static_cast<char>(prefixing.rept);
            base[at++] = static_cast<char>(ToChar(static_cast<int>(run)));
            taken += run;
        } else {
            if (at + piece.n > capacity) break;
            taken += 1;
        }
        for (uint8_t i = 0; i < piece.n; ++i) base[at++] = piece.c[i];
    }
    out.resize(at);
    return taken;
}

bool DecodeData(const Prefixing& prefixing, const std::string& field, std::string& out) {
    // Every prefix character is one of these; anything else stands for itself.
    bool special[256] = {};
    for (uint8_t prefix : {prefixing.qctl, prefixing.qbin, prefixing.rept})
        if (prefix) special[prefix] = true;
    const auto* p = reinterpret_cast<const uint8_t*>(field.data());
    const size_t n = field.size();
    // A field decodes to at most its own length, but for repeat counts.
    out.reserve(out.size() + n);
    size_t i = 0;
    while (i < n) {
        // Characters that stand for themselves go over as a run.
        size_t plain = i;
        while (plain < n && !special[p[plain]]) ++plain;
        if (plain > i) {
            out.append(reinterpret_cast<const char*>(p + i), plain - i);
            i = plain;
            continue;
        }
        uint8_t c = p[i++];
        int repeat = 1;
        if (prefixing.rept && c == prefixing.rept) {
            if (i + 2 > n) return false;
            repeat = UnChar(p[i++]);
            if (repeat < 0) return false;
            c = p[i++];
        }
        uint8_t high = 0;
        if (prefixing.qbin && c == prefixing.qbin) {
            high = 0x80;
            if (i >= n) return false;
            c = p[i++];
        }
        if (c == prefixing.qctl) {
            if (i >= n) return false;
            c = p[i++];
            uint8_t low = c & 0x7F;
            // Only characters that stand for a control character are turned back.
            if ((low >= 64 && low <= 95) || low == 63) c = Ctl(c);
        }
        out.append(static_cast<size_t>(repeat), static_cast<char>(c | high));
    }
    return true;
}

}  // namespace zorv::kermit
