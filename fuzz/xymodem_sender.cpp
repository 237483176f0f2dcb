// An XMODEM or YMODEM send reading whatever a receiver (or line noise) may answer.
#include "fuzz/FuzzSupport.h"
#include "protocols/xymodem/XymodemTransfers.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    xymodem::Options options;
    if (!xymodem::VariantOfProtocol(choice % 5, options.variant)) Fail("no variant for a protocol code");
    ScratchFolder folder;
    const std::vector<std::string> paths = folder.PutOutbox(input, choice & 8);
    std::string error;
    {
        auto session = xymodem::MakeUpload(paths, error, options);
        if (!session) Fail("cannot send the outbox: " + error);
        DriveSession(*session, input);
    }
    folder.CheckContained();
    return 0;
}
