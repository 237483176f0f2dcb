// zorvxfer's progress with standard error going to a file (not a terminal): plain
// lines, no escape codes; and its session log.
#include "tests/protocols/kit/PtyPeers.h"

#include <gtest/gtest.h>
#include <cstring>
#include <regex>

#include "protocols/core/RemoteText.h"

namespace zorv::zmodem {
namespace kit = transfertest;
namespace {

using kit::Bytes;
using kit::Program;
using kit::TempDir;

// Builds a run of the zorvxfer binary: its path, then args in order, started in dir's folder, with
// its standard error written to errorLog.
Program Zorvxfer(std::vector<std::string> args, const TempDir& dir, const std::string& errorLog) {
    Program p;
    p.argv = {kit::ZorvxferPath()};
    p.argv.insert(p.argv.end(), args.begin(), args.end());
    p.folder = dir.Path();
    p.errorLog = errorLog;
    return p;
}

TEST(ZorvxferProgress, PlainLinesWithoutEscapesAndASessionLog) {
    TempDir src, dst, logs;
    // 3 << 20 is 3145728 bytes, the size that the progress and log lines below must name; b.txt's
    // "small\n" is the 6 bytes named for it.
    const std::vector<kit::NamedData> files = {{"a.bin", kit::RandomBytes(3 << 20, 5)}, {"b.txt", "small\n"}};
    kit::PutFiles(src, files);
    const Program sender = Zorvxfer({"send", "a.bin", "b.txt"}, src, logs.File("send.err"));
    const Program receiver = Zorvxfer({"--log", logs.File("session.log"), "receive"}, dst, logs.File("receive.err"));
    const kit::PeersResult result = kit::RunPeers(sender, receiver, {}, 120);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.senderExit, 0);
    EXPECT_EQ(result.receiverExit, 0);
    kit::ExpectReceived(dst, files);

    for (const char* side : {"send.err", "receive.err"}) {
        Bytes err;
        ASSERT_TRUE(kit::ReadWholeFile(logs.File(side), err));
        SCOPED_TRACE(side + std::string(":\n") + VisibleText(err));
        // Neither ESC nor carriage return may appear, so progress is never redrawn in place when
        // standard error is a file.
        EXPECT_EQ(err.find_first_of("\x1b\r"), std::string::npos);
        for (const char* line :
             {"file a.bin (3145728 bytes)\n", "file done: a.bin\n", "file b.txt (6 bytes)\n", "file done: b.txt\n"})
            EXPECT_NE(err.find(line), std::string::npos) << line;
        // A progress line must start after a newline and give the percentage, then the bytes so
        // far out of 3145728.
        EXPECT_TRUE(std::regex_search(err, std::regex("\na\\.bin [0-9]+% [0-9]+/3145728 bytes")));
        const std::string end = "transfer done\n";
        // The size check comes first: if the log were shorter than the suffix, err.size() -
        // end.size() would wrap around and compare would throw.
        EXPECT_TRUE(err.size() >= end.size() && err.compare(err.size() - end.size(), end.size(), end) == 0);
    }

    Bytes log;
    ASSERT_TRUE(kit::ReadWholeFile(logs.File("session.log"), log));
    SCOPED_TRACE(log);
    // A raw string, so the backslashes reach the regex: a date, then a time with milliseconds,
    // then one space.
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
    // Each pattern is anchored to the start of the log or to a newline and must end its line, so
    // text inside a longer line does not count; dots and parentheses are escaped for the regex.
    for (const char* line :
         {"start zorvxfer receive \\(zmodem\\)", "xfer file a\\.bin \\(3145728 bytes\\)", "xfer file done: b\\.txt",
          "xfer transfer done", "outcome transfer done \\(exit status 0\\)"})
        EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)" + stamp + line + "\n"))) << line;
}

// The receiver may write 32 KiB files only (as if its disk were full): it ends on the
// system's reason, and no progress line of the file comes after it.
TEST(ZorvxferProgress, AWriteFailureEndsOnTheSystemsReason) {
    TempDir src, dst, logs;
    kit::PutFiles(src, {{"a.bin", kit::RandomBytes(120000, 9)}});
    const Program sender = Zorvxfer({"send", "a.bin"}, src, logs.File("send.err"));
    Program receiver = Zorvxfer({"receive"}, dst, logs.File("receive.err"));
    // An ignored SIGXFSZ stays ignored across exec, so the write fails with EFBIG.
    receiver.argv.insert(receiver.argv.begin(), {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\""});
    const kit::PeersResult result = kit::RunPeers(sender, receiver, {}, 120);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.receiverExit, 1);

    Bytes err;
    ASSERT_TRUE(kit::ReadWholeFile(logs.File("receive.err"), err));
    SCOPED_TRACE(VisibleText(err));
    // Built from strerror(EFBIG), so the expected reason is the platform's own wording, on a line
    // of its own.
    const std::string failure = "\ncannot write a.bin: " + std::string(std::strerror(EFBIG)) + "\n";
    const size_t at = err.find(failure);
    ASSERT_NE(at, std::string::npos);
    // Only what follows the failure line is checked: it must hold no further a.bin percentage and
    // must end with the failed outcome.
    const std::string after = err.substr(at + failure.size());
    EXPECT_FALSE(std::regex_search(after, std::regex("a\\.bin [0-9]+%"))) << after;
    EXPECT_TRUE(after.ends_with("transfer failed\n")) << after;
}

}  // namespace
}  // namespace zorv::zmodem
