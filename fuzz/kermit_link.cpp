// Our Kermit sender and receiver through a line the input damages: a file that arrives
// under its final name is exactly the file sent. The data packets use the CRC; the
// weaker sums pass two opposite flips by design.
#include "fuzz/FuzzSupport.h"
#include "fuzz/KermitChoice.h"
#include "protocols/kermit/KermitTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    kermit::KermitOptions options = KermitOptionsOf(choice);
    options.timeout = 5;
    ScratchFolder folder;
    std::vector<SentFile> sent = {{"a.bin", input.Bytes(input.Byte() * 16)}};
    if (choice & 32) sent.push_back({"b.txt", input.Bytes(input.Byte())});
    std::vector<std::string> paths;
    for (const auto& file : sent) paths.push_back(folder.PutOutgoing(file.name, file.expected));
    LinkResult result;
    {
        std::string error;
        auto sender = kermit::MakeUpload(paths, error, options);
        if (!sender) Fail("cannot send the outbox: " + error);
        auto receiver = kermit::MakeDownload(folder.Download(), "", options);
        result = RunDamagedLink(*sender, *receiver, input);
    }
    CheckDelivery(folder, sent, result);
    return 0;
}
