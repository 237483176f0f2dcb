#include "platform/QtEventPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace zorv {

namespace {
// A QTimer takes an int of milliseconds; a longer sleep is cut here and the caller's
// loop simply sleeps again.
constexpr double kLongestSleepMs = 24.0 * 3600 * 1000;
}  // namespace

QtEventPump::QtEventPump() {
    wakeUp_.setSingleShot(true);
    // A coarse timer may fire up to 5% late, which would lengthen a minute's wait by seconds.
    wakeUp_.setTimerType(Qt::PreciseTimer);
}

void QtEventPump::DoEvents() { DoEventsFor(kIdleWaitMs / 1000.0); }

void QtEventPump::DoEventsFor(double seconds) {
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    QCoreApplication::sendPostedEvents();
    if (dispatcher->processEvents(QEventLoop::AllEvents)) return;
    // Nothing was pending: block until something happens, the deadline at the latest.
    // Rounded up, so the caller wakes at or after its deadline, not just before it.
    if (!(seconds > 0)) return;  // the deadline has passed (or is no number at all)
    wakeUp_.start(static_cast<int>(std::ceil(std::min(seconds * 1000.0, kLongestSleepMs))));
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wakeUp_.stop();
}

double QtEventPump::TimeOfDay() { return SystemTimeOfDay(); }

void QtEventPump::SleepBlocking(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace zorv
