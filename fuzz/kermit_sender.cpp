// A Kermit send reading whatever a receiver (or line noise) may answer.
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
    ScratchFolder folder;
    const std::vector<std::string> paths = folder.PutOutbox(input, choice & 32);
    std::string error;
    {
        auto session = kermit::MakeUpload(paths, error, options);
        if (!session) Fail("cannot send the outbox: " + error);
        DriveSession(*session, input);
    }
    folder.CheckContained();
    return 0;
}
