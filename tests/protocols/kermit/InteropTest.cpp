// Our engine (through zorvxfer) against gkermit and against itself over pseudo-terminals,
// with the line in the test's hands.
#include "tests/protocols/kit/PtyPeers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <csignal>

namespace zorv::kermit {
namespace {

using transfertest::ExpectNoWrongFile;
using transfertest::ExpectReceived;
using transfertest::Names;
using transfertest::PutFiles;

namespace kit = transfertest;
using kit::Bytes;
using kit::Faults;
using kit::NamedData;
using kit::Program;
using kit::TempDir;

bool haveGkermit() { return std::system("command -v gkermit >/dev/null 2>&1") == 0; }

std::vector<NamedData> Batch() {
    return {
        {"empty", ""},
        {"one", "1"},
        {"every-byte.bin", kit::EveryByteValue(64)},
        {"random.bin", kit::RandomBytes(1 << 20, 9)},
        {"text.txt", "line one\r\nline two\n"},
    };
}

Program Ours(const std::string& mode, const TempDir& dir, std::vector<std::string> args, const TempDir& logs,
             std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--protocol", "kermit"});
    return kit::Zorvxfer(options, mode, args, dir, logs, mode + ".log");
}

// Binary, names as they are, quiet; receiving, an incomplete file is not kept.
Program Gkermit(const std::string& mode, const TempDir& dir, std::vector<std::string> files, const TempDir& logs,
                std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {"gkermit", "-i", "-P", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (mode == "send") {
        argv.push_back("-s");
        argv.insert(argv.end(), files.begin(), files.end());
    } else {
        argv.push_back("-r");
    }
    return kit::InFolder(argv, dir, logs, "gkermit-" + mode + ".log");
}

class KermitInterop : public testing::Test {
protected:
    void SetUp() override {
        if (!haveGkermit()) GTEST_SKIP() << "gkermit is not installed";
    }
};

TEST_F(KermitInterop, BatchBetweenAllPairs) {
    const auto files = Batch();
    const auto names = Names(files);
    kit::ExpectBatchBetweenPeers(
        files,
        {{"gkermit to ours", false, true, ""}, {"ours to gkermit", true, false, ""}, {"ours to ours", true, true, ""}},
        [&](const kit::PeerRun& run, const TempDir& dir, const TempDir& logs) {
            return run.oursSend ? Ours("send", dir, names, logs) : Gkermit("send", dir, names, logs);
        },
        [](const kit::PeerRun& run, const TempDir& dir, const TempDir& logs) {
            return run.oursReceive ? Ours("receive", dir, {}, logs) : Gkermit("receive", dir, {}, logs);
        });
}

// Every file arrived whole; C-Kermit changes the letter case of the names it stores.
void ExpectReceivedAnyCase(const TempDir& dir, const std::vector<NamedData>& files) {
    auto lower = [](std::string name) {
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return name;
    };
    const std::vector<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), files.size());
    for (const auto& file : files) {
        auto found = std::find_if(names.begin(), names.end(),
                                  [&](const std::string& n) { return lower(n) == lower(file.name); });
        ASSERT_NE(found, names.end()) << file.name;
        Bytes got;
        EXPECT_TRUE(kit::ReadWholeFile(dir.File(*found), got) && got == file.data) << file.name;
    }
}

bool haveCKermit() { return std::system("command -v kermit >/dev/null 2>&1") == 0; }

// C-Kermit binary, no init file, with `settings` (its commands) first.
Program CKermit(const std::string& mode, const TempDir& dir, std::vector<std::string> files, const TempDir& logs,
                const std::vector<std::string>& options, const std::string& settings) {
    std::vector<std::string> argv = {"kermit", "-Y", "-i"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!settings.empty()) argv.insert(argv.end(), {"-C", settings});
    if (mode == "send") {
        argv.push_back("-s");
        argv.insert(argv.end(), files.begin(), files.end());
    } else {
        argv.push_back("-r");
    }
    return kit::InFolder(argv, dir, logs, "ckermit-" + mode + ".log");
}

// C-Kermit with and without windows, long packets and streaming, each way: the file
// arrives whole and both ends say so. C-Kermit fills the long packets we announce with
// data and puts the check on top (a LENX1 of 95), and, told its line is clear, leaves
// line ends unprefixed in its data.
TEST_F(KermitInterop, CKermitBothWays) {
    if (!haveCKermit()) GTEST_SKIP() << "C-Kermit is not installed";
    const NamedData file = {"DATA.BIN", kit::RandomBytes(300000, 31)};  // C-Kermit sends names in capitals
    TempDir src, logs;
    PutFiles(src, {file});
    const std::vector<std::string> reliable = {"--reliable"};
    struct Case {
        const char* what;
        std::vector<std::string> ckermit;
        std::string settings;
        std::vector<std::string> ours;
    } cases[] = {
        {"stop and wait", {}, "set window 1", {}},
        {"windows of 31, packets of 9024, no streaming", {"-v", "31", "-e", "9024"}, "set streaming off", {}},
        {"windows, both ends reliable: streaming", {"-I", "-v", "31", "-e", "9024"}, "set streaming on", reliable},
        {"C-Kermit reliable, ours not: windows", {"-I", "-v", "31", "-e", "9024"}, "set streaming on", {}},
        {"ours reliable, C-Kermit not", {"-e", "9024"}, "set streaming auto, set reliable off", reliable},
    };
    for (const auto& c : cases) {
        for (bool oursSend : {false, true}) {
            TempDir dst;
            Program sender = oursSend ? Ours("send", src, {file.name}, logs, c.ours)
                                      : CKermit("send", src, {file.name}, logs, c.ckermit, c.settings);
            Program receiver = oursSend ? CKermit("receive", dst, {}, logs, c.ckermit, c.settings)
                                        : Ours("receive", dst, {}, logs, c.ours);
            auto r = kit::RunPeers(sender, receiver, {}, 60);
            SCOPED_TRACE(std::string(c.what) + (oursSend ? ", ours to C-Kermit" : ", C-Kermit to ours"));
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.senderExit, 0);
            EXPECT_EQ(r.receiverExit, 0);
            ExpectReceivedAnyCase(dst, {file});
        }
    }
}

