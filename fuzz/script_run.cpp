// One run of any script against a fake control whose other end answers from the fuzz
// input, on virtual time. The run happens inside the scratch download folder and slashes
// are taken out of the script and the answers, so the files a script names (CAPTURE,
// DOWNLOAD) stay inside it. A run ends: one that loops is cancelled after five minutes of
// virtual time or a thousand writes to the line (a loop whose waits end at once passes no
// virtual time, as the fake's answers are always due), and must then stop: one still
// running ten minutes of virtual time or ten such cancels later has not, and fails there
// (waiting for it to return would never end).
#include "fuzz/FuzzSupport.h"
#include "modem/LineWait.h"
#include "protocols/core/TransferCodes.h"
#include "script/ScriptRun.h"
#include "script/results/ResultCodes.h"
#include "tests/support/FakeComm.h"
#include "tests/support/TestWorld.h"

#include <unistd.h>
#include <algorithm>
#include <fstream>

using namespace zorv;
using namespace zorv::fuzz;

namespace {

std::string WithoutSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

constexpr double kCancelAfter = 300;
constexpr int kCancelAfterWrites = 1000;

// Cancels as a user does: from an event handler, which runs inside the waits.
class CountingComm : public test::FakeComm {
public:
    explicit CountingComm(VirtualPump& pump) : FakeComm(pump), pump_(pump) {}
    void SetOutput(const std::string& data) override {
        if (++writes_ % kCancelAfterWrites == 0) pump_.After(0, [] { CancelRequested = 1; });
        if (writes_ > 10 * kCancelAfterWrites) Fail("the run went on writing after it was cancelled");
        FakeComm::SetOutput(data);
    }

private:
    VirtualPump& pump_;
    int writes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ScratchFolder folder;
    const std::string script = WithoutSlashes(input.Bytes(input.Byte() * 4));
    const std::string scriptPath = folder.Download() + "/TEST.SCR";
    std::ofstream(scriptPath, std::ios::binary) << script;

    test::TestWorld world;
    world.pump.SetStep(1);
    CountingComm comm(world.pump);
    comm.SetPortOpen(true);
    comm.SetCarrier(input.Bit());
    comm.SetEcho(input.Bit());
    // The other end: replies to the writes, text at given times, transfers that end.
    while (!input.Empty()) {
        const uint8_t control = input.Byte();
        const double delay = (control >> 3) * 0.5;
        const std::string text = WithoutSlashes(input.Bytes(control & 0x07 ? input.Byte() % 64 : 0));
        switch (control & 0x07) {
        case 0: comm.DropCarrierAfter(delay); break;
        case 1:
        case 2: comm.QueueReply(text, delay); break;
        case 3: comm.DeliverAfter(delay, text); break;
        default: comm.On(text.substr(0, 4), text, delay, 1 + control % 3); break;
        }
    }
    const int finalStatus = size % 2 ? XFER_IDLE : XFER_FAILED;
    auto transfer = [&](const std::string&) {
        comm.ReportXferStatusAfter(1, XFER_TRANSFERRING);
        comm.ReportXferStatusAfter(5, finalStatus);
    };
    comm.onDownload = transfer;
    comm.onUpload = transfer;

    CancelRequested = 0;
    WaitCarryOver.clear();
    SETRESULT(RC_NONE);
    const double start = world.pump.Now();
    world.pump.After(kCancelAfter, [] { CancelRequested = 1; });
    world.pump.After(kCancelAfter + 600, [] { Fail("the run went on long after it was cancelled"); });
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(folder.Download().c_str()) != 0) Fail("cannot enter the scratch folder");
    int lineNo = 0;
    std::string lineText;
    ScriptRun(comm, scriptPath, lineNo, lineText);
    CloseLeftOverCapture();
    if (chdir(here) != 0) Fail("cannot leave the scratch folder");
    if (world.pump.Now() - start > kCancelAfter + 600) Fail("the run went on long after it was cancelled");
    CancelRequested = 0;
    folder.CheckContained();
    return 0;
}
