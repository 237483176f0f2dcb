// The demo board sends a file by B Plus as the host, end to end: over TCP and telnet to
// our terminal end as a comm control starts it (protocol 7), and over the board's
// serial-line mode to zorvxfer.
#include "protocols/core/TransferCodes.h"
#include "tests/tools/zorvbbs/BbsTestKit.h"
#include "tools/zorvbbs/BbsCaller.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace zorv::bbs::test {
namespace {

// Logged in with dialogue B, asks for `file` and answers B at the protocol prompt.
void AskForBplus(TelnetClient& caller, const char* file) {
    const std::pair<const char*, const char*> steps[] = {
        {kGraphicsPrompt, "n"},    {kFirstNamePrompt, "demo"}, {kLastNamePrompt, ""},   {kPasswordPrompt, "demo"},
        {kMessageScanPrompt, "n"}, {kMainMenuPrompt, "D"},     {kFileNamePrompt, file}, {kProtocolPrompt, "B"}};
    for (const auto& [prompt, answer] : steps) {
        std::string got;
        ASSERT_TRUE(caller.ReadUntil(prompt, got)) << "waiting for: " << prompt << "\ngot: " << got;
        caller.Send(std::string(answer) + "\r");
    }
}

class BplusBoard : public ::testing::Test {
protected:
    void SetUp() override {
        if (BinPath("zorvbbs").empty() || BinPath("zorvxfer").empty())
            GTEST_SKIP() << "zorvbbs or zorvxfer is not built";
        WriteFile(board.AreaPath("SAMPLE.BIN"), SampleBytes(150000, 7));
    }
    std::string Received(const char* name) const { return ReadFile(downloads.filePath(name).toStdString()); }
    Board board;
    QTemporaryDir downloads;
};

TEST_F(BplusBoard, DownloadOverTheNetwork) {
    ASSERT_TRUE(board.Start());
    TelnetClient caller;
    ASSERT_TRUE(caller.Connect(board.Port()));
    AskForBplus(caller, "sample.bin");
    EXPECT_EQ(caller.ReceiveFile(downloads.path().toStdString(), 60, XFER_CSERVE_BPLUS).status, XFER_IDLE);
    EXPECT_TRUE(SameBytes(Received("SAMPLE.BIN"), ReadFile(board.AreaPath("SAMPLE.BIN"))));
    std::string got;
    EXPECT_TRUE(caller.ReadUntil("Transfer complete.", got)) << got;
    EXPECT_NE(board.Log().find("sending SAMPLE.BIN (150000 bytes) with B Plus"), std::string::npos) << board.Log();
    EXPECT_TRUE(board.WaitForLog("transfer complete")) << board.Log();
}

TEST_F(BplusBoard, ZorvxferDownloadsOverTheBoardsLine) {
    ASSERT_TRUE(board.StartPty());
    TelnetClient caller;
    ASSERT_TRUE(caller.OpenLine(board.LinePath()));
    AskForBplus(caller, "SAMPLE.BIN");
    // From here zorvxfer has the line: the host's ENQ waits in it, unread.
    QProcess xfer;
    xfer.setStandardInputFile(QString::fromStdString(board.LinePath()));
    xfer.setStandardOutputFile(QString::fromStdString(board.LinePath()));
    xfer.setStandardErrorFile(downloads.filePath("zorvxfer.log"));
    xfer.start(QString::fromStdString(BinPath("zorvxfer")),
               {"--protocol", "bplus", "--quiet", "receive", downloads.path()});
    ASSERT_TRUE(xfer.waitForFinished(60000)) << board.Log();
    EXPECT_EQ(xfer.exitCode(), 0) << Received("zorvxfer.log");
    EXPECT_TRUE(SameBytes(Received("SAMPLE.BIN"), ReadFile(board.AreaPath("SAMPLE.BIN"))));
    EXPECT_TRUE(board.WaitForLog("transfer complete")) << board.Log();
}

}  // namespace
}  // namespace zorv::bbs::test
