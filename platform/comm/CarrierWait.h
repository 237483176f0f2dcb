#pragma once
// Carrier detect watched without polling: a thread of its own blocks in the driver until
// a modem line changes (TIOCMIWAIT) and wakes the event loop, where `changed` runs and
// reads the lines. Not every driver can wait so (a pseudo-terminal or some USB adapters
// answer ENOTTY or EINVAL): then `unsupported` runs once on the event loop, the thread
// ends, and the owner polls instead.
//
// Stop() ends the thread before the owner closes the device: the blocked call is
// interrupted with a signal (SIGURG, whose handler here does nothing, so the call only
// returns EINTR), sent again until the thread has seen it, since one sent just before
// the thread enters the call would be lost.
//
// Two changes closer together than the thread takes to come back into the driver count
// as one; carrier detect does not flicker like that.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

namespace zorv {

class CarrierWait {
public:
    // Blocks until the watched lines change: 0, or -1 with errno (EINTR: interrupted).
    using WaitForChange = std::function<int()>;

    // Waits on the modem lines of the open terminal `fd`.
    static WaitForChange ModemLines(int fd);

    CarrierWait(WaitForChange wait, std::function<void()> changed, std::function<void()> unsupported);
    ~CarrierWait();
    CarrierWait(const CarrierWait&) = delete;
    CarrierWait& operator=(const CarrierWait&) = delete;

    // Ends the thread and its notices; safe from inside `changed` and to call twice.
    void Stop();

    // False once the driver said it cannot wait for a change.
    bool Supported() const { return !failed_; }

private:
    void Run();
    void Notice();

    WaitForChange wait_;
    std::function<void()> changed_;
    std::function<void()> unsupported_;
    int wake_ = -1;  // eventfd: the thread's way into the event loop
    std::unique_ptr<QSocketNotifier> notifier_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace zorv
