#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/zorvterm/TransferTail.h"

namespace zorv::term {
namespace {

// The end of a ZMODEM data subpacket (ZDLE ZCRCG and a CRC) and binary data around it.
const std::string kFrames = std::string("\xB7\x91Zq\x18h\x7F\x02\xE4", 9) +
                            "\x18"
                            "A\x01\x02"
                            "garbage";
const std::string kBoardText = "\r\nTransfer did not complete.\r\nMain Menu command? ";
const std::string kPeerCancel = std::string(8, '\x18') + std::string(8, '\x08');

TEST(TransferTail, SwallowsTheSendersLastFramesUntilTheLineIsQuietOfThemForASecond) {
    TransferTail tail;
    tail.Begin(100.0);
    EXPECT_EQ(tail.Take(kFrames, 100.2), "");
    EXPECT_EQ(tail.Take(kFrames, 100.9), "");
    // Right behind the last frame: cannot be told from the frames, goes with them.
    EXPECT_EQ(tail.Take(kBoardText, 101.0), "");
    EXPECT_FALSE(tail.Expire(101.8)) << "a second from the last framing byte, not from the start";
    EXPECT_TRUE(tail.Active());
    EXPECT_TRUE(tail.Expire(101.95));
    EXPECT_EQ(tail.Ending(), TransferTail::End::Quiet);
    EXPECT_EQ(tail.Take("typed\r\n", 102.0), "typed\r\n");
}

TEST(TransferTail, TextWithoutFramingBytesDoesNotHoldTheTailOpen) {
    TransferTail tail;
    tail.Begin(5.0);
    EXPECT_EQ(tail.EndsAt(), 6.0);
    EXPECT_EQ(tail.Take(kBoardText, 5.5), "");
    // Text arriving once the quiet second is over shows at once, without waiting for a timer.
    EXPECT_EQ(tail.Take("menu", 6.0), "menu");
    EXPECT_EQ(tail.Ending(), TransferTail::End::Quiet);
}

TEST(TransferTail, EndsWhenTheSenderAnswersWithACancelOfItsOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string shown;
    };
    const Case cases[] = {
        {"in one piece", {kFrames + kPeerCancel + "Transfer aborted.\r\n$ "}, "Transfer aborted.\r\n$ "},
        {"split inside the CAN run and the backspaces",
         {kFrames + "\x18\x18\x18", "\x18\x18\x18\x08\x08", "\x08\x08shell$ "},
         "shell$ "},
    };
    for (const Case& c : cases) {
        TransferTail tail;
        tail.Begin(0.0);
        std::string shown;
        for (const std::string& piece : c.pieces) shown += tail.Take(piece, 0.1);
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(tail.Ending(), TransferTail::End::Acknowledged) << c.what;
    }
    // Four CAN in a row are not a cancel (and two never stand together in ZMODEM data).
    TransferTail tail;
    tail.Begin(0.0);
    EXPECT_EQ(tail.Take("\x18\x18\x18\x18"
                        "a",
                        0.1),
              "");
    EXPECT_TRUE(tail.Active());
}

TEST(TransferTail, ASenderThatNeverStopsIsSwallowedForTenSecondsAtMost) {
    TransferTail tail;
    tail.Begin(0.0);
    double now = 0.0;
    for (; now < TransferTail::kLongestSeconds; now += 0.5) {
        ASSERT_EQ(tail.Take(kFrames, now), "") << now;
        EXPECT_LE(tail.EndsAt(), TransferTail::kLongestSeconds);
    }
    EXPECT_EQ(tail.Take(kFrames, now), kFrames);
    EXPECT_EQ(tail.Ending(), TransferTail::End::Longest);
}

TEST(TransferTail, StoppedOrNeverBegunPassesEverything) {
    TransferTail tail;
    EXPECT_EQ(tail.Take(kFrames, 0.0), kFrames);
    tail.Begin(0.0);
    tail.Stop();
    EXPECT_FALSE(tail.Active());
    EXPECT_EQ(tail.Take(kFrames, 0.1), kFrames);
}

}  // namespace
}  // namespace zorv::term
