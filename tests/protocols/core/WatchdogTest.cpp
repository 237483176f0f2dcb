// The bound on a transfer that gets nowhere: the watchdog alone on a scripted engine,
// then every engine both ways against a peer that keeps talking, then zorvxfer against
// lrzsz with everything it says lost on the line.
#include "platform/comm/TransferFactory.h"
#include "protocols/bplus/BplusTransfers.h"
#include "protocols/core/FileStore.h"
#include "protocols/core/ProgressWatchdog.h"
#include "protocols/core/TransferCodes.h"
#include "tests/protocols/kit/PtyPeers.h"
#include "util/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace zorv {
namespace {

using transfertest::TempDir;

// An engine whose progress the test writes.
class ScriptedEngine : public TransferSession {
public:
    void Start(double) override {}
    void Tick(double) override {}
    void Feed(const uint8_t*, size_t) override {}
    bool WantsToSend() override { return !out_.empty(); }
    size_t TakeOutgoing(uint8_t* buffer, size_t max) override {
        const size_t n = std::min(max, out_.size());
        std::copy(out_.begin(), out_.begin() + static_cast<long>(n), buffer);
        out_.erase(0, n);
        return n;
    }
    void Abort() override {
        out_ = "CANCEL";
        finished_ = true;
        reportStatus(XFER_ABORT);
        reportStatus(XFER_FAILED);
    }
    void CarrierLost() override {}
    int Status() const override { return status_; }
    bool Finished() const override { return finished_; }
    TransferProgress Progress() const override { return progress; }

    TransferProgress progress;

private:
    std::string out_;
    bool finished_ = false;
};

struct Watched {
    ScriptedEngine* engine;
    ProgressWatchdog session;
    std::vector<int> statuses;

    explicit Watched(double limit) : Watched(limit, std::make_unique<ScriptedEngine>()) {
        session.SetStatusHandler([this](int s) { statuses.push_back(s); });
    }
    // Ticks every 0.1 s from `from` until the session ends or `until`; `step` changes the
    // engine's progress before each tick. Returns when it ended, -1 if it did not.
    double Run(double from, double until, const std::function<void(double, TransferProgress&)>& step) {
        for (int i = 0; from + i * 0.1 <= until; ++i) {
            const double t = from + i * 0.1;
            if (step) step(t, engine->progress);
            session.Tick(t);
            if (session.Finished()) return t;
        }
        return -1;
    }

private:
    Watched(double limit, std::unique_ptr<ScriptedEngine> made) : engine(made.get()), session(std::move(made), limit) {}
};

// Whole multiples of the step, free of rounding.
bool Every(double t, double period) { return std::lround(t * 10) % std::lround(period * 10) == 0; }

TEST(ProgressWatchdog, SlowProgressRunsOnAndAStallEndsItWithATimeOut) {
    Watched w(10);
    w.session.Start(0);
    // A byte every half bound, for six bounds: never cut.
    EXPECT_EQ(w.Run(0, 60,
                    [](double t, TransferProgress& p) {
                        if (Every(t, 5)) p.bytesDone += 1;
                    }),
              -1);
    // Then nothing new: the end comes one bound after the last byte, at 60.
    const double end = w.Run(60.1, 200, {});
    EXPECT_NEAR(end, 70, 0.15);
    EXPECT_EQ(w.session.Status(), XFER_TIMED_OUT);
    EXPECT_EQ(w.session.Progress().lastMessage, "no progress for 10 s");
    // The engine's cancel goes out; its own 6 and -1 are not the caller's news.
    uint8_t buffer[16];
    ASSERT_TRUE(w.session.WantsToSend());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), w.session.TakeOutgoing(buffer, sizeof buffer)), "CANCEL");
    EXPECT_EQ(w.statuses, std::vector<int>{XFER_TIMED_OUT});
    // As after an engine's own time-out, the caller's abort turns 9 into -1.
    w.session.Abort();
    EXPECT_EQ(w.statuses, (std::vector<int>{XFER_TIMED_OUT, XFER_FAILED}));
    EXPECT_TRUE(w.session.Finished());
}

