// Our engine (through zorvxfer) against lrzsz's sz and rz, and against itself, over
// pseudo-terminals, with the line in the test's hands.
#include "tests/protocols/kit/PtyPeers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <csignal>

namespace zorv::zmodem {
namespace kit = transfertest;
namespace {

using kit::ExpectNoWrongFile;
using kit::ExpectReceived;
using kit::Names;
using kit::PutFiles;

using kit::Bytes;
using kit::Faults;
using kit::NamedData;
using kit::Program;
using kit::TempDir;

// The shell's `command -v` fails for a name not on the PATH, and `&&` makes the status zero only
// when both sz and rz are found.
bool haveLrzsz() { return std::system("command -v sz >/dev/null 2>&1 && command -v rz >/dev/null 2>&1") == 0; }

// The batch covers a zero-length file, a single byte, exactly 1024 and 8192 bytes, every byte
// value, 10 MiB (10 << 20 = 10485760 bytes) and a name with spaces; the second argument of
// RandomBytes varies per file, so no two random files share contents.
std::vector<NamedData> Batch() {
    return {
        {"empty", ""},
        {"one", "1"},
        {"exact1k.bin", kit::RandomBytes(1024, 7)},
        {"exact8k.bin", kit::RandomBytes(8192, 8)},
        {"every-byte.bin", kit::EveryByteValue(64)},
        {"ten-mb.bin", kit::RandomBytes(10 << 20, 9)},
        {"name with spaces.txt", "text\r\n"},
    };
}

// The arguments are reordered for kit::Zorvxfer, with options first and then the mode; the default
// of no options gives a plain run.
Program Ours(const std::string& mode, const TempDir& dir, std::vector<std::string> args, const TempDir& logs,
             const std::string& log, std::vector<std::string> options = {}) {
    return kit::Zorvxfer(options, mode, args, dir, logs, log);
}

// The tool name becomes the first argument, so {"a", "b"} runs as {"sz", "a", "b"}, and its log is
// named after the tool (sz.log or rz.log) in the shared logs folder.
Program Lrzsz(const std::string& tool, const TempDir& dir, std::vector<std::string> args, const TempDir& logs) {
    args.insert(args.begin(), tool);
    return kit::InFolder(args, dir, logs, tool + ".log");
}

class ZmodemInterop : public testing::Test {
protected:
    // Runs before each test body, so every test of the fixture is skipped, not failed, when lrzsz
    // is absent.
    void SetUp() override {
        if (!haveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
    }
};

TEST_F(ZmodemInterop, BatchBetweenAllPairs) {
    const auto files = Batch();
    const auto names = Names(files);
    // Each run names a direction and two flags; the sender lambda reads oursSend and the receiver
    // lambda reads oursReceive, so "ours to ours" starts zorvxfer at both ends, and no run pairs
    // lrzsz with itself.
    kit::ExpectBatchBetweenPeers(
        files, {{"sz to ours", false, true, ""}, {"ours to rz", true, false, ""}, {"ours to ours", true, true, ""}},
        [&](const kit::PeerRun& run, const TempDir& dir, const TempDir& logs) {
            return run.oursSend ? Ours("send", dir, names, logs, "send.log") : Lrzsz("sz", dir, names, logs);
        },
        [](const kit::PeerRun& run, const TempDir& dir, const TempDir& logs) {
            return run.oursReceive ? Ours("receive", dir, {}, logs, "receive.log") : Lrzsz("rz", dir, {}, logs);
        });
}

// Lines that eat control characters: every one escaped, asked for by either end.
TEST_F(ZmodemInterop, EscapingEveryControlCharacter) {
    std::vector<NamedData> files = {{"ctl.bin", kit::EveryByteValue(200)}, {"r.bin", kit::RandomBytes(300000, 15)}};
    TempDir src, logs;
    PutFiles(src, files);
    // The senders are built once, up front; each case still gets its own empty destination folder
    // at the receiving end.
    struct Case {
        const char* what;
        Program sender;
        bool oursReceive;
    } cases[] = {
        {"ours escaping to rz", Ours("send", src, Names(files), logs, "send.log", {"--escape-control"}), false},
        {"sz -e to ours", Lrzsz("sz", src, {"-e", "ctl.bin", "r.bin"}, logs), true},
        {"sz to ours asking for escapes", Lrzsz("sz", src, Names(files), logs), true},
    };
    for (const auto& c : cases) {
        TempDir dst;
        // Our receiver always gets --escape-control, so in the last case only the receiving end
        // asks for escaping.
        Program receiver = c.oursReceive ? Ours("receive", dst, {}, logs, "receive.log", {"--escape-control"})
                                         : Lrzsz("rz", dst, {}, logs);
        auto r = kit::RunPeers(c.sender, receiver);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.senderExit, 0);
        EXPECT_EQ(r.receiverExit, 0);
        ExpectReceived(dst, files, false);
    }
}

TEST_F(ZmodemInterop, ResumeOfAHalfReceivedFile) {
    std::vector<NamedData> files = {{"big.bin", kit::RandomBytes(4 << 20, 12)}};
    TempDir src, dst, logs;
    PutFiles(src, files);
    // A partial file holding the first 2 MiB (2 << 20 = 2097152 bytes) is planted, and the log
    // check below looks for that same offset.
    kit::WriteWholeFile(dst.File("big.bin.part"), files[0].data.substr(0, 2 << 20));
    auto r = kit::RunPeers(Lrzsz("sz", src, {"big.bin"}, logs), Ours("receive", dst, {}, logs, "receive.log"));
    EXPECT_EQ(r.receiverExit, 0);
    // Only big.bin may remain, so the .part file must not be left beside it.
    EXPECT_EQ(dst.Names(), std::vector<std::string>{"big.bin"});
    ExpectReceived(dst, files, false);
    Bytes log;
    kit::ReadWholeFile(logs.File("receive.log"), log);
    EXPECT_NE(log.find("resuming big.bin at 2097152"), std::string::npos) << log;
    // The 3 MiB bound lies between the 2 MiB still to send and the 4 MiB of the whole file, so a
    // full resend would fail this check.
    EXPECT_LT(r.carried, 3 << 20);  // the first half did not travel again
}

// One end stops part way: an interrupted zorvxfer cancels and the other end stops; a
// cancel from the other end stops ours; a sender that just dies leaves ours to time out.
// No file looks complete afterwards.
TEST_F(ZmodemInterop, CancelFromEachSide) {
    std::vector<NamedData> files = {{"c.bin", kit::RandomBytes(20 << 20, 13)}};
    TempDir src, logs;
    PutFiles(src, files);
    // Ten 0x18 bytes and then ten backspaces; FramesTest shows that four 0x18 bytes are not
    // reported as a cancel, but a fifth one is.
    const std::string cancel = std::string(10, '\x18') + std::string(10, '\b');
    struct Case {
        const char* what;
        bool oursSend;
        bool interruptSender, interruptReceiver;
        std::string toReceiver, toSender;
    } cases[] = {
        {"ours interrupted while receiving from sz", false, false, true, "", ""},
        {"ours interrupted while sending to rz", true, true, false, "", ""},
        {"sz's end cancels", false, false, false, cancel, ""},
        {"rz's end cancels", true, false, false, "", cancel},
        {"sz dies without a word", false, true, false, "", ""},
    };
    for (const auto& c : cases) {
        TempDir dst;
        // A one-second silence and three retries let our end give up well inside the 60-second
        // limit of the run, which timedOut must not reach.
        std::vector<std::string> quick = {"--silence", "1", "--retries", "3"};
        Program sender =
            c.oursSend ? Ours("send", src, {"c.bin"}, logs, "send.log", quick) : Lrzsz("sz", src, {"c.bin"}, logs);
        Program receiver =
            c.oursSend ? Lrzsz("rz", dst, {}, logs) : Ours("receive", dst, {}, logs, "receive.log", quick);
        // Progress is reported again and again past 2 MiB; the flag makes each interrupt signal go
        // out once.
        bool sent = false;
        kit::RelayEvents events;
        events.onProgress = [&](int64_t carried, pid_t s, pid_t r) {
            if (carried > (2 << 20) && !sent) {
                sent = true;
                if (c.interruptSender) kill(s, SIGTERM);
                if (c.interruptReceiver) kill(r, SIGTERM);
            }
        };
        // The cancel bytes are injected at the same 2 MiB mark as the interrupts, so every case
        // stops at a similar point in the file.
        events.injectAt = 2 << 20;
        events.injectToReceiver = c.toReceiver;
        events.injectToSender = c.toSender;
        auto r = kit::RunPeers(sender, receiver, {}, 60, events);
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(r.senderExit, 0);
        EXPECT_NE(r.receiverExit, 0);
        // Only when ours receives: it must keep the data as c.bin.part and never under the final
        // name; rz's folder is not inspected.
        if (!c.oursSend) {
            EXPECT_EQ(dst.Names(), std::vector<std::string>{"c.bin.part"});
        }
    }
}

// Damage on the line, with lrzsz as the peer as well as ours: each run completes with
// identical files or fails; never a success with a wrong file, never a partial file under
// the final name. When our receiver gave up, the partial file it kept is continued by the
// next transfer over a clean line.
TEST_F(ZmodemInterop, DamagedLine) {
    std::vector<NamedData> files = {{"n.bin", kit::RandomBytes(300000, 14)}, {"m.bin", kit::EveryByteValue(40)}};
    TempDir src, logs;
    PutFiles(src, files);
    struct Case {
        const char* what;
        bool oursSend, oursReceive;
        Faults faults;
        uint32_t seeds;
        bool mustComplete;
    } cases[] = {
        {"sz to ours, flips", false, true, {2e-5, 0, true, -1, 0, -1, 1}, 1, false},
        {"sz to ours, drops", false, true, {0, 2e-5, true, -1, 0, -1, 2}, 1, false},
        {"ours to rz, flips and drops", true, false, {1e-5, 1e-5, true, -1, 0, -1, 3}, 1, false},
        {"sz to ours, flips 1e-4 both ways", false, true, {1e-4, 0, true, -1, 0, -1, 10}, 3, false},
        {"ours to rz, flips 1e-4 both ways", true, false, {1e-4, 0, true, -1, 0, -1, 20}, 3, false},
        {"ours to ours, flips 1e-4 both ways", true, true, {1e-4, 0, true, -1, 0, -1, 30}, 3, true},
        {"sz to ours, flips 1e-3 both ways", false, true, {1e-3, 0, true, -1, 0, -1, 40}, 1, false},
        {"ours to rz, flips 1e-3 both ways", true, false, {1e-3, 0, true, -1, 0, -1, 50}, 1, false},
        {"ours to ours, flips 1e-3 both ways", true, true, {1e-3, 0, true, -1, 0, -1, 60}, 3, false},
        {"ours to ours, flips and drops", true, true, {3e-5, 3e-5, true, -1, 0, -1, 4}, 1, true},
        {"ours to ours, 4 s stall", true, true, {0, 0, true, 0.05, 4, -1, 5}, 1, true},
        {"sz to ours, hang-up", false, true, {0, 0, true, -1, 0, 200000, 6}, 1, false},
    };
    const std::vector<std::string> quick = {"--silence", "1", "--retries", "8"};
    auto sending = [&](bool ours) {
        return ours ? Ours("send", src, Names(files), logs, "send.log", quick) : Lrzsz("sz", src, Names(files), logs);
    };
    for (const auto& c : cases) {
        for (uint32_t seed = 0; seed < c.seeds; ++seed) {
            TempDir dst;
            Program receiver = c.oursReceive ? Ours("receive", dst, {}, logs, "receive.log", quick)
                                             : Lrzsz("rz", dst, {"-t", "10"}, logs);
            Faults f = c.faults;
            // Each repetition offsets the case's seed, so its runs see different damage, and the
            // trace prints the resulting seed so a failure can be replayed.
            f.seed += seed;
            auto r = kit::RunPeers(sending(c.oursSend), receiver, f, 180);
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(f.seed));
            EXPECT_FALSE(r.timedOut);
            // The exit status judged is zorvxfer's; in an ours-to-ours case that is the
            // receiver's, because oursReceive is checked first.
            int ours = c.oursReceive ? r.receiverExit : r.senderExit;
            if (ours == 0) {
                ExpectReceived(dst, files, false);
            } else if (c.oursReceive) {
                ExpectNoWrongFile(dst, files, false);
                auto again = kit::RunPeers(sending(c.oursSend), Ours("receive", dst, {}, logs, "again.log", quick));
                EXPECT_EQ(again.receiverExit, 0) << "the next transfer over a clean line";
                ExpectReceived(dst, files, false);
            }
            // A case that cuts the line must fail; mustComplete cases must succeed; every other
            // case may end either way as long as the file checks hold.
            if (c.faults.cutAfter >= 0) {
                EXPECT_NE(ours, 0);
            } else if (c.mustComplete) {
                EXPECT_EQ(ours, 0);
            }
        }
    }
}

TEST_F(ZmodemInterop, HostileNameFromSz) {
    TempDir src, parent, logs;
    // The target folder is a child of parent, so the check on parent's names shows that nothing
    // was written beside the target folder.
    std::string folder = parent.File("dl");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // The escape byte in this name must come out as an underscore ("esc_[2Jname"), so no control
    // byte reaches the stored name.
    kit::WriteWholeFile(src.File("esc\x1b[2Jname"), "ctl");
    // A leading dot must be replaced, so this file is expected under the name _profile.
    kit::WriteWholeFile(src.File(".profile"), "dot");
    // A file already named "same" sits in the target folder; it must keep its contents, and the
    // incoming copy must be stored as same.1.
    kit::WriteWholeFile(folder + "/same", "existing");
    kit::WriteWholeFile(src.File("same"), "new");
    Program sender = Lrzsz("sz", src, {"esc\x1b[2Jname", ".profile", "same"}, logs);
    // Our receiver runs in src but is handed the folder as its destination, so files land only
    // where the argument names.
    Program receiver = Ours("receive", src, {folder}, logs, "receive.log");
    auto r = kit::RunPeers(sender, receiver);
    EXPECT_EQ(r.receiverExit, 0);
    EXPECT_EQ(parent.Names(), std::vector<std::string>{"dl"});
    Bytes got;
    EXPECT_TRUE(kit::ReadWholeFile(folder + "/esc_[2Jname", got));
    EXPECT_EQ(got, "ctl");
    EXPECT_TRUE(kit::ReadWholeFile(folder + "/_profile", got));
    EXPECT_EQ(got, "dot");
    kit::ReadWholeFile(folder + "/same", got);
    EXPECT_EQ(got, "existing");
    kit::ReadWholeFile(folder + "/same.1", got);
    EXPECT_EQ(got, "new");
}

}  // namespace
}  // namespace zorv::zmodem