// A partial copy left by an earlier try: our sender proves it and the transfer continues
// it; C-Kermit, which cannot, is never offered it, so it stays and the file arrives
// whole beside it.
TEST_F(KermitInterop, ResumeOnlyWithAProof) {
    const NamedData file = {"R.BIN", kit::RandomBytes(2000000, 77)};
    TempDir src, logs;
    PutFiles(src, {file});
    struct Case {
        const char* what;
        bool ckermitSends;
        std::vector<std::string> names;
        int64_t carriedBelow;
    } cases[] = {
        {"ours to ours", false, {"r.bin"}, 1600000},
        {"C-Kermit to ours", true, {"r.1.bin", "r.bin.part"}, 1 << 30},
    };
    for (const auto& c : cases) {
        if (c.ckermitSends && !haveCKermit()) continue;
        SCOPED_TRACE(c.what);
        TempDir dst;
        kit::WriteWholeFile(dst.File("r.bin.part"), file.data.substr(0, 1500000));
        Program sender =
            c.ckermitSends ? CKermit("send", src, {file.name}, logs, {}, "") : Ours("send", src, {file.name}, logs);
        auto r = kit::RunPeers(sender, Ours("receive", dst, {}, logs), {}, 60);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.senderExit, 0);
        EXPECT_EQ(r.receiverExit, 0);
        EXPECT_EQ(dst.Names(), c.names);
        Bytes got;
        EXPECT_TRUE(kit::ReadWholeFile(dst.File(c.names[0]), got) && got == file.data);
        EXPECT_LT(r.carried, c.carriedBelow);
    }
}

// C-Kermit sends names in capitals: "f.bin" arrives as F.BIN and is stored as f.bin,
// or as F.BIN when told names are literal.
TEST_F(KermitInterop, NamesFromCKermitKeepTheirCase) {
    if (!haveCKermit()) GTEST_SKIP() << "C-Kermit is not installed";
    const NamedData file = {"f.bin", kit::RandomBytes(5000, 78)};
    TempDir src, logs;
    PutFiles(src, {file});
    for (bool literal : {false, true}) {
        SCOPED_TRACE(literal ? "--literal-names" : "default");
        TempDir dst;
        std::vector<std::string> options;
        if (literal) options.push_back("--literal-names");
        auto r = kit::RunPeers(CKermit("send", src, {file.name}, logs, {}, ""), Ours("receive", dst, {}, logs, options),
                               {}, 60);
        EXPECT_EQ(r.senderExit, 0);
        EXPECT_EQ(r.receiverExit, 0);
        ExpectReceived(dst, {{literal ? "F.BIN" : "f.bin", file.data}});
    }
}

TEST_F(KermitInterop, TextFromGkermitIsStoredAsItCame) {
    TempDir src, dst, logs;
    kit::WriteWholeFile(src.File("t.txt"), "one\ntwo\n");
    Program sender = Gkermit("send", src, {"t.txt"}, logs);
    sender.argv[1] = "-T";
    auto r = kit::RunPeers(sender, Ours("receive", dst, {}, logs));
    EXPECT_EQ(r.senderExit, 0);
    EXPECT_EQ(r.receiverExit, 0);
    ExpectReceived(dst, {{"t.txt", "one\r\ntwo\r\n"}});
}

