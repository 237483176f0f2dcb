// An error packet's text is the other end's own words: it is kept for the user with its
// terminal commands made visible, at either end of a transfer.
#include "modem/CommControl.h"
#include "protocols/kermit/KermitPacket.h"
#include "protocols/kermit/KermitParams.h"
#include "protocols/kermit/KermitReceiver.h"
#include "protocols/kermit/KermitSender.h"
#include "tests/protocols/kit/TransferTestKit.h"

#include <gtest/gtest.h>

namespace zorv::kermit {
namespace {

namespace kit = transfertest;

TEST(KermitRemoteText, ErrorPacketTextIsShownNotObeyed) {
    // ESC and BEL travel control-prefixed: "#[" and "#G".
    const std::string error = EncodePacket({1, 'E', "#[]0;owned#G#[[2Jgone"}, 1, {});
    const std::string expected = "the other end stopped: ^[]0;owned^G^[[2Jgone";

    kit::TempDir dir;
    DownloadFolder folder(dir.Path());
    KermitReceiver receiver(folder);
    receiver.Start(0);
    receiver.Feed(EncodePacket({0, 'S', EncodeParams(Params{})}, 1, {}) + error);
    EXPECT_EQ(receiver.Status(), XFER_FAILED);
    EXPECT_EQ(receiver.Progress().lastMessage, expected);

    KermitSender sender(kit::MemoryFiles({{"x", "1"}}));
    sender.Start(0);
    sender.Feed(EncodePacket({0, 'E', "#[]0;owned#G#[[2Jgone"}, 1, {}));
    EXPECT_EQ(sender.Status(), XFER_FAILED);
    EXPECT_EQ(sender.Progress().lastMessage, expected);
}

}  // namespace
}  // namespace zorv::kermit
