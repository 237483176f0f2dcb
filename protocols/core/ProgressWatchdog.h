#pragma once
// The bound on a transfer that no longer gets anywhere. Each engine gives up on silence
// by itself, but a peer that keeps talking (repeating a header, asking for the same
// position again, answering with noise) keeps those time-outs from running out. This
// session wraps any engine's session and watches what it reports as done: when no new
// byte of a file and no whole file was added for `limit` seconds of the session's own
// clock, the engine is aborted (its cancel sequence goes out) and the session ends with
// status 9 and the message "no progress for N s".
//
// What counts as progress, from Progress():
//   - a file more in filesDone;
//   - bytesDone past the furthest point the current file reached before. A position
//     that goes back (a ZMODEM ZRPOS, a repeated block) counts again only once it gets
//     past that point, so a peer that keeps asking for the same bytes is no progress.
// A new file (another name, or one more done or failed) starts its own furthest point
// where it begins (its resume point): being offered is no progress, its bytes are.
// Receivers report what they wrote to the file; senders what the receiver confirmed,
// or for streaming protocols what went out past the furthest point.
#include "protocols/core/TransferSession.h"

#include <memory>
#include <string>

namespace zorv {

class ProgressWatchdog : public TransferSession {
public:
    ProgressWatchdog(std::unique_ptr<TransferSession> engine, double limitSeconds);

    void Start(double now) override;
    void Tick(double now) override;
    void Feed(const uint8_t* data, size_t length) override;
    using TransferSession::Feed;

    bool WantsToSend() override { return engine_->WantsToSend(); }
    size_t TakeOutgoing(uint8_t* buffer, size_t max) override;

    void Abort() override;
    void CarrierLost() override;

    int Status() const override { return status_; }
    bool Finished() const override { return tripped_ || engine_->Finished(); }
    TransferProgress Progress() const override;

private:
    // Moves the mark when the engine got further; called after every call that can.
    void notice();
    void trip();

    std::unique_ptr<TransferSession> engine_;
    double limit_;
    double now_ = 0;
    double lastAdvance_ = 0;
    bool tripped_ = false;
    std::string tripMessage_;
    // The file being watched and the furthest it got.
    std::string fileName_;
    int filesDone_ = 0;
    int filesFailed_ = 0;
    int64_t furthest_ = 0;
};

}  // namespace zorv
