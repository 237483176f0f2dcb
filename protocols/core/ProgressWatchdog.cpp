#include "protocols/core/ProgressWatchdog.h"

#include "protocols/core/TransferCodes.h"

#include <cstdio>

namespace zorv {

namespace {

// "120", "2.5": the limit as the documentation shows it.
std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

ProgressWatchdog::ProgressWatchdog(std::unique_ptr<TransferSession> engine, double limitSeconds)
    : engine_(std::move(engine)), limit_(limitSeconds) {
    // Once the watchdog has ended the session, the engine's own end (the abort's 6 and
    // -1) is not the caller's news: the caller sees the time-out.
    engine_->SetStatusHandler([this](int status) {
        if (!tripped_) reportStatus(status);
    });
}

void ProgressWatchdog::Start(double now) {
    now_ = lastAdvance_ = now;
    engine_->Start(now);
    notice();
}

void ProgressWatchdog::Tick(double now) {
    now_ = now;
    engine_->Tick(now);
    notice();
    if (!Finished() && now_ - lastAdvance_ >= limit_) trip();
}

void ProgressWatchdog::Feed(const uint8_t* data, size_t length) {
    engine_->Feed(data, length);
    notice();
}

size_t ProgressWatchdog::TakeOutgoing(uint8_t* buffer, size_t max) {
    const size_t n = engine_->TakeOutgoing(buffer, max);
    notice();  // a streaming sender makes its data as it is taken
    return n;
}

void ProgressWatchdog::notice() {
    if (tripped_) return;
    const TransferProgress p = engine_->Progress();
    bool advanced = p.filesDone > filesDone_;
    if (p.fileName != fileName_ || p.filesDone != filesDone_ || p.filesFailed != filesFailed_) {
        fileName_ = p.fileName;
        filesDone_ = p.filesDone;
        filesFailed_ = p.filesFailed;
        furthest_ = p.resumedFrom;  // its first bytes may come with its name
    }
    if (p.bytesDone > furthest_) {
        furthest_ = p.bytesDone;
        advanced = true;
    }
    if (advanced) lastAdvance_ = now_;
}

void ProgressWatchdog::trip() {
    tripped_ = true;
    tripMessage_ = "no progress for " + SecondsText(limit_) + " s";
    engine_->Abort();  // queues the engine's cancel sequence
    reportStatus(XFER_TIMED_OUT);
}

void ProgressWatchdog::Abort() {
    // After the time-out the cancel is already on its way: only the status turns, as
    // after an engine's own time-out.
    if (tripped_) {
        reportStatus(XFER_FAILED);
        return;
    }
    engine_->Abort();
}

void ProgressWatchdog::CarrierLost() {
    if (!tripped_) engine_->CarrierLost();
}

TransferProgress ProgressWatchdog::Progress() const {
    TransferProgress p = engine_->Progress();
    if (tripped_) p.lastMessage = tripMessage_;
    return p;
}

}  // namespace zorv
