// A whole ZMODEM receive fed whatever a sender (or line noise) may send, on virtual time.
#include "fuzz/FuzzSupport.h"
#include "protocols/zmodem/ZmodemTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    zmodem::ReceiverOptions options;
    options.escapeControl = choice & 1;
    options.maxSubpacket = choice & 2 ? 1024 : 16384;
    ScratchFolder folder;
    {
        auto session = zmodem::MakeDownload(folder.Download(), choice & 4 ? "given.bin" : "", options);
        DriveSession(*session, input, {16384});
    }
    folder.CheckContained();
    return 0;
}
