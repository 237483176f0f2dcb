// A Kermit send reading whatever a receiver (or line noise) may answer.
#include "fuzz/FuzzSupport.h"
#include "protocols/kermit/KermitTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    kermit::KermitOptions options;
    options.checkType = 1 + choice % 3;
    options.longPackets = choice & 4;
    options.repeatCounts = choice & 8;
    options.eighthBitPrefix = choice & 16;
    ScratchFolder folder;
    std::vector<std::string> paths = {folder.PutOutgoing("a.bin", input.Bytes(input.Byte() * 16))};
    if (choice & 32) paths.push_back(folder.PutOutgoing("b.txt", input.Bytes(input.Byte())));
    std::string error;
    {
        auto session = kermit::MakeUpload(paths, error, options);
        if (!session) Fail("cannot send the outbox: " + error);
        DriveSession(*session, input);
    }
    folder.CheckContained();
    return 0;
}
