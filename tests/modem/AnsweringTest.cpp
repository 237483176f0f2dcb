// Taking calls and ending them, against modem transcripts in virtual time.
#include "modem/Answering.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modem/LineWait.h"
#include "modem/ModemProfiles.h"
#include "script/results/RecordingTrace.h"
#include "script/results/ResultCodes.h"
#include "script/results/StatusText.h"
#include "tests/support/CleanLibraryState.h"
#include "tests/support/FakeComm.h"
#include "tests/support/TestWorld.h"

namespace zorv::test {
namespace {

constexpr double kStart = 10 * 3600.0;
const std::string kWaiting = "Waiting For a Call...";
const std::string kRinging = "Incomming Call... Answering";

// Ten in the morning as seconds since midnight, the virtual clock's start for every test in this
// file.
class AnsweringTest : public ::testing::Test {
protected:
    // The members below are built in declaration order (clean, world, modem, statuses), whatever
    // order the constructor's initialiser list names them in.
    CleanLibraryState clean;  // constructed first, destroyed last

    // modem is built from world.pump, which works only because world is declared above modem;
    // moving modem above world would hand it a pump that does not exist yet.
    AnsweringTest() : modem(world.pump) {
        ResetCommSlots();
        // Every reported status lands in statuses, which each case clears first and then compares
        // in full, repeats included.
        SetStatusHook([this](const std::string& message) { statuses.push_back(message); });
        modem.SetTag("LINE1");
        // The Attention text is set on the profile of the slot found for this control after SetTag
        // has run, so the lookup sees the tag.
        SlotProfile(FINDCOMMSLOT(modem)).Attention = "AT";
        modem.SetPortOpen(true);
        // Both receive settings start at 1 so the cancel test can check that a wait hands them
        // back unchanged.
        modem.SetAutoProcess(1);
        modem.SetRThreshold(1);
    }
    ~AnsweringTest() override {
        // The hook is removed before the vector it writes into is destroyed; slots are reset so
        // the next test starts without this control's slot.
        SetStatusHook(nullptr);
        ResetCommSlots();
    }

