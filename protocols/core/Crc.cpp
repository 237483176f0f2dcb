#include "protocols/core/Crc.h"

#include <isa-l/crc.h>

#include <array>

namespace zorv {
namespace {

// crc16[k][b]: the CRC-16 of byte b followed by k zero bytes, so eight bytes are folded
// in with eight independent look-ups rather than a chain of eight dependent ones.
struct Crc16Tables {
    std::array<std::array<uint16_t, 256>, 8> crc16{};

    constexpr Crc16Tables() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
            crc16[0][i] = c;
        }
        for (unsigned i = 0; i < 256; ++i)
            for (int t = 1; t < 8; ++t) {
                const uint16_t prev = crc16[t - 1][i];
                crc16[t][i] = static_cast<uint16_t>((prev << 8) ^ crc16[0][prev >> 8]);
            }
    }
};

constexpr Crc16Tables kCrc16;

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t length) {
    const auto& t = kCrc16.crc16;
    while (length >= 8) {
        crc = static_cast<uint16_t>(t[7][data[0] ^ (crc >> 8)] ^ t[6][data[1] ^ (crc & 0xFF)] ^ t[5][data[2]] ^
                                    t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
        data += 8;
        length -= 8;
    }
    while (length--) crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *data++) & 0xFF]);
    return crc;
}

// The library folds 16 to 64 bytes a step with the processor's carry-less multiply
// (picked at run time, with a table fallback): about fifteen times the eight-byte table
// here, and zlib's crc32 is no faster than that table. It takes and gives the finished
// (inverted) value, our running form is the raw register.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length) { return ~crc32_gzip_refl(~crc, data, length); }

}  // namespace zorv
