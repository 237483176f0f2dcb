// A wait on a real line sleeps until something happens: it costs no wake-ups while the
// line is silent, yet ends promptly when data, a hang-up or a close arrives, and on time.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <memory>

#include "modem/LineWait.h"
#include "platform/comm/CarrierWait.h"
#include "script/results/ResultCodes.h"
#include "tests/platform/comm/CommTestSupport.h"
#include "util/EventPump.h"

namespace zorv::test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Times any thread of this process gave up the processor of its own accord: each is a
// sleep that ended, i.e. a wake-up.
long VoluntarySwitches() {
    long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atol(line.c_str() + 24);
    }
    closedir(tasks);
    return total;
}

class IdleWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.slavePath.empty());
        pty.ReleaseSlave();
        SetPump(&pump);
        comm.SetPortOpen(true);
        ASSERT_TRUE(comm.CDHolding());
    }
    void TearDown() override { SetPump(nullptr); }

    QtEventPump pump;
    PtyPair pty;
    PortComm comm{Ports(pty.slavePath)};
};

// A wait for text that never comes, on an open line: it sleeps through and ends on time.
void ExpectQuietWaitEndingOnTime(CommControl& comm) {
    // The first pass of the loop may still have setting-up work to do.
    PAUSESECONDS(0.2);
    const long before = VoluntarySwitches();
    const auto start = Clock::now();
    const std::string got = WAITFORSTRING(comm, "never sent", 2, -1, 0);
    const double took = SecondsSince(start);
    const long wakeUps = VoluntarySwitches() - before;
    EXPECT_EQ(GETRESULT(), RC_TIMEOUT);
    EXPECT_EQ(got, "");
    // The time of day the waits count in has millisecond steps.
    EXPECT_GE(took, 2.0 - 0.002);
    EXPECT_LT(took, 3.0);
    // A pump that woke every 10 ms and a carrier polled every 55 ms came to over 200.
    EXPECT_LE(wakeUps, 20) << "over " << took << " s";
}

TEST_F(IdleWaitTest, ASilentLineWakesTheWaitAtMostAFewTimesASecondAndItEndsOnTime) {
    ExpectQuietWaitEndingOnTime(comm);
}

// The network modem in a call with a silent host: the socket reports everything.
TEST(IdleWaitOverNetModemTest, ASilentCallWakesTheWaitAtMostAFewTimesASecond) {
    QtEventPump pump;
    SetPump(&pump);
    QTcpServer host;
    ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
    std::unique_ptr<QTcpSocket> call;
    QObject::connect(&host, &QTcpServer::newConnection, &host, [&] { call.reset(host.nextPendingConnection()); });
    NetModemConfig config;
    config.phoneBook["5551000"] = NetTarget{"127.0.0.1", host.serverPort(), false};
    PortComm comm(Ports("", config));
    comm.SetCommPort(2);
    comm.SetPortOpen(true);
    comm.SetOutput("ATDT5551000\r");
    ASSERT_TRUE(WaitFor([&] { return comm.CDHolding() && call; }));
    WAITFORSTRING(comm, "CONNECT", 5, -1, 0);
    WAITFORSTRING(comm, "\n", 5, -1, 0);  // the rest of the result line
    ExpectQuietWaitEndingOnTime(comm);

    // The host hanging up still ends a sleeping wait at once.
    Clock::time_point acted;
    QTimer::singleShot(300, [&] {
        acted = Clock::now();
        call->close();
    });
    WAITFORSTRING(comm, "XYZ", 20, -1, 0);
    EXPECT_EQ(GETRESULT(), RC_CARRIER_LOST);
    EXPECT_LT(SecondsSince(acted), 0.2);
    comm.SetPortOpen(false);
    SetPump(nullptr);
}

// Whatever ends a wait reaches it at once, with nothing polling for it.
TEST_F(IdleWaitTest, DataAHangUpOrAClosedPortEndsASleepingWaitPromptly) {
    struct Case {
        const char* what;
        std::function<void()> act;
        int result;
    };
    const Case cases[] = {
        {"data", [&] { pty.Send("..XYZ"); }, RC_WAIT_MATCHED},
        {"handler closes the port", [&] { comm.SetPortOpen(false); }, RC_PORT_NOT_OPEN},
        {"far end hangs up", [&] { pty.CloseMaster(); }, RC_CARRIER_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!comm.PortOpen()) comm.SetPortOpen(true);
        Clock::time_point acted;
        QTimer::singleShot(300, [&] {
            acted = Clock::now();
            c.act();
        });
        WAITFORSTRING(comm, "XYZ", 20, -1, 0);
        EXPECT_EQ(GETRESULT(), c.result);
        EXPECT_LT(SecondsSince(acted), 0.2);
    }
}

// With its buffer full the control stops reading, and with it the reader that sees a
// pseudo-terminal's hang-up; the carrier is then looked for by polling.
TEST_F(IdleWaitTest, AHangUpIsSeenAlsoWhileTheFullBufferHoldsReadingBack) {
    const std::string flood(PortComm::kInputLimit + 1000, 'x');
    size_t written = 0;
    ASSERT_TRUE(WaitFor([&] {
        const ssize_t n = write(pty.master, flood.data() + written, flood.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        return comm.InBufferCount() == static_cast<int>(PortComm::kInputLimit);
    }));
    pty.CloseMaster();
    EXPECT_TRUE(WaitFor([&] { return !comm.CDHolding(); }));
}

// The driver's wait for a modem-line change, played by a pipe: a byte is a change.
struct PipeWait {
    int fds[2] = {-1, -1};
    PipeWait() { EXPECT_EQ(pipe(fds), 0); }
    ~PipeWait() {
        close(fds[0]);
        close(fds[1]);
    }
    CarrierWait::WaitForChange Wait() {
        return [this] {
            char byte;
            return read(fds[0], &byte, 1) == 1 ? 0 : -1;
        };
    }
    void Change() { EXPECT_EQ(write(fds[1], "c", 1), 1); }
};

TEST(CarrierWaitTest, EachChangeReachesTheEventLoopAndStopEndsAThreadBlockedInTheDriver) {
    PipeWait driver;
    int changes = 0;
    bool unsupported = false;
    CarrierWait wait(
        driver.Wait(), [&] { ++changes; }, [&] { unsupported = true; });
    driver.Change();
    ASSERT_TRUE(WaitFor([&] { return changes >= 1; }));
    driver.Change();
    ASSERT_TRUE(WaitFor([&] { return changes >= 2; }));
    EXPECT_TRUE(wait.Supported());
    EXPECT_FALSE(unsupported);

    // The thread now blocks in its read; Stop must get it out (else this never returns).
    const auto start = Clock::now();
    wait.Stop();
    EXPECT_LT(SecondsSince(start), 2.0);
    driver.Change();
    Settle(0.1);
    EXPECT_EQ(changes, 2);
}

TEST(CarrierWaitTest, ADriverThatCannotWaitForChangesIsReportedOnce) {
    PtyPair pty;  // a pseudo-terminal has no modem lines to wait on
    ASSERT_FALSE(pty.slavePath.empty());
    int changes = 0, unsupported = 0;
    CarrierWait wait(
        CarrierWait::ModemLines(pty.slave), [&] { ++changes; }, [&] { ++unsupported; });
    ASSERT_TRUE(WaitFor([&] { return unsupported > 0; }));
    Settle(0.1);
    EXPECT_EQ(unsupported, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(wait.Supported());
}

}  // namespace
}  // namespace zorv::test
