#include "platform/comm/CarrierWait.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <mutex>

namespace zorv {

namespace {

constexpr int kInterruptSignal = SIGURG;

void Interrupted(int) {}

// Without SA_RESTART, so a blocked call returns EINTR instead of carrying on.
void InstallInterruptHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = Interrupted;
        sigemptyset(&action.sa_mask);
        sigaction(kInterruptSignal, &action, nullptr);
    });
}

}  // namespace

CarrierWait::WaitForChange CarrierWait::ModemLines(int fd) {
    return [fd] { return ioctl(fd, TIOCMIWAIT, TIOCM_CD) == 0 ? 0 : -1; };
}

CarrierWait::CarrierWait(WaitForChange wait, std::function<void()> changed, std::function<void()> unsupported)
    : wait_(std::move(wait)), changed_(std::move(changed)), unsupported_(std::move(unsupported)) {
    InstallInterruptHandler();
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(wake_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Notice(); });
    thread_ = std::thread([this] { Run(); });
}

CarrierWait::~CarrierWait() {
    Stop();
    notifier_.reset();
    if (wake_ >= 0) close(wake_);
}

void CarrierWait::Run() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, kInterruptSignal);
    pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
    const uint64_t one = 1;
    while (!stop_) {
        if (wait_() == 0) {
            [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
            continue;
        }
        if (errno == EINTR) continue;  // Stop(), or a signal meant for the program
        failed_ = true;
        [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
        break;
    }
    finished_ = true;
}

void CarrierWait::Stop() {
    if (notifier_) notifier_->setEnabled(false);
    if (!thread_.joinable()) return;
    stop_ = true;
    while (!finished_) {
        pthread_kill(thread_.native_handle(), kInterruptSignal);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

void CarrierWait::Notice() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(wake_, &count, sizeof count);
    if (failed_) {
        notifier_->setEnabled(false);
        unsupported_();
        return;
    }
    changed_();
}

}  // namespace zorv
