/*
 * Frames and checks X/YMODEM blocks: a start byte, the block number and its complement, the data,
 * then either a CRC-16 (high byte first) or an 8-bit sum. It also writes and reads the header
 * block, which carries the name, a NUL, the decimal length and the octal modification time.
 */
#include "protocols/xymodem/XymodemBlocks.h"

#include "protocols/core/Crc.h"

#include <cstdio>

namespace zorv::xymodem {

namespace {

uint8_t sum(const uint8_t* data, size_t size) {
    uint8_t s = 0;
    // Wraps modulo 256: bytes 200 and 100 sum to 44.
    for (size_t i = 0; i < size; ++i) s = static_cast<uint8_t>(s + data[i]);
    return s;
}

}  // namespace

void AppendBlock(ByteQueue& out, uint8_t number, const uint8_t* data, size_t size, bool crc) {
    // Only a block of exactly kLongBlock bytes gets STX; every other size gets SOH.
    out.Push(size == kLongBlock ? STX : SOH);
    out.Push(number);
    out.Push(static_cast<uint8_t>(~number));
    out.Append(data, size);
    if (crc) {
        uint16_t c = Crc16(data, size);
        out.Push(static_cast<uint8_t>(c >> 8));
        out.Push(static_cast<uint8_t>(c & 0xFF));
    } else {
        out.Push(sum(data, size));
    }
}

bool BlockIsGood(const uint8_t* block, size_t size, bool crc) {
    // A number and its complement XOR to 0xFF (3 ^ 0xFC). The block must hold 3 header bytes,
    // `size` data bytes and 1 or 2 check bytes.
    if (static_cast<uint8_t>(block[1] ^ block[2]) != 0xFF) return false;
    const uint8_t* data = block + 3;
    if (crc) {
        uint16_t c = Crc16(data, size);
        return data[size] == static_cast<uint8_t>(c >> 8) && data[size + 1] == static_cast<uint8_t>(c & 0xFF);
    }
    return data[size] == sum(data, size);
}

std::string HeaderBlockData(const std::string& name, int64_t length, int64_t modified) {
    std::string data;
    if (!name.empty()) {
        char fields[64];
        std::snprintf(fields, sizeof fields, "%lld %llo", static_cast<long long>(length),
                      static_cast<unsigned long long>(modified > 0 ? modified : 0));
        data = name + '\0' + fields;
    }
    // Longer than a long block: left as it is, for the caller to refuse.
    if (data.size() <= kLongBlock) data.resize(data.size() < kShortBlock ? kShortBlock : kLongBlock, '\0');
    return data;
}

bool ParseHeaderBlock(const uint8_t* data, size_t size, FileOffer& offer) {
    size_t i = 0;
    while (i < size && data[i] != 0) ++i;
    // A block that starts with NUL carries no name: false.
    if (i == 0) return false;
    offer.name.assign(reinterpret_cast<const char*>(data), i);
    offer.size = -1;
    offer.modified = 0;
    ++i;
    // Length in decimal: at most 4 GB is accepted, so nothing overflows.
    int64_t length = 0;
    size_t digits = 0;
    while (i < size && data[i] >= '0' && data[i] <= '9' && digits < 11) {
        length = length * 10 + (data[i] - '0');
        ++i;
        ++digits;
    }
    // No digits, 11 digits or a value above 0xFFFFFFFF leave the size at -1, but the name still
    // counts.
    if (digits == 0 || digits > 10 || length > 0xFFFFFFFFLL) return true;
    offer.size = length;
    if (i >= size || data[i] != ' ') return true;
    ++i;
    int64_t modified = 0;
    digits = 0;
    while (i < size && data[i] >= '0' && data[i] <= '7' && digits < 12) {
        modified = modified * 8 + (data[i] - '0');
        ++i;
        ++digits;
    }
    // A time of 12 or more digits, or none, leaves it at 0.
    if (digits > 0 && digits < 12) offer.modified = modified;
    return true;
}

}  // namespace zorv::xymodem
