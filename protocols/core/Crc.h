#pragma once
// The CRCs of the XMODEM family: XMODEM-CRC, YMODEM and ZMODEM's CRC-16 frames use
// the 16-bit one, ZMODEM's CRC-32 frames and file checks the 32-bit one: CRC-16 (polynomial 0x1021, start 0, sent high
// byte first) and CRC-32 (the reflected 0xEDB88320 polynomial, start and final inversion,
// sent low byte first). Every data byte sent or received passes through one of them, so
// neither goes a byte at a time: CRC-16 reads eight bytes a step through tables, CRC-32
// comes from ISA-L, which uses the processor's carry-less multiply.
#include <cstddef>
#include <cstdint>

namespace zorv {

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t length);
inline uint16_t Crc16(const uint8_t* data, size_t length) { return Crc16Update(0, data, length); }

// Running form: start with 0xFFFFFFFF, finish by inverting.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length);
inline uint32_t Crc32(const uint8_t* data, size_t length) { return ~Crc32Update(0xFFFFFFFFu, data, length); }

}  // namespace zorv
