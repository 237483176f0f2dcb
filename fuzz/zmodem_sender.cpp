// A ZMODEM send reading whatever a receiver (or line noise) may answer, on virtual time.
#include "fuzz/FuzzSupport.h"
#include "protocols/zmodem/ZmodemTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    ScratchFolder folder;
    const std::vector<std::string> paths = folder.PutOutbox(input, choice & 1, 64);
    zmodem::SenderOptions options;
    options.escapeControl = choice & 2;
    options.window = choice & 4 ? 2048 : 0;
    options.maxSubpacket = choice & 8 ? 1024 : 8192;
    std::string error;
    {
        auto session = zmodem::MakeUpload(paths, error, options);
        if (!session) Fail("cannot send the outbox: " + error);
        DriveSession(*session, input);
    }
    folder.CheckContained();
    return 0;
}
