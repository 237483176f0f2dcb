#pragma once
// The Kermit options every Kermit target takes from its input's first byte, so that one
// corpus byte means the same in each of them.
#include "protocols/kermit/KermitTransfers.h"

#include <cstdint>

namespace zorv::fuzz {

inline kermit::KermitOptions KermitOptionsOf(uint8_t choice) {
    kermit::KermitOptions options;
    options.longPackets = choice & 4;
    options.repeatCounts = choice & 8;
    options.eighthBitPrefix = choice & 16;
    return options;
}

}  // namespace zorv::fuzz
