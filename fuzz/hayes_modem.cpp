// The network modem's command interpreter and S-registers, driven by terminal bytes,
// time and the events of the network, in the order the input gives.
#include "fuzz/FuzzSupport.h"
#include "platform/comm/HayesModem.h"

using namespace zorv;
using zorv::fuzz::Fail;
using zorv::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    NetModemConfig config;
    config.phoneBook["5551234"] = NetTarget{"127.0.0.1", 2323, true};
    HayesModem modem(config);
    int64_t now = 0;
    while (!input.Empty()) {
        const uint8_t control = input.Byte();
        now += (control >> 5) * 250;  // up to 1.75 s per step: guard times, rings, dial limits
        switch (control & 0x1F) {
        case 0: modem.Tick(now); break;
        case 1: modem.SetDtr(input.Bit()); break;
        case 2:
            if (modem.Dialing()) modem.DialSucceeded(now);
            break;
        case 3:
            if (modem.Dialing()) modem.DialFailed(HayesModem::DialFailure(input.Byte() % 3));
            break;
        case 4: modem.RemoteClosed(); break;
        case 5: modem.OfferCall(now); break;
        case 6: modem.CallerGone(); break;
        default: {
            const std::string bytes = input.Bytes(control & 0x1F);
            modem.FromDte(bytes.data(), bytes.size(), now);
            break;
        }
        }
        modem.Tick(now);
        // An answer is bounded by what one command line can ask for (ATI, AT&V, S-register reads).
        if (modem.TakeToDte().size() > 64 * 1024) Fail("one step answered more than 64 KiB");
        modem.TakeToNet();
        modem.TakeActions();
    }
    for (int n = -300; n < 300; ++n) (void)modem.Register(n);
    return 0;
}
