#pragma once
// Bytes of the line as hex pairs, so a difference in a byte-for-byte check reads at once.
#include <string>

namespace zorv::bplus::test {

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

}  // namespace zorv::bplus::test
