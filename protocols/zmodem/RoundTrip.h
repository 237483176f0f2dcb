#pragma once
// How long a ZMODEM end waits for the answer to a request, learnt from the line.
//
// One request at a time is timed, from the moment the line takes its last byte to its
// answer (so what waits in the line's buffers ahead of it counts, as it does for every
// answer). The times are smoothed as TCP does: the wait is the mean plus four mean
// deviations, at least a second and at most the configured time-out. Before the first
// measurement it is the configured time-out, as the other end may not be running yet.
// Each time-out in a row doubles it (up to the same ceiling) until the next measurement,
// so a line that has slowed down is waited for. A request sent again is not timed: its
// answer may be the answer to the first.
#include <cstddef>
#include <cstdint>

namespace zorv::zmodem {

class RoundTrip {
public:
    explicit RoundTrip(double ceiling) : ceiling_(ceiling) {}

    // Times the request that ends `queued` bytes after what the line has taken so far.
    void Time(size_t queued);
    // The line took `n` more bytes at `now`.
    void Taken(size_t n, double now);
    void Answered(double now);
    void Forget() { probeEnd_ = 0; }
    bool Timing() const { return probeEnd_ != 0; }

    void TimedOut();
    double Wait() const;

private:
    double ceiling_;
    double smoothed_ = -1;  // -1: nothing measured yet
    double deviation_ = 0;
    double backoff_ = 1;

    uint64_t taken_ = 0;     // bytes the line has taken
    uint64_t probeEnd_ = 0;  // where the timed request ends in that count (0: none)
    double probeSent_ = -1;  // when the line took its last byte (-1: not yet)
};

}  // namespace zorv::zmodem
