// The B Plus host end (the demo board's) sending a download and reading whatever a
// terminal (or line noise) may answer.
#include "fuzz/FuzzSupport.h"
#include "protocols/bplus/BplusTransfers.h"
#include "protocols/core/FileStore.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    bplus::BplusOptions options;
    options.sendAhead = choice % 5;
    options.blockSize = 128 * (1 + (choice >> 3) % 16);
    options.crc = choice & 0x80;
    ScratchFolder folder;
    std::string error;
    auto file = OpenSendFile(folder.PutOutgoing("a.bin", input.Bytes(input.Byte() * 16)), error);
    if (!file) Fail("cannot send the outbox: " + error);
    {
        auto session = bplus::MakeHostDownload(std::move(file), options);
        DriveSession(*session, input);
    }
    folder.CheckContained();
    return 0;
}
