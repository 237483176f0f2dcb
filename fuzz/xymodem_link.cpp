// Our YMODEM sender and receiver through a line the input damages: a file that arrives
// under its final name is exactly the file sent. What the line can do to the protocol by
// design is left out: XMODEM carries no length, so an ACK of a block that came twice,
// taken for the ACK of the next block, ends a file early that the receiver cannot tell
// from a whole one; a batch reported whole may lack a file for the same reason (answers
// carry no block number) once the line has damaged a byte; and no byte is inserted into
// the answers, as a noise byte that reads as ACK is an ACK to this protocol. On a line
// that only holds bytes back, a batch reported whole has every file: answers that queued
// up while time passed must not move the sender on without the receiver.
#include "fuzz/FuzzSupport.h"
#include "protocols/core/TransferCodes.h"
#include "protocols/xymodem/XymodemTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    xymodem::Options options;
    xymodem::VariantOfProtocol(choice & 4 ? XFER_YMODEM_G : XFER_YMODEM_BATCH, options.variant);
    options.timeout = 5;
    ScratchFolder folder;
    std::vector<SentFile> sent = {{"a.bin", input.Bytes(input.Byte() * 16)}};
    if (choice & 8) sent.push_back({"b.txt", input.Bytes(input.Byte())});
    std::vector<std::string> paths;
    for (const auto& file : sent) paths.push_back(folder.PutOutgoing(file.name, file.expected));
    LinkResult result;
    {
        std::string error;
        auto sender = xymodem::MakeUpload(paths, error, options);
        if (!sender) Fail("cannot send the outbox: " + error);
        auto receiver = xymodem::MakeDownload(folder.Download(), "", options);
        result = RunDamagedLink(*sender, *receiver, input, false);
    }
    CheckDelivery(folder, sent, result, !result.damaged);
    return 0;
}
