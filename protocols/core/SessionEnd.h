#pragma once
// What every end of every protocol shares: the bytes queued for the line, the progress,
// and the ways a session ends early.
//
//   fail(status, why, cancel)  ends the session with `status`; with `cancel` the
//                              protocol's cancel (queueCancel) replaces whatever was
//                              still queued
//   Abort()                    a caller's XferStatus := 6: cancel, 6, then -1; after a
//                              time-out (9) or a lost carrier (8) it still sends the
//                              cancel and turns the status into -1
//   CarrierLost()              nothing more goes out; status 8
// The cancel is the CAN sequence of the XMODEM family unless a protocol has its own
// (Kermit's error packet).
#include "protocols/core/ByteQueue.h"
#include "protocols/core/TransferSession.h"

#include <string>

namespace zorv {

// The cancel sequence: CAN bytes the other end counts, then backspaces that erase them
// from a terminal that shows them.
void AppendCancel(ByteQueue& out);

class SessionEnd : public TransferSession {
public:
    bool WantsToSend() override { return !out_.Empty(); }
    size_t TakeOutgoing(uint8_t* buffer, size_t max) override { return out_.Take(buffer, max); }
    void Abort() override;
    void CarrierLost() override;
    int Status() const override { return status_; }
    bool Finished() const override { return finished_; }
    TransferProgress Progress() const override { return progress_; }

protected:
    // `why` may carry the other end's own words: it is kept with its controls made visible.
    void fail(int status, const std::string& why, bool sendCancel);
    // The end's own part of stopping early (its phase, an open file), before the status.
    virtual void onFail() = 0;
    // Queues what tells the other end the transfer is off.
    virtual void queueCancel(const std::string& why) { AppendCancel(out_); }

    ByteQueue out_;
    TransferProgress progress_;
    bool finished_ = false;
};

}  // namespace zorv