    TestWorld world{kStart};
    FakeComm modem;
    std::vector<std::string> statuses;
};

// One answering transcript: the ring count passed in, a script for the peer, and everything
// WAITFORCALL is expected to leave behind.
struct CallCase {
    const char* name;
    int rings;
    std::function<void(FakeComm&)> peer;
    // The rings value left in the in/out argument; a request of 0 comes back as 1.
    int ringsAfter;
    // Every byte written to the line, retries included, in order.
    std::string sent;
    ResultCode code;
    int32_t connectSpeed;
    int32_t carrierSpeed;
    std::string suffix;
    std::vector<std::string> statuses;
    double seconds;  // virtual time the operation took
};

TEST_F(AnsweringTest, WaitForCallTranscripts) {
    // Turns echo on and answers the arming command with OK 0.1 s after it is sent.
    const auto armedOk = [](FakeComm& m, const std::string& arm) {
        m.SetEcho(true);
        m.On(arm, "\r\nOK\r\n", 0.1, 1);
    };
    const std::vector<CallCase> cases = {
        {"two rings then CONNECT 9600",
         2,
         [&](FakeComm& m) {
             // Two rings arm with S0=2; the call completes at the CONNECT 50 s in, with one
             // ringing status per RING line.
             armedOk(m, "ATS0=2\r");
             m.DeliverAfter(30, "\r\nRING\r\n");
             m.DeliverAfter(36, "\r\nRING\r\n");
             m.DeliverAfter(50, "\r\nCONNECT 9600\r\n");
         },
         2,
         "ATS0=2\r",
         RC_CALLER_CONNECTED,
         9600,
         0,
         "",
         {kWaiting, kRinging, kRinging},
         50},
        {"rings 0 is one ring, and a slow connection gets its pause",
         0,
         [&](FakeComm& m) {
             // The expected 19 s is the 10 s arrival plus the pause the case name gives a slow
             // connection; the faster connects below expect no extra time.
             armedOk(m, "ATS0=1\r");
             m.DeliverAfter(10, "\r\nRING\r\n\r\nCONNECT 2400\r\n");
         },
         1,
         "ATS0=1\r",
         RC_CALLER_CONNECTED,
         2400,
         0,
         "",
         {kWaiting, kRinging},
         19},
        {"CARRIER then CONNECT with a protocol suffix",
         1,
         [&](FakeComm& m) {
             armedOk(m, "ATS0=1\r");
             // The carrier speed (28800) is kept apart from the connect speed (57600), and the
             // text after the slash becomes the suffix.
             m.DeliverAfter(10, "\r\nRING\r\n\r\nCARRIER 28800\r\n\r\nCONNECT 57600/V42BIS\r\n");
         },
         1,
         "ATS0=1\r",
         RC_CALLER_CONNECTED,
         57600,
         28800,
         "V42BIS",
         {kWaiting, kRinging},
         10},
        {"CARRIER without a speed takes the connect speed; other lines are passed over",
         1,
         [&](FakeComm& m) {
             armedOk(m, "ATS0=1\r");
             // No RING arrives here, so only the waiting status is reported; the bare CARRIER
             // copies 14400 from the CONNECT that follows.
             m.DeliverAfter(10, "\r\nOK\r\nCARRIER\r\nPROTOCOL: NONE\r\nCONNECT 14400\r\n");
         },
         1,
         "ATS0=1\r",
         RC_CALLER_CONNECTED,
         14400,
         14400,
         "",
         {kWaiting},
         10},
        {"a caller after two silent hours",
         1,
         [&](FakeComm& m) {
             armedOk(m, "ATS0=1\r");
             // 7500 s is more than two hours of silence, and the wait still ends only at the
             // CONNECT.
             m.DeliverAfter(7500, "\r\nCONNECT 19200\r\n");
         },
         1,
         "ATS0=1\r",
         RC_CALLER_CONNECTED,
         19200,
         0,
         "",
         {kWaiting},
         7500},
        {"BUSY line",
         1,
         [&](FakeComm& m) {
             armedOk(m, "ATS0=1\r");
             // BUSY and ERROR end the wait with RC_MODEM_RESULT, and the speeds and suffix come
             // back as 0, 0 and empty rather than the -1 and stale values.
             m.DeliverAfter(5, "\r\nBUSY\r\n");
         },
         1,
         "ATS0=1\r",
         RC_MODEM_RESULT,
         0,
         0,
         "",
         {kWaiting},
         5},
        {"ERROR line",
         1,
         [&](FakeComm& m) {
             armedOk(m, "ATS0=1\r");
             m.DeliverAfter(5, "\r\nERROR\r\n");
         },
         1,
         "ATS0=1\r",
         RC_MODEM_RESULT,
         0,
         0,
         "",
         {kWaiting},
         5},
        {"a modem that refuses to arm auto-answer is not waited on",
         1,
         [&](FakeComm& m) { m.On("ATS0=1\r", "\r\nERROR\r\n", 0.1, 1); },
         1,
         "ATS0=1\r",
         RC_MODEM_RESULT,
         0,
         0,
         "",
         {},
         0.1},
        {"a silent modem: the arming command times out after its three tries",
         1,
         [](FakeComm&) {},
         1,
         "ATS0=1\rATS0=1\rATS0=1\r",
         RC_TIMEOUT,
         0,
         0,
         "",
         {},
         17},
    };
    // Each case gets a fresh control on the shared pump; the clock keeps running across cases, so
    // time is measured from started, not from kStart.
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeComm m(world.pump);
        m.SetTag("LINE1");
        m.SetPortOpen(true);
        // The peer script is installed before the wait starts, so its replies are queued by the
        // time the arming command goes out.
        c.peer(m);
        statuses.clear();
        int rings = c.rings;
        // -1 and "stale" show that every case overwrites all three outputs, failures included.
        int32_t connectSpeed = -1, carrierSpeed = -1;
        std::string suffix = "stale";
        const double started = world.pump.Now();
        WAITFORCALL(m, rings, connectSpeed, carrierSpeed, suffix);
        EXPECT_EQ(GETRESULT(), c.code);
        EXPECT_EQ(rings, c.ringsAfter);
        EXPECT_EQ(m.sent(), c.sent);
        EXPECT_EQ(connectSpeed, c.connectSpeed);
        EXPECT_EQ(carrierSpeed, c.carrierSpeed);
        EXPECT_EQ(suffix, c.suffix);
        EXPECT_EQ(statuses, c.statuses);
        // The 0.2 s tolerance covers small offsets such as the 0.1 s arming reply.
        EXPECT_NEAR(world.pump.Now() - started, c.seconds, 0.2);
        // Cleared so text left over from this case cannot feed the next case's wait.
        WaitCarryOver.clear();
    }
}

// An interrupt 120 s into the wait ends it: a cancel sends ATS0=0, while a closed port sends
// nothing more.
TEST_F(AnsweringTest, WaitForCallEndsWhenCancelledOrWhenThePortGoes) {
    struct Case {
        const char* name;
        std::function<void()> interrupt;
        ResultCode code;
        std::string sent;
        double seconds;
    };
    const std::vector<Case> cases = {
        {"cancel switches auto-answer off", [] { CancelRequested = -1; }, RC_CANCELED, "ATS0=1\rATS0=0\r", 120},
        // The line wait running at that moment ends at once: no caller can come any more.
        {"the port closes under the wait", [this] { modem.SetPortOpen(false); }, RC_PORT_NOT_OPEN, "ATS0=1\r", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The port case leaves the port closed, so any later case reopens it.
        if (!modem.PortOpen()) modem.SetPortOpen(true);
        modem.ClearSent();
        modem.On("ATS0=1\r", "\r\nOK\r\n", 0.1, 1);
        // Only the cancel case sends ATS0=0; its OK reply is ready in case it is sent.
        modem.On("ATS0=0\r", "\r\nOK\r\n", 0.1, 1);
        // The interrupt fires 120 s into the wait, which is the expected duration.
        world.pump.After(120, c.interrupt);
        int rings = 1;
        int32_t connectSpeed = 0, carrierSpeed = 0;
        std::string suffix;
        const double started = world.pump.Now();
        WAITFORCALL(modem, rings, connectSpeed, carrierSpeed, suffix);
        EXPECT_EQ(GETRESULT(), c.code);
        EXPECT_EQ(modem.sent(), c.sent);
        EXPECT_NEAR(world.pump.Now() - started, c.seconds, 0.5);
        // The receive settings are checked only while the port is open, and they must be back at
        // the fixture's 1.
        if (modem.PortOpen()) {
            EXPECT_EQ(modem.AutoProcess(), 1);
            EXPECT_EQ(modem.RThreshold(), 1);
        }
    }
}

// A closed port or an unusable control ends WAITFORCALL before it writes anything or touches its
// outputs, unlike the failures above, which reset the outputs.
TEST_F(AnsweringTest, WaitForCallOnAnUnusableControlTouchesNothing) {
    struct Case {
        const char* name;
        bool open;
        bool throwOnPort;
        ResultCode code;
    };
    for (const Case& c : std::vector<Case>{{"closed port", false, false, RC_PORT_NOT_OPEN},
                                           {"control not usable", true, true, RC_NO_COMM_CONTROL}}) {
        SCOPED_TRACE(c.name);
        FakeComm m(world.pump);
        if (c.open) m.SetPortOpen(true);
        m.ThrowOnCommPort(c.throwOnPort);
        // Counting writes before the call catches any property write as well as any text sent.
        const std::size_t writesBefore = m.writes().size();
        int rings = 0;
        // Odd starting values, so a write to any output shows up.
        int32_t connectSpeed = 7, carrierSpeed = 8;
        std::string suffix = "kept";
        WAITFORCALL(m, rings, connectSpeed, carrierSpeed, suffix);
        EXPECT_EQ(GETRESULT(), c.code);
        EXPECT_EQ(m.writes().size(), writesBefore);
        EXPECT_EQ(rings, 0);
        EXPECT_EQ(connectSpeed, 7);
        EXPECT_EQ(carrierSpeed, 8);
        EXPECT_EQ(suffix, "kept");
    }
}

// A control whose output drains at a set pace (or not at all).
class DrainingComm : public FakeComm {
public:
    using FakeComm::FakeComm;
    // Reports the bytes still queued as the output buffer count; the tests move queued by hand to
    // simulate draining.
    int OutBufferCount() const override { return queued; }
    // Clearing the buffer moves whatever is still queued into discarded, so discarded counts only
    // bytes thrown away, never bytes that drained.
    void SetOutBufferCount(int count) override {
        discarded += queued;
        queued = 0;
        FakeComm::SetOutBufferCount(count);
    }
    int queued = 0;
    int discarded = 0;
};

TEST_F(AnsweringTest, EndCallHangsUp) {
    struct Case {
        const char* name;
        std::string hangupCommand;  // the profile's
        std::function<void(DrainingComm&)> modem;
        std::string sent;
        bool dtrDropped;
        ResultCode code;
        // The bytes ENDCALL threw away by clearing the output buffer.
        int discarded;
    };
    const std::vector<Case> cases = {
        {"escape and the profile's command", "ATH^M",
         [](DrainingComm& m) {
             // The escape is answered, then the profile's "ATH^M" goes out as "ATH\r": the ^M
             // stands for a carriage return in the sent text.
             m.On("+++", "\r\nOK\r\n", 0.2, 1);
             m.On("ATH\r", "\r\nOK\r\n", 0.2, 1);
         },
         "+++ATH\r", false, RC_DISCONNECTED, 0},
        {"a modem that stays online is hung up with DTR", "ATH^M",
         [](DrainingComm& m) {
             m.On("+++", "\r\nOK\r\n", 0.2, 1);
             // ERROR to the hang-up command leaves the modem online, so DTR is dropped.
             m.On("ATH\r", "\r\nERROR\r\n", 0.2, 1);
         },
         "+++ATH\r", true, RC_DISCONNECTED, 0},
        {"a blank profile has no hang-up command: DTR", "", [](DrainingComm& m) { m.On("+++", "\r\nOK\r\n", 0.2, 1); },
         "+++", true, RC_DISCONNECTED, 0},
        {"a modem deaf to the escape is hung up with DTR", "ATH^M", [](DrainingComm&) {}, "+++", true, RC_DISCONNECTED,
         0},
        {"output still draining is let out first", "ATH^M",
         [this](DrainingComm& m) {
             // Of the 30 queued bytes, 10 drain at 0.4, 0.8 and 1.2 s, so the buffer is empty at
             // 1.2 s and nothing is discarded.
             m.queued = 30;
             for (int i = 1; i <= 3; ++i) world.pump.After(i * 0.4, [&m] { m.queued -= 10; });
             m.On("+++", "\r\nOK\r\n", 0.2, 1);
             m.On("ATH\r", "\r\nOK\r\n", 0.2, 1);
         },
         "+++ATH\r", false, RC_DISCONNECTED, 0},
        {"output held for good is given up after a second", "ATH^M",
         [](DrainingComm& m) {
             // Five bytes never drain, so the expected discarded count of 5 shows the buffer was
             // cleared rather than waited on.
             m.queued = 5;
             m.On("+++", "\r\nOK\r\n", 0.2, 1);
             m.On("ATH\r", "\r\nOK\r\n", 0.2, 1);
         },
         "+++ATH\r", false, RC_DISCONNECTED, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrainingComm m(world.pump);
        m.SetTag("END");
        SlotProfile(FINDCOMMSLOT(m)).Attention = "AT";
        SlotProfile(FINDCOMMSLOT(m)).Hangup = c.hangupCommand;
        m.SetPortOpen(true);
        // The carrier is up, so there is a call for ENDCALL to end.
        m.SetCarrier(true);
        c.modem(m);
        ENDCALL(m);
        EXPECT_EQ(GETRESULT(), c.code);
        EXPECT_EQ(m.sent(), c.sent);
        EXPECT_EQ(m.discarded, c.discarded);
        bool dtrDropped = false;
        // A DTR drop shows only as this exact property write in the log.
        for (const std::string& write : m.writes())
            if (write == "DTREnable=False") dtrDropped = true;
        EXPECT_EQ(dtrDropped, c.dtrDropped);
        // Cleared so escape replies left over from this case do not reach the next one.
        WaitCarryOver.clear();
    }
}

TEST_F(AnsweringTest, EndCallWithoutACallStopsTheWaitAroundIt) {
    // A handler ends the session while WAITFORCALL waits: with no call to hang up the
    // cancel request stays and the wait stops, switching auto-answer off.
    modem.On("ATS0=1\r", "\r\nOK\r\n", 0.1, 1);
    modem.On("ATS0=0\r", "\r\nOK\r\n", 0.1, 1);
    // The fixture modem never has a carrier, so this ENDCALL, run 60 s into the wait, has no call
    // to hang up.
    world.pump.After(60, [this] { ENDCALL(modem); });
    int rings = 1;
    int32_t connectSpeed = 0, carrierSpeed = 0;
    std::string suffix;
    WAITFORCALL(modem, rings, connectSpeed, carrierSpeed, suffix);
    EXPECT_EQ(GETRESULT(), RC_CANCELED);
    EXPECT_EQ(modem.sent(), "ATS0=1\rATS0=0\r");
}

}  // namespace
}  // namespace zorv::test
