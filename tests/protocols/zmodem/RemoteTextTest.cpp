// What the other end sends as a name reaches the user's terminal shown, never obeyed.
#include "protocols/core/RemoteText.h"
#include "tests/protocols/kit/PtyPeers.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>

namespace zorv::zmodem {
namespace kit = transfertest;
namespace {

using kit::Bytes;
using kit::Program;
using kit::TempDir;

// sz offers a file too large for ZMODEM under a name full of terminal commands (a window
// title, a screen clear); zorvxfer skips it and says so with the commands made visible.
TEST(RemoteText, ZorvxferShowsAnOfferedNameWithItsControlsVisible) {
    if (std::system("command -v sz >/dev/null 2>&1") != 0) GTEST_SKIP() << "lrzsz's sz is not installed";
    TempDir src, dst, logs;
    const std::string hostile = "big\x1b]0;owned\x07\x1b[2J";
    // Sparse: 5 GB on the offer, nothing on the disk.
    kit::WriteWholeFile(src.File(hostile), "");
    ASSERT_EQ(truncate(src.File(hostile).c_str(), 5LL << 30), 0);
    kit::WriteWholeFile(src.File("small"), "ok");
    Program sender{{"sz", hostile, "small"}, src.Path(), logs.File("sz.log")};
    Program receiver{{kit::ZorvxferPath(), "receive", dst.Path()}, dst.Path(), logs.File("ours.log")};
    EXPECT_FALSE(kit::RunPeers(sender, receiver, {}, 120).timedOut);
    EXPECT_EQ(dst.Names(), std::vector<std::string>{"small"});

    Bytes log;
    ASSERT_TRUE(kit::ReadWholeFile(logs.File("ours.log"), log));
    EXPECT_NE(log.find("skipped big^[]0;owned^G^[[2J: too large"), std::string::npos) << VisibleText(log);
    // The only control sequence left is zorvxfer's own line clearing.
    for (size_t at; (at = log.find("\r\x1b[K")) != std::string::npos;) log.erase(at, 4);
    EXPECT_EQ(log.find_first_of("\x1b\x07"), std::string::npos) << VisibleText(log);
}

}  // namespace
}  // namespace zorv::zmodem
