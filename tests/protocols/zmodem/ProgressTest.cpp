// zorvxfer's progress with standard error going to a file (not a terminal): plain
// lines, no escape codes; and its session log.
#include "tests/protocols/kit/PtyPeers.h"

#include <gtest/gtest.h>
#include <regex>

#include "protocols/core/RemoteText.h"

namespace zorv::zmodem {
namespace kit = transfertest;
namespace {

using kit::Bytes;
using kit::Program;
using kit::TempDir;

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
        EXPECT_EQ(err.find_first_of("\x1b\r"), std::string::npos);
        for (const char* line : {"file a.bin (3145728 bytes)\n", "file done: a.bin\n", "file b.txt (6 bytes)\n",
                                 "file done: b.txt\n"})
            EXPECT_NE(err.find(line), std::string::npos) << line;
        EXPECT_TRUE(std::regex_search(err, std::regex("\na\\.bin [0-9]+% [0-9]+/3145728 bytes")));
        const std::string end = "transfer done\n";
        EXPECT_TRUE(err.size() >= end.size() && err.compare(err.size() - end.size(), end.size(), end) == 0);
    }

    Bytes log;
    ASSERT_TRUE(kit::ReadWholeFile(logs.File("session.log"), log));
    SCOPED_TRACE(log);
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
    for (const char* line : {"start zorvxfer receive \\(zmodem\\)", "xfer file a\\.bin \\(3145728 bytes\\)",
                                    "xfer file done: b\\.txt", "xfer transfer done",
                                    "outcome transfer done \\(exit status 0\\)"})
        EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)" + stamp + line + "\n"))) << line;
}

}  // namespace
}  // namespace zorv::zmodem
