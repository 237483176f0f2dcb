// An XMODEM or YMODEM receive fed whatever a sender (or line noise) may send.
#include "fuzz/FuzzSupport.h"
#include "protocols/xymodem/XymodemTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    xymodem::Options options;
    if (!xymodem::VariantOfProtocol(choice % 5, options.variant)) Fail("no variant for a protocol code");
    ScratchFolder folder;
    {
        auto session = xymodem::MakeDownload(folder.Download(), choice & 8 ? "given.bin" : "", options);
        DriveSession(*session, input, {16384});
    }
    folder.CheckContained();
    return 0;
}
