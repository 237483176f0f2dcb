// Our XMODEM/YMODEM sender and receiver through a line the input damages: a file that
// arrives under its final name is exactly the file sent (XMODEM: less the SUB bytes that
// end it, which the protocol cannot tell from padding), and a batch reported whole has
// every file. The one-byte checksum variant is left out: two flips in one block pass it
// by design. No byte is inserted into the receiver's answers: a noise byte that reads as
// ACK is an ACK to this protocol (a lone block skipped that way leaves an XMODEM file
// empty, and XMODEM has no length to tell).
#include "fuzz/FuzzSupport.h"
#include "platform/protocols/core/TransferCodes.h"
#include "platform/protocols/xymodem/XymodemTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    xymodem::Options options;
    xymodem::VariantOfProtocol(XFER_XMODEM_CRC + choice % 4, options.variant);
    options.timeout = 5;
    const bool batch = xymodem::IsBatch(options.variant);
    ScratchFolder folder;
    std::vector<SentFile> sent = {{"a.bin", input.Bytes(input.Byte() * 16)}};
    if (batch && (choice & 8)) sent.push_back({"b.txt", input.Bytes(input.Byte())});
    std::vector<std::string> paths;
    for (const auto& file : sent) paths.push_back(folder.PutOutgoing(file.name, file.expected));
    if (!batch) {
        sent[0].name = xymodem::kUnnamedDownload;
        auto& content = sent[0].expected;
        while (!content.empty() && content.back() == 0x1A) content.pop_back();
    }
    LinkResult result;
    {
        std::string error;
        auto sender = xymodem::MakeUpload(paths, error, options);
        if (!sender) Fail("cannot send the outbox: " + error);
        auto receiver = xymodem::MakeDownload(folder.Download(), "", options);
        result = RunDamagedLink(*sender, *receiver, input, false);
    }
    CheckDelivery(folder, sent, result);
    return 0;
}
