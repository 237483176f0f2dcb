// A Kermit receive fed whatever a sender (or line noise) may send.
#include "fuzz/FuzzSupport.h"
#include "fuzz/KermitChoice.h"
#include "protocols/kermit/KermitTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    kermit::KermitOptions options = KermitOptionsOf(choice);
    options.checkType = 1 + choice % 3;
    options.allowResume = choice & 32;
    ScratchFolder folder;
    {
        auto session = kermit::MakeDownload(folder.Download(), choice & 64 ? "given.bin" : "", options);
        DriveSession(*session, input, {16384});
    }
    folder.CheckContained();
    return 0;
}
