/*
 * Ends a session early for every protocol: fail() records the visible reason, drops queued output,
 * optionally queues the protocol's cancel, marks the session finished and reports the status;
 * Abort() and CarrierLost() go through it.
 */
#include "protocols/core/SessionEnd.h"

#include "protocols/core/RemoteText.h"
#include "protocols/core/TransferCodes.h"

namespace zorv {

namespace {
constexpr uint8_t CAN = 0x18;
constexpr uint8_t BS = 0x08;
}  // namespace

void AppendCancel(ByteQueue& out) {
    for (int i = 0; i < 10; ++i) out.Push(CAN);
    for (int i = 0; i < 10; ++i) out.Push(BS);
}

void SessionEnd::fail(int status, const std::string& why, bool sendCancel) {
    // Only the first ending counts; later calls change nothing.
    if (finished_) return;
    onFail();
    progress_.lastMessage = VisibleText(why);
    // Cleared before queueCancel, so the cancel replaces unsent frames instead of following them.
    out_.Clear();
    if (sendCancel) queueCancel(why);
    finished_ = true;
    reportStatus(status);
}

void SessionEnd::Abort() {
    if (finished_) {
        if (status_ == XFER_TIMED_OUT || status_ == XFER_CARRIER_LOST) {
            queueCancel("transfer aborted");
            reportStatus(XFER_FAILED);
        }
        return;
    }
    fail(XFER_ABORT, "transfer aborted", true);
    // The handler sees 6 and then -1.
    reportStatus(XFER_FAILED);
}

void SessionEnd::CarrierLost() { fail(XFER_CARRIER_LOST, "carrier lost", false); }

}  // namespace zorv