TEST(ProgressWatchdog, OnlyNewBytesAndWholeFilesCount) {
    struct Case {
        const char* what;
        std::function<void(double, TransferProgress&)> step;  // called every 0.1 s
        double end;                                           // -1: runs on
    } cases[] = {
        {"the same bytes again and again (ZRPOS 0 for ever)",
         [](double t, TransferProgress& p) { p.bytesDone = std::lround(t * 10) % 30 * 100; }, 2.9 + 10},
        {"a resumed file starts where it continues",
         [](double t, TransferProgress& p) {
             p.fileName = "a";
             p.resumedFrom = p.bytesDone = t < 3 ? 5000 : 5001;
         },
         3 + 10},
        {"a file whose first block comes with its name",
         [](double t, TransferProgress& p) {
             if (t >= 3) {
                 p.fileName = "a";
                 p.bytesDone = 1024;
             }
         },
         3 + 10},
        {"file after file refused",
         [](double t, TransferProgress& p) {
             if (Every(t, 2)) {
                 ++p.filesFailed;
                 p.fileName = "f" + std::to_string(p.filesFailed);
             }
         },
         10},
        {"many small files, a file every 5 s", [](double t, TransferProgress& p) { p.filesDone = int(t / 5); }, -1},
        {"a new file every 5 s that gets a byte",
         [](double t, TransferProgress& p) {
             p.fileName = "f" + std::to_string(int(t / 5));
             p.bytesDone = std::lround(t * 10) % 50 == 49 ? 1 : 0;
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watched w(10);
        w.session.Start(0);
        const double end = w.Run(0, 60, c.step);
        if (c.end < 0) EXPECT_EQ(end, -1);
        else EXPECT_NEAR(end, c.end, 0.15);
    }
}

// --- every engine, both ways ---

// Two ends of a transfer on a virtual clock, over a line that carries `bytesPerSecond`
// each way; `testedSays` may change what the tested end says on its way
// (lose it, damage it) at time t. Runs until the tested end has finished and said its
// last, or the limit.
struct LineRun {
    double endedAt = -1;      // when the tested end finished
    size_t saidAfterEnd = 0;  // bytes the tested end sent once finished (its cancel)
    bool peerGaveUp = false;  // the peer had ended the transfer first
    double longestStall = 0;  // the longest time the tested end's bytesDone stood still
};

LineRun RunLine(TransferSession& tested, TransferSession& peer, double bytesPerSecond, double limit,
                const std::function<void(double, std::string&)>& testedSays) {
    LineRun run;
    const double dt = 0.02;
    std::vector<uint8_t> buffer(size_t(std::ceil(bytesPerSecond * dt)) + 1);
    double credit = 0;  // what the line can carry now, each way
    int64_t lastBytes = 0;
    double lastAdvance = 0;
    tested.Start(0);
    peer.Start(0);
    for (int i = 0; i * dt < limit; ++i) {
        const double t = i * dt;
        tested.Tick(t);
        peer.Tick(t);
        const TransferProgress p = tested.Progress();
        if (p.bytesDone != lastBytes) {
            lastBytes = p.bytesDone;
            lastAdvance = t;
        }
        run.longestStall = std::max(run.longestStall, t - lastAdvance);
        if (run.endedAt < 0 && tested.Finished()) {
            run.endedAt = t;
            run.peerGaveUp = peer.Finished();
        }
        credit = std::min(credit + bytesPerSecond * dt, double(buffer.size()));
        const size_t perStep = size_t(credit);
        credit -= double(perStep);
        if (!tested.WantsToSend() && run.endedAt >= 0) break;
        if (perStep == 0) continue;
        if (tested.WantsToSend()) {
            const bool ended = tested.Finished();
            std::string said(reinterpret_cast<const char*>(buffer.data()), tested.TakeOutgoing(buffer.data(), perStep));
            if (ended) run.saidAfterEnd += said.size();
            testedSays(t, said);
            peer.Feed(said);
        }
        if (peer.WantsToSend()) tested.Feed(buffer.data(), peer.TakeOutgoing(buffer.data(), perStep));
    }
    return run;
}

// In B Plus the dialer is always the terminal end: its peer is the host, which sends
// the file the terminal receives or asks for the one it sends.
std::unique_ptr<TransferSession> MakeBplusHost(const TransferRequest& peer) {
    bplus::BplusOptions options;
    options.timeout = peer.timeout;
    options.maxRetries = peer.retries;
    if (peer.direction == TransferDirection::Send) {
        std::string error;
        return bplus::MakeHostDownload(OpenSendFile(peer.files.front(), error), options);
    }
    return std::make_unique<bplus::BplusSession>(bplus::Role::Host, std::make_unique<DownloadFolder>(peer.folder),
                                                 nullptr, options, "data.bin");
}

// The tested end against the opposite engine, which asks again every second for ever
// (and has no bound of its own); the tested end has retries without end, so nothing but
// its bound stops it.
struct Ends {
    std::unique_ptr<TransferSession> tested, peer;
};
Ends MakeEnds(int protocol, TransferDirection direction, const std::string& file, const TempDir& testedDir,
              const TempDir& peerDir, double bound) {
    TransferRequest tested;
    tested.protocol = protocol;
    tested.direction = direction;
    tested.retries = 1000000;
    tested.noProgressLimit = bound;
    TransferRequest peer = tested;
    const bool receiving = direction == TransferDirection::Receive;
    peer.direction = receiving ? TransferDirection::Send : TransferDirection::Receive;
    peer.timeout = 1;
    peer.noProgressLimit = 1e9;
    (receiving ? peer : tested).files = {file};
    tested.folder = testedDir.Path();
    peer.folder = peerDir.Path();
    if (protocol == XFER_CSERVE_BPLUS) return {MakeTransferSession(tested), MakeBplusHost(peer)};
    return {MakeTransferSession(tested), MakeTransferSession(peer)};
}

TEST(ProgressWatchdog, EveryEngineEitherWayEndsWhenThePeerNeverHearsIt) {
    const double bound = 30;
    TempDir files;
    transfertest::WriteWholeFile(files.File("data.bin"), transfertest::RandomBytes(64 * 1024, 7));
    int engines = 0;
    // Every protocol code: an engine added later is in the table by itself.
    for (int protocol = XFER_XMODEM_CHECKSUM; protocol <= XFER_CSERVE_BPLUS; ++protocol) {
        for (TransferDirection direction : {TransferDirection::Receive, TransferDirection::Send}) {
            for (bool fromStart : {true, false}) {
                const bool receiving = direction == TransferDirection::Receive;
                SCOPED_TRACE("protocol " + std::to_string(protocol) + (receiving ? " receiving" : " sending") +
                             (fromStart ? ", lost from the start" : ", lost from the first byte"));
                TempDir testedDir, peerDir;
                Ends ends;
                try {
                    ends = MakeEnds(protocol, direction, files.File("data.bin"), testedDir, peerDir, bound);
                } catch (const Error& e) {
                    ASSERT_EQ(e.number(), ErrorNumber::OperationNotValid);
                    continue;  // no engine for this protocol
                }
                ++engines;
                // The line loses everything the tested end says, from the start or from its
                // first committed byte on.
                double lostFrom = fromStart ? 0 : -1;
                TransferSession& testedEnd = *ends.tested;
                const LineRun run = RunLine(testedEnd, *ends.peer, 100000, 4 * bound, [&](double t, std::string& said) {
                    if (lostFrom < 0 && testedEnd.Progress().bytesDone > 0) lostFrom = t;
                    if (lostFrom >= 0) said.clear();
                });
                ASSERT_GE(lostFrom, 0);
                if (run.endedAt < 0) {
                    ADD_FAILURE() << "still running after " << 4 * bound << " s";
                    continue;
                }
                // What was already on its way may still commit for a second or two.
                EXPECT_LE(run.endedAt, lostFrom + bound + 3);
                // YMODEM-G's receiver cancels at its first time-out: that peer does not
                // keep talking, and its cancel ends the transfer well within the bound.
                if (run.peerGaveUp) continue;
                // (the first byte came one step before the line was seen losing)
                EXPECT_GE(run.endedAt, lostFrom + bound - 0.021);
                EXPECT_EQ(testedEnd.Status(), XFER_TIMED_OUT);
                EXPECT_EQ(testedEnd.Progress().lastMessage, "no progress for 30 s");
                EXPECT_GT(run.saidAfterEnd, 0u) << "no cancel went out";
            }
        }
    }
    EXPECT_GE(engines, 8 * 2 * 2);
}

// A 1K block takes about 35 s at 300 bit/s: a block that has to go three times must not
// trip the default bound, on either end.
TEST(ProgressWatchdog, At300BitsASecondABlockSentThreeTimesIsNotCut) {
    using namespace transfertest;
    const Bytes data = RandomBytes(5 * 1024, 11);
    TempDir files;
    WriteWholeFile(files.File("data.bin"), data);
    struct Case {
        const char* what;
        int protocol;
        size_t headerBytes;  // what goes before the first data block
    } cases[] = {{"XMODEM-1K", XFER_XMODEM_1K, 0}, {"YMODEM", XFER_YMODEM_BATCH, 133}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir received;
        TransferRequest send, receive;
        send.protocol = receive.protocol = c.protocol;
        send.direction = TransferDirection::Send;
        // Long enough for a block to get through before asking again.
        send.timeout = receive.timeout = 60;
        send.files = {files.File("data.bin")};
        receive.folder = received.Path();
        if (c.protocol == XFER_XMODEM_1K) receive.files = {"data.bin"};
        auto sender = MakeTransferSession(send);
        auto receiver = MakeTransferSession(receive);
        // A bit flips in the second block's first two copies (a 1K block is 1029 bytes).
        size_t said = 0;
        const LineRun run = RunLine(*sender, *receiver, 30, 1200, [&](double, std::string& bytes) {
            for (size_t i = 0; i < bytes.size(); ++i, ++said) {
                if (said == c.headerBytes + 1029 + 500 || said == c.headerBytes + 2 * 1029 + 500) bytes[i] ^= 4;
            }
        });
        EXPECT_EQ(sender->Status(), XFER_IDLE) << sender->Progress().lastMessage;
        EXPECT_EQ(receiver->Status(), XFER_IDLE) << receiver->Progress().lastMessage;
        EXPECT_GT(run.longestStall, 100) << "the block did not go three times";
        Bytes got;
        ASSERT_TRUE(ReadWholeFile(received.File("data.bin"), got));
        EXPECT_EQ(got, data);
    }
}

// --- zorvxfer against lrzsz ---

bool HaveLrzsz() { return std::system("command -v sz >/dev/null 2>&1 && command -v sb >/dev/null 2>&1") == 0; }

TEST(ProgressWatchdog, ZorvxferEndsSoonAfterItsTimeoutWhenNothingItSaysArrives) {
    if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, sb) is not installed";
    using namespace transfertest;
    TempDir src, dst, logs;
    WriteWholeFile(src.File("f.bin"), RandomBytes(20000, 3));
    struct Case {
        const char* sender;
        const char* protocol;
    } cases[] = {{"sb", "ymodem"}, {"sz", "zmodem"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        Faults deaf;
        deaf.dropRate = 1;
        deaf.forwardChannelToo = false;  // the sender's bytes arrive, ours are all lost
        const Program sender = InFolder({c.sender, "f.bin"}, src, logs, std::string(c.sender) + ".log");
        const Program receiver =
            Zorvxfer({"--protocol", c.protocol, "--timeout", "5"}, "receive", {}, dst, logs, "receive.log");
        const auto start = std::chrono::steady_clock::now();
        const PeersResult r = RunPeers(sender, receiver, deaf, 60);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.receiverExit, 1);
        // Ours ends at 5 s; the relay hangs up on the sender two seconds later.
        EXPECT_LT(seconds, 5 + 2 + 8);
        Bytes log;
        ASSERT_TRUE(ReadWholeFile(logs.File("receive.log"), log));
        EXPECT_NE(log.find("no progress for 5 s"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace zorv