// Bit errors on the line both ways: the files arrive whole, or the transfer fails and no
// file looks complete.
// With C-Kermit: intact or a clean failure, never a file reported complete that is not
// (C-Kermit keeps what it got of a failed file under its name, so its exit status tells).
// Streaming over a damaged line fails at the first damage, cleanly.
TEST_F(KermitInterop, DamagedLine) {
    std::vector<NamedData> files = {{"D.BIN", kit::RandomBytes(300000, 31)}, {"E.BIN", kit::EveryByteValue(40)}};
    TempDir src, logs;
    PutFiles(src, files);
    const std::vector<std::string> quick = {"--silence", "2"};
    const std::vector<std::string> quickReliable = {"--silence", "2", "--reliable"};
    const std::vector<std::string> windows = {"-v", "31", "-e", "9024"};
    const std::vector<std::string> streaming = {"-I", "-v", "31", "-e", "9024"};
    enum Peer { Gk, Ck, Us };
    struct Case {
        const char* what;
        Peer sender, receiver;
        Faults faults;
        bool oursMustFinish;  // our receiver recovers from what the line did
        std::vector<std::string> ckermit;
        const std::vector<std::string>* ours;
    } cases[] = {
        {"gkermit to ours", Gk, Us, {2e-5, 0, true, -1, 0, -1, 41}, true, {}, &quick},
        {"ours to gkermit", Us, Gk, {2e-5, 0, true, -1, 0, -1, 42}, false, {}, &quick},
        {"ours to ours", Us, Us, {1e-4, 0, true, -1, 0, -1, 43}, true, {}, &quick},
        {"ours to ours, lost bytes", Us, Us, {0, 2e-5, true, -1, 0, -1, 44}, true, {}, &quick},
        {"C-Kermit to ours, windows", Ck, Us, {1e-4, 0, true, -1, 0, -1, 45}, false, windows, &quick},
        {"ours to C-Kermit, windows", Us, Ck, {1e-4, 0, true, -1, 0, -1, 46}, false, windows, &quick},
        {"C-Kermit to ours, streaming", Ck, Us, {1e-4, 0, true, -1, 0, -1, 47}, false, streaming, &quickReliable},
        {"ours to C-Kermit, streaming", Us, Ck, {1e-4, 0, true, -1, 0, -1, 48}, false, streaming, &quickReliable},
        {"ours to ours, streaming", Us, Us, {1e-4, 0, true, -1, 0, -1, 49}, false, {}, &quickReliable},
    };
    for (const auto& c : cases) {
        if ((c.sender == Ck || c.receiver == Ck) && !haveCKermit()) continue;
        TempDir dst;
        auto program = [&](Peer peer, const std::string& mode, const TempDir& dir, std::vector<std::string> names) {
            if (peer == Us) return Ours(mode, dir, names, logs, *c.ours);
            if (peer == Ck) return CKermit(mode, dir, names, logs, c.ckermit, "");
            return Gkermit(mode, dir, names, logs, {"-b", "2"});
        };
        Program sender = program(c.sender, "send", src, Names(files));
        Program receiver = program(c.receiver, "receive", dst, {});
        auto r = kit::RunPeers(sender, receiver, c.faults, 300);
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(r.timedOut);
        if (r.receiverExit == 0) ExpectReceivedAnyCase(dst, files);
        else if (c.receiver == Us) ExpectNoWrongFile(dst, files, false);
        // A sender that says it is done was told so for every file.
        if (r.senderExit == 0 && c.receiver != Gk) ExpectReceivedAnyCase(dst, files);
        if (c.oursMustFinish) {
            EXPECT_EQ(r.receiverExit, 0);
        }
    }
}

// One end stops part way: an interrupted zorvxfer sends an error packet and the other end
// stops at once; gkermit ended stops ours too. Our end never leaves a file that looks
// complete.
TEST_F(KermitInterop, CancelFromEachSide) {
    std::vector<NamedData> files = {{"c.bin", kit::RandomBytes(20 << 20, 13)}};
    TempDir src, logs;
    PutFiles(src, files);
    struct Case {
        const char* what;
        bool oursSend, oursReceive;
        bool interruptSender;
    } cases[] = {
        {"ours interrupted while receiving from gkermit", false, true, false},
        {"ours interrupted while sending to gkermit", true, false, true},
        {"ours interrupted while sending to ours", true, true, true},
        {"gkermit interrupted while sending to ours", false, true, true},
    };
    for (const auto& c : cases) {
        TempDir dst;
        const std::vector<std::string> quick = {"--silence", "2", "--retries", "3"};
        Program sender = c.oursSend ? Ours("send", src, {"c.bin"}, logs, quick) : Gkermit("send", src, {"c.bin"}, logs);
        Program receiver = c.oursReceive ? Ours("receive", dst, {}, logs, quick) : Gkermit("receive", dst, {}, logs);
        bool sent = false;
        kit::RelayEvents events;
        events.onProgress = [&](int64_t carried, pid_t s, pid_t r) {
            if (carried > (2 << 20) && !sent) {
                sent = true;
                kill(c.interruptSender ? s : r, SIGTERM);
            }
        };
        auto r = kit::RunPeers(sender, receiver, {}, 60, events);
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(r.senderExit, 0);
        EXPECT_NE(r.receiverExit, 0);
        EXPECT_LT(r.carried, 10 << 20);                           // stopped soon after, not at the end of the file
        if (c.oursReceive) ExpectNoWrongFile(dst, files, false);  // what gkermit keeps is its own affair
    }
}

}  // namespace
}  // namespace zorv::kermit
