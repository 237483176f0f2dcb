// The settings string ("9600,N,8,1"): any text parses or is refused, and what parses
// builds back into a string that parses to the same fields.
#include "config/SettingsString.h"
#include "fuzz/FuzzSupport.h"

using namespace zorv;
using zorv::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string baud, parity, dataBits, stopBits;
    if (!PARSESETTINGS(text, baud, parity, dataBits, stopBits)) return 0;
    std::string built = "unchanged";
    if (!BUILDSETTINGS(baud, parity, dataBits, stopBits, built)) Fail("parsed fields do not build");
    std::string b2, p2, d2, s2;
    if (!PARSESETTINGS(built, b2, p2, d2, s2)) Fail("a built settings string does not parse");
    if (b2 != baud || p2 != parity || d2 != dataBits || s2 != stopBits) Fail("fields changed in a round trip");
    return 0;
}
