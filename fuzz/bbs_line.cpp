// The demo board's caller session fed any telnet input, as the board's server feeds it:
// decoded by the telnet codec, never more than the session has room for, on virtual
// time. Every call ends: silence reaches the idle limit and the board hangs up.
#include "fuzz/FuzzSupport.h"
#include "platform/comm/TelnetCodec.h"
#include "tools/zorvbbs/BbsCaller.h"

using namespace zorv;
using namespace zorv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ScratchFolder folder;
    folder.PutOutgoing("DEMO.ZIP", "demo file contents");
    bbs::Accounts accounts;
    std::string error;
    if (!accounts.Parse("demo:demo:B\nvisitor:welcome:A\n", error)) Fail("the accounts do not parse: " + error);
    bbs::FileArea area;
    if (!area.Open(folder.Download() + "/../outbox", error)) Fail("the file area does not open: " + error);
    bbs::CallerOptions options;
    bbs::BbsCaller caller(accounts, area, options, [](const std::string&) {});
    TelnetCodec telnet(TelnetCodec::Role::Server);
    telnet.Start();

    double now = 0;
    caller.Start(now);
    std::string pending;  // decoded line data the session had no room for yet
    auto step = [&] {
        size_t room = caller.InputRoom();
        size_t n = std::min(room, pending.size());
        if (n) caller.Feed(pending.data(), n, now);
        pending.erase(0, n);
        caller.Tick(now);
        std::string out = caller.TakeOutput(4096);
        std::string wire;
        telnet.Encode(out.data(), out.size(), wire);
    };
    while (!input.Empty() && !caller.HangUpRequested()) {
        const uint8_t control = input.Byte();
        now += (control >> 6) * 2.0;
        const std::string piece = input.Bytes(control & 0x3F);
        std::string lineData, reply;
        if (pending.size() < 4096) telnet.Decode(piece.data(), piece.size(), lineData, reply);
        pending += lineData;
        step();
    }
    const double silentFrom = now;
    while (!caller.HangUpRequested() || caller.HasOutput()) {
        if (now - silentFrom > kEndWithin) Fail("the call did not end on a silent line");
        now += 0.5;
        step();
    }
    folder.CheckContained();
    return 0;
}
