// Our B Plus host sending a download to our terminal end through a line the input
// damages: a file that arrives under its final name is exactly the file sent.
#include "fuzz/FuzzSupport.h"
#include "protocols/bplus/BplusTransfers.h"
#include "protocols/core/FileStore.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    bplus::BplusOptions options;
    options.timeout = 5;
    options.sendAhead = choice % 5;
    options.blockSize = 128 * (1 + (choice >> 3) % 16);
    ScratchFolder folder;
    std::vector<SentFile> sent = {{"a.bin", input.Bytes(input.Byte() * 16)}};
    LinkResult result;
    {
        std::string error;
        auto file = OpenSendFile(folder.PutOutgoing(sent[0].name, sent[0].expected), error);
        if (!file) Fail("cannot send the outbox: " + error);
        auto host = bplus::MakeHostDownload(std::move(file), options);
        auto terminal = bplus::MakeDownload(folder.Download(), "", options);
        result = RunDamagedLink(*host, *terminal, input);
    }
    CheckDelivery(folder, sent, result);
    return 0;
}
