// The B Plus terminal end (the dialer's) fed whatever a host (or line noise) may send:
// a download it stores and an upload it answers, whichever the host asks for.
#include "fuzz/FuzzSupport.h"
#include "protocols/bplus/BplusSession.h"
#include "protocols/core/FileStore.h"

using namespace zorv;
using namespace zorv::fuzz;

namespace {

bplus::BplusOptions OptionsFrom(uint8_t choice) {
    bplus::BplusOptions options;
    options.sendAhead = choice % 5;
    options.blockSize = 128 * (1 + (choice >> 3) % 16);
    options.crc = choice & 0x80;
    options.quoteAll = choice & 0x40;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const bplus::BplusOptions options = OptionsFrom(input.Byte());
    ScratchFolder folder;
    std::string error;
    auto upload = OpenSendFile(folder.PutOutgoing("up.bin", input.Bytes(input.Byte() * 16)), error);
    if (!upload) Fail("cannot send the outbox: " + error);
    {
        bplus::BplusSession session(bplus::Role::Terminal, std::make_unique<DownloadFolder>(folder.Download()),
                                    std::move(upload), options);
        DriveSession(session, input, {16384});
    }
    folder.CheckContained();
    return 0;
}
