#include "protocols/zmodem/RoundTrip.h"

#include <algorithm>
#include <cmath>

namespace zorv::zmodem {
namespace {

// A shorter wait would come down to a busy machine's scheduling and a comm control's
// timer rather than to the line.
constexpr double kMinWait = 1.0;

}  // namespace

void RoundTrip::Time(size_t queued) {
    probeEnd_ = taken_ + queued;
    probeSent_ = -1;
}

void RoundTrip::Taken(size_t n, double now) {
    taken_ += n;
    if (probeEnd_ != 0 && probeSent_ < 0 && taken_ >= probeEnd_) probeSent_ = now;
}

void RoundTrip::Answered(double now) {
    if (probeEnd_ == 0 || probeSent_ < 0) return;
    probeEnd_ = 0;
    double sample = std::max(0.0, now - probeSent_);
    if (smoothed_ < 0) {
        smoothed_ = sample;
        deviation_ = sample / 2;
    } else {
        deviation_ = 0.75 * deviation_ + 0.25 * std::fabs(smoothed_ - sample);
        smoothed_ = 0.875 * smoothed_ + 0.125 * sample;
    }
    backoff_ = 1;
}

void RoundTrip::TimedOut() {
    if (smoothed_ >= 0 && Wait() < ceiling_) backoff_ *= 2;
}

double RoundTrip::Wait() const {
    if (smoothed_ < 0) return ceiling_;
    return std::min(std::max(smoothed_ + 4 * deviation_, kMinWait) * backoff_, ceiling_);
}

}  // namespace zorv::zmodem
