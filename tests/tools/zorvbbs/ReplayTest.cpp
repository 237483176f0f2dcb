// zorvbbs --replay: a recorded call served to a telnet caller, the recorded modem
// dialogue left out, a caller that sends something else named in the log.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/zorvbbs/BbsTestKit.h"

namespace zorv::bbs::test {
namespace {

// A call as zorvscript --log records it: the modem's part, the login, a download.
const char* const kRecordedCall =
    "2026-12-12 23:48:00.000 start zorvscript login.scr\n"
    "2026-12-12 23:48:00.100 > ATDT5559678^M\n"
    "2026-12-12 23:48:00.200 < ATDT5559678^M^M^J\n"
    "2026-12-12 23:48:00.300 < CONNECT 2400^M^J\n"
    "2026-12-12 23:48:01.000 < Welcome^M^J\n"
    "2026-12-12 23:48:01.500 < login? \n"
    "2026-12-12 23:48:03.000 > demo^M\n"
    "2026-12-12 23:48:03.200 < Password: \n"
    "2026-12-12 23:48:04.000 > ********^M\n"
    "2026-12-12 23:48:05.000 < Main menu> \n"
    "2026-12-12 23:48:06.000 > D^M\n"
    "2026-12-12 23:48:07.000 xfer ZMODEM receive started\n"
    "2026-12-12 23:48:09.000 xfer file done: DEMO.ZIP\n"
    "2026-12-12 23:48:10.000 < Goodbye^M^J\n";

TEST(BoardReplay, ARecordedCallIsServedToACaller) {
    Board board;
    WriteFile(board.Path("call.log"), kRecordedCall);
    ASSERT_TRUE(board.Start({"--replay", board.Path("call.log")}));

    TelnetClient caller;
    ASSERT_TRUE(caller.Connect(board.Port()));
    std::string got;
    ASSERT_TRUE(caller.ReadUntil("login? ", got));
    // The caller's own modem said ATDT and CONNECT; the board starts after them.
    EXPECT_EQ(got, "Welcome\r\nlogin? ");
    caller.Send("demo\r");
    ASSERT_TRUE(caller.ReadUntil("Password: ", got));
    caller.Send("any password\r");  // masked in the record: anything goes
    ASSERT_TRUE(caller.ReadUntil("Main menu> ", got));
    caller.Send("D\r");
    ASSERT_TRUE(caller.ReadUntil("Goodbye\r\n", got));
    std::string rest;
    EXPECT_TRUE(caller.WaitClosed(rest));
    EXPECT_TRUE(board.WaitForLog("the recorded call ends here")) << board.Log();
    EXPECT_NE(board.Log().find("a transfer was recorded here (ZMODEM receive started); it is not replayed"),
              std::string::npos)
        << board.Log();

    // Another caller parts from the recording: the board says where and hangs up.
    TelnetClient other;
    ASSERT_TRUE(other.Connect(board.Port()));
    ASSERT_TRUE(other.ReadUntil("login? ", got));
    other.Send("guest\r");
    EXPECT_TRUE(other.WaitClosed(rest));
    EXPECT_TRUE(board.WaitForLog("the caller sent \"g")) << board.Log();
    EXPECT_NE(board.Log().find("where the recording has \"demo^M\": the replay ends"), std::string::npos)
        << board.Log();
}

TEST(BoardReplay, ThePseudoTerminalLineServesItToo) {
    Board board;
    WriteFile(board.Path("call.log"), kRecordedCall);
    ASSERT_TRUE(board.StartPty({"--replay", board.Path("call.log")}));
    TelnetClient caller;
    ASSERT_TRUE(caller.OpenLine(board.LinePath()));
    std::string got;
    ASSERT_TRUE(caller.ReadUntil("login? ", got));
    EXPECT_EQ(got, "Welcome\r\nlogin? ");
    caller.Send("demo\r");
    EXPECT_TRUE(caller.ReadUntil("Password: ", got));
}

TEST(BoardReplay, AnUnusableRecordIsRefused) {
    Board board;
    WriteFile(board.Path("bad.log"), std::string("\0\1\2binary", 9));
    EXPECT_FALSE(board.Start({"--replay", board.Path("bad.log")}));
    WriteFile(board.Path("status.log"), "2026-12-12 23:48:00.000 status Dialing\n");
    EXPECT_FALSE(board.Start({"--replay", board.Path("status.log")}));
}

}  // namespace
}  // namespace zorv::bbs::test
