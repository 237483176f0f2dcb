// Pauses and waits for text, in virtual time against a scripted line.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "modem/Answering.h"
#include "modem/Dialing.h"
#include "modem/LineWait.h"
#include "modem/ModemCommands.h"
#include "modem/ModemProfiles.h"
#include "script/results/ResultCodes.h"
#include "tests/support/CleanLibraryState.h"
#include "tests/support/FakeComm.h"
#include "tests/support/TestWorld.h"
#include "util/Error.h"

namespace zorv::test {
namespace {

class LineWaitTest : public ::testing::Test {
protected:
    CleanLibraryState clean;  // constructed first, destroyed last

    // comm is built from world.pump, so world must stay declared above comm; members are built in
    // declaration order.
    LineWaitTest() : world(10 * 3600.0), comm(world.pump) {
        comm.SetPortOpen(true);
        comm.SetCarrier(true);
    }

    TestWorld world;
    FakeComm comm;
};

// One wait: text arriving at set times, the carry-over before and after, and what WAITFORSTRING
// returns.
struct WaitCase {
    const char* name;
    std::vector<std::pair<double, std::string>> arrivals;  // seconds after the start, text
    // Loaded into WaitCarryOver before the wait; the wait looks at it first.
    std::string carryIn;
    std::string target;
    int timeout;
    // Nonzero leaves the target out of the returned text, but the target is still used up.
    int excludeTarget;
    ResultCode result;
    std::string text;
    std::string carryOut;
};

TEST(LineWait, WaitForStringOutcomes) {
    CleanLibraryState clean;
    // Long enough that the test expects an overflow.
    const std::string flood(20000, 'x');
    // On a match, what follows the target becomes the new carry-over; on a timeout the carry-over
    // stays as it was ("old ", "NO", or empty), and what arrived is returned but not kept.
    const std::vector<WaitCase> cases = {
        {"echo then OK", {{0.2, "ATZ\r"}, {0.4, "\r\nOK\r\n"}}, "", "OK", 5, 0, RC_WAIT_MATCHED, "ATZ\r\r\nOK", "\r\n"},
        {"target split over three reads",
         {{1, "CONN"}, {2, "EC"}, {3, "T 2400\r\n"}},
         "",
         "CONNECT",
         10,
         0,
         RC_WAIT_MATCHED,
         "CONNECT",
         " 2400\r\n"},
        {"excluded target", {{1, "login: "}}, "", ": ", 5, 1, RC_WAIT_MATCHED, "login", ""},
        {"excluded target at the very start", {}, "OK rest", "OK", 5, 1, RC_WAIT_MATCHED, "", " rest"},
        {"first occurrence wins", {{1, "a?b?c"}}, "", "?", 5, 0, RC_WAIT_MATCHED, "a?", "b?c"},
        {"silence times out", {}, "", "OK", 5, 0, RC_TIMEOUT, "", ""},
        {"timeout keeps what came and the old carry-over",
         {{1, "RING"}},
         "old ",
         "OK",
         3,
         0,
         RC_TIMEOUT,
         "old RING",
         "old "},
        {"timeout 0 still finds the carried-over target", {}, "OK\r\n", "OK", 0, 0, RC_WAIT_MATCHED, "OK", "\r\n"},
        {"timeout 0 without the target", {}, "NO", "OK", 0, 0, RC_TIMEOUT, "NO", "NO"},
        {"empty target matches any text", {{1, "abc"}}, "", "", 5, 0, RC_WAIT_MATCHED, "", "abc"},
        {"case matters", {{1, "ok\r\n"}}, "", "OK", 2, 0, RC_TIMEOUT, "ok\r\n", ""},
        {"overflow hands the text back", {{1, flood}}, "", "OK", 5, 0, RC_WAIT_OVERFLOW, flood, ""},
        {"target inside the overflowing read",
         {{1, flood + "OK!"}},
         "",
         "OK",
         5,
         0,
         RC_WAIT_MATCHED,
         flood + "OK",
         "!"},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        FakeComm comm(world.pump);
        comm.SetPortOpen(true);
        // Each case seeds the global carry-over itself, so no leftover from the previous case
        // reaches it.
        WaitCarryOver = c.carryIn;
        for (const auto& [delay, text] : c.arrivals) comm.DeliverAfter(delay, text);
        // The arguments are the target, a timeout in seconds, the carrier check (0 is off) and the
        // exclude flag.
        const std::string text = WAITFORSTRING(comm, c.target, c.timeout, 0, c.excludeTarget);
        EXPECT_EQ(GETRESULT(), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(WaitCarryOver, c.carryOut);
    }
}

TEST(LineWait, TimeoutAndPauseLastTheirSecondsAlsoOverMidnight) {
    // The second start is 4 s before midnight, so both 10 s waits cross it.
    for (double start : {10 * 3600.0, 86400.0 - 4}) {
        SCOPED_TRACE(start);
        TestWorld world(start);
        FakeComm comm(world.pump);
        comm.SetPortOpen(true);
        WaitCarryOver.clear();
        // A wait that lost track of the clock would never end: stop it loudly instead.
        world.pump.After(25, [] { throw std::runtime_error("the wait did not end"); });

        WAITFORSTRING(comm, "OK", 10, 0, 0);
        EXPECT_EQ(GETRESULT(), RC_TIMEOUT);
        // Both checks require at least the full 10 s and at most 0.2 s over.
        EXPECT_GE(world.pump.Now() - start, 10.0);
        EXPECT_LT(world.pump.Now() - start, 10.2);

        const double pauseStart = world.pump.Now();
        PAUSESECONDS(10);
        EXPECT_GE(world.pump.Now() - pauseStart, 10.0);
        EXPECT_LT(world.pump.Now() - pauseStart, 10.2);
    }
}

TEST_F(LineWaitTest, PauseRunsEventsAndLeavesResultAlone) {
    // The result is set beforehand to show the pause leaves it alone.
    SETRESULT(RC_WAIT_MATCHED);
    CancelRequested = -1;
    int ran = 0;
    // An event with a zero delay still runs inside a zero-second pause.
    world.pump.After(0, [&] { ++ran; });
    PAUSESECONDS(0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(GETRESULT(), RC_WAIT_MATCHED);
    EXPECT_EQ(CancelRequested, -1);  // a pause does not look at it
}

TEST_F(LineWaitTest, CarryOverFeedsTheNextWait) {
    // One delivery carries both lines, so the later waits must be served from the carry-over.
    comm.DeliverAfter(1, "OK\r\nCONNECT 2400\r\n");
    EXPECT_EQ(WAITFORSTRING(comm, "OK", 5, 0, 0), "OK");
    // The read count is taken after the first wait; the two waits that follow must not raise it.
    const int reads = comm.inputReads();
    // The carry-over now starts with "\r\n", so the excluded target matches at once and returns
    // nothing.
    EXPECT_EQ(WAITFORSTRING(comm, "\r\n", 5, 0, 1), "");
    EXPECT_EQ(WAITFORSTRING(comm, "\r\n", 5, 0, 1), "CONNECT 2400");
    EXPECT_EQ(GETRESULT(), RC_WAIT_MATCHED);
    EXPECT_EQ(comm.inputReads(), reads);  // nothing had to be received again
    EXPECT_EQ(WaitCarryOver, "");

    // One occurrence answers one wait only.
    comm.DeliverAfter(1, "READY");
    WAITFORSTRING(comm, "READY", 5, 0, 0);
    EXPECT_EQ(GETRESULT(), RC_WAIT_MATCHED);
    // The READY line was used up by the first wait, so this one times out.
    WAITFORSTRING(comm, "READY", 5, 0, 0);
    EXPECT_EQ(GETRESULT(), RC_TIMEOUT);
}

TEST_F(LineWaitTest, OverflowLetsTheCallerWaitAgain) {
    // kWaitTextLimit dots on their own do not overflow; the two dots that follow push the total to
    // the limit plus 2, and all of it is returned.
    comm.DeliverAfter(1, std::string(kWaitTextLimit, '.'));
    comm.DeliverAfter(2, "..");
    comm.DeliverAfter(3, "tail OK");
    EXPECT_EQ(WAITFORSTRING(comm, "OK", 10, 0, 0).size(), kWaitTextLimit + 2);
    EXPECT_EQ(GETRESULT(), RC_WAIT_OVERFLOW);
    // "tail OK" comes after the overflow and is left for this second wait, which matches it.
    EXPECT_EQ(WAITFORSTRING(comm, "OK", 10, 0, 0), "tail OK");
    EXPECT_EQ(GETRESULT(), RC_WAIT_MATCHED);
}

TEST_F(LineWaitTest, CancelFromANestedHandler) {
    CancelRequested = -1;  // a stale request from before the wait does not count
    comm.DeliverAfter(1, "Please wait");
    // Cancel at 2 s; the OK due at 3 s is never seen.
    world.pump.After(2, [] { CancelRequested = -1; });
    comm.DeliverAfter(3, "OK");
    const std::string text = WAITFORSTRING(comm, "OK", 30, 0, 0);
    EXPECT_EQ(GETRESULT(), RC_CANCELED);
    EXPECT_EQ(text, "Please wait");
    // The wait uses up the request, leaving 0 for the next wait.
    EXPECT_EQ(CancelRequested, 0);
    // The wait ends within 0.2 s of the cancel.
    EXPECT_LT(world.pump.Now(), 10 * 3600.0 + 2.2);
}

TEST_F(LineWaitTest, CarrierLossEndsOnlyACheckingWait) {
    comm.DeliverAfter(1, "NO CAR");
    // The carrier drops at 2 s; only the wait passing -1 as the carrier check ends on it.
    comm.DropCarrierAfter(2);
    EXPECT_EQ(WAITFORSTRING(comm, "OK", 30, -1, 0), "NO CAR");
    EXPECT_EQ(GETRESULT(), RC_CARRIER_LOST);

    comm.DeliverAfter(1, "OK");
    EXPECT_EQ(WAITFORSTRING(comm, "OK", 30, 0, 0), "OK");  // carrier not checked
    EXPECT_EQ(GETRESULT(), RC_WAIT_MATCHED);
}

// The port closes under a running wait (an event handler closed it, or the call
// ended): every wait on the line ends at its next look with -104, long before its own
// limit, and keeps what it had received.
TEST(LineWait, EveryWaitEndsWhenThePortClosesUnderIt) {
    // The port closes at 5 s, against limits of 600 s in every case.
    constexpr double kClosesAfter = 5;
    struct Case {
        const char* name;
        std::function<std::string(FakeComm&)> wait;  // returns the text the wait handed back, if any
        std::string text;
    };
    const std::vector<Case> cases = {
        {"WAITFORSTRING", [](FakeComm& c) { return WAITFORSTRING(c, "OK", 600, 0, 0); }, "Please wait"},
        {"WAITFORSTRING checking the carrier", [](FakeComm& c) { return WAITFORSTRING(c, "OK", 600, -1, 0); },
         "Please wait"},
        {"WAITFORANY",
         [](FakeComm& c) {
             int index = 0;
             return WAITFORANY(c, {"OK", "ERROR"}, 600, 0, 0, index);
         },
         "Please wait"},
        {"SENDMODEMCMD",
         [](FakeComm& c) {
             std::string command = "ATZ\r";
             ModemResult result = MR_NONE;
             SENDMODEMCMD(c, command, 3, 600, result);
             return std::string();
         },
         ""},
        {"PLACECALL waiting for CONNECT",
         [](FakeComm& c) {
             ModemResult result = MR_NONE;
             int32_t connectSpeed = 0, carrierSpeed = 0;
             std::string suffix;
             PLACECALL(c, "5551234", 3, 600, result, connectSpeed, carrierSpeed, suffix);
             return std::string();
         },
         ""},
        {"WAITFORCALL",
         [](FakeComm& c) {
             c.On("ATS0=1\r", "\r\nOK\r\n", 0.1, 1);
             int rings = 1;
             int32_t connectSpeed = 0, carrierSpeed = 0;
             std::string suffix;
             WAITFORCALL(c, rings, connectSpeed, carrierSpeed, suffix);
             return std::string();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        ResetCommSlots();
        FakeComm comm(world.pump);
        comm.SetTag("LINE1");
        SlotProfile(FINDCOMMSLOT(comm)).Attention = "AT";
        comm.SetPortOpen(true);
        comm.SetCarrier(true);
        CleanLibraryState::Clear();
        comm.DeliverAfter(1, "Please wait");
        world.pump.After(kClosesAfter, [&comm] { comm.SetPortOpen(false); });
        const double started = world.pump.Now();
        EXPECT_EQ(c.wait(comm), c.text);
        EXPECT_EQ(GETRESULT(), RC_PORT_NOT_OPEN);
        // Each case must end within 0.5 s of the close.
        EXPECT_LT(world.pump.Now() - started, kClosesAfter + 0.5);
    }
    // This test has no fixture, so it resets the slots itself.
    ResetCommSlots();
}

TEST(LineWait, UnusableControlIsReportedBeforeAnythingIsTouched) {
    struct Case {
        const char* name;
        bool throwOnCommPort;
        bool open;
        ResultCode result;
    };
    for (const Case& c : {Case{"control unusable", true, true, RC_NO_COMM_CONTROL},
                          Case{"port closed", false, false, RC_PORT_NOT_OPEN}}) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        FakeComm comm(world.pump);
        if (c.open) comm.SetPortOpen(true);
        comm.SetAutoProcess(1);
        comm.ThrowOnCommPort(c.throwOnCommPort);
        // "kept" shows that neither wait touches the carry-over.
        WaitCarryOver = "kept";
        const size_t writes = comm.writes().size();
        int index = 5;
        // Returns an empty string and sets the index to -1 before anything is read.
        EXPECT_EQ(WAITFORANY(comm, {"OK"}, 5, 0, 0, index), "");
        EXPECT_EQ(GETRESULT(), c.result);
        EXPECT_EQ(index, -1);
        EXPECT_EQ(WAITFORSTRING(comm, "OK", 5, 0, 0), "");
        EXPECT_EQ(GETRESULT(), c.result);
        EXPECT_EQ(comm.writes().size(), writes);
        EXPECT_EQ(WaitCarryOver, "kept");
    }
}

TEST_F(LineWaitTest, ReceiveSettingsAreZeroWhileWaitingAndRestoredAfter) {
    // Three distinct nonzero values, so their restoration can be told apart.
    comm.SetAutoProcess(2);
    comm.SetRThreshold(1);
    comm.SetInputLen(3);
    int autoProcessSeen = -1, thresholdSeen = -1, inputLenSeen = -1;
    // Probes the settings 1 s into the wait, while it is still running.
    world.pump.After(1, [&] {
        autoProcessSeen = comm.AutoProcess();
        thresholdSeen = comm.RThreshold();
        inputLenSeen = comm.InputLen();
    });
    comm.DeliverAfter(2, "long answer OK");
    EXPECT_EQ(WAITFORSTRING(comm, "OK", 5, 0, 0), "long answer OK");  // read in one piece
    EXPECT_EQ(autoProcessSeen, 0);
    EXPECT_EQ(thresholdSeen, 0);
    EXPECT_EQ(inputLenSeen, 0);
    EXPECT_EQ(comm.AutoProcess(), 2);
    EXPECT_EQ(comm.RThreshold(), 1);
    EXPECT_EQ(comm.InputLen(), 3);
}

TEST_F(LineWaitTest, WaitForAnyTakesTargetsInListOrder) {
    struct Case {
        const char* name;
        std::string arrives;
        std::vector<std::string> targets;
        int exclude;
        std::string text;
        int index;
        std::string carryOut;
    };
    // The index counts from 1 in target-list order, and the list order wins over where a target
    // sits in the text: "OK" wins even though "BUSY" arrives first.
    const std::vector<Case> cases = {
        {"CR LF before CR", "OK\r\n", {"\r\n", "\r"}, 0, "OK\r\n", 1, ""},
        {"CR alone", "OK\r", {"\r\n", "\r"}, 0, "OK\r", 2, ""},
        {"earlier target in the list wins over earlier text", "BUSY then OK", {"OK", "BUSY"}, 0, "BUSY then OK", 1, ""},
        {"excluded", "RING\r\nRING", {"\r\n"}, -1, "RING", 1, "RING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitCarryOver.clear();
        comm.DeliverAfter(0.5, c.arrives);
        int index = 0;
        EXPECT_EQ(WAITFORANY(comm, c.targets, 5, 0, c.exclude, index), c.text);
        EXPECT_EQ(GETRESULT(), RC_WAIT_MATCHED);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(WaitCarryOver, c.carryOut);
    }
    int index = 0;
    // A fractional timeout; on a timeout the index is -1.
    WAITFORANY(comm, {"OK", "ERROR"}, 2.5, 0, 0, index);
    EXPECT_EQ(GETRESULT(), RC_TIMEOUT);
    EXPECT_EQ(index, -1);
}

// A line whose reads fail now and then.
class FlakyComm : public FakeComm {
public:
    using FakeComm::FakeComm;
    // Throws a device I/O error while failures remains above 0, one per read, then reads normally.
    std::string Input() override {
        if (failures > 0) {
            --failures;
            throw Error(ErrorNumber::DeviceIO, "Device I/O error");
        }
        return FakeComm::Input();
    }
    int failures = 0;
};

TEST_F(LineWaitTest, ReadErrorsEndWaitForStringButNotWaitForAny) {
    FlakyComm flaky(world.pump);
    flaky.SetPortOpen(true);
    flaky.SetAutoProcess(1);

    // WAITFORANY rides over two failed reads and still matches.
    flaky.failures = 2;
    flaky.DeliverAfter(1, "OK\r\n");
    int index = 0;
    EXPECT_EQ(WAITFORANY(flaky, {"\r\n"}, 5, 0, 0, index), "OK\r\n");
    EXPECT_EQ(GETRESULT(), RC_WAIT_MATCHED);

    flaky.failures = 1;
    flaky.DeliverAfter(1, "OK\r\n");
    // A single failed read escapes from WAITFORSTRING as Error.
    EXPECT_THROW(WAITFORSTRING(flaky, "\r\n", 5, 0, 0), Error);
    EXPECT_EQ(flaky.AutoProcess(), 1);  // written back on the way out
}

}  // namespace
}  // namespace zorv::test
