// Our ZMODEM sender and receiver through a line the input damages: a file that arrives
// under its final name is exactly the file sent.
#include "fuzz/FuzzSupport.h"
#include "protocols/zmodem/ZmodemTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    ScratchFolder folder;
    std::vector<SentFile> sent = {{"a.bin", input.Bytes(input.Byte() * 32)}};
    if (choice & 1) sent.push_back({"b.txt", input.Bytes(input.Byte())});
    std::vector<std::string> paths;
    for (const auto& file : sent) paths.push_back(folder.PutOutgoing(file.name, file.expected));

    zmodem::SenderOptions so;
    so.escapeControl = choice & 2;
    so.window = choice & 4 ? 1024 : 0;
    so.maxSubpacket = choice & 8 ? 256 : 8192;
    zmodem::ReceiverOptions ro;
    ro.escapeControl = choice & 16;
    ro.timeout = 5;
    so.timeout = 5;
    LinkResult result;
    {
        std::string error;
        auto sender = zmodem::MakeUpload(paths, error, so);
        if (!sender) Fail("cannot send the outbox: " + error);
        auto receiver = zmodem::MakeDownload(folder.Download(), "", ro);
        result = RunDamagedLink(*sender, *receiver, input);
    }
    CheckDelivery(folder, sent, result);
    return 0;
}
