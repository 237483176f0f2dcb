/*
 * Runs a virtual clock: tasks wait in a multimap keyed by absolute virtual seconds, and each
 * DoEvents pass counts itself, may let Qt handle pending events, then calls Advance with the set
 * step. RunFor and RunUntil compute their end time once and pump until it is reached.
 * SleepBlocking moves the clock without running any task, so what it made due runs on the next
 * pass.
 */
#include "util/VirtualPump.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace zorv {

VirtualPump::VirtualPump(double startTimeOfDay) : now_(startTimeOfDay) {}

bool VirtualPump::RunDueTasks() {
    bool ran = false;
    // One at a time: a task may add tasks, including ones already due.
    while (!tasks_.empty() && tasks_.begin()->first <= now_) {
        // The task is moved out and erased before it runs, so any task it adds is a new map entry,
        // and the loop reads begin() again to catch it.
        auto task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        task();
        ran = true;
    }
    return ran;
}

void VirtualPump::DoEvents() {
    ++passes_;
    if (processQt_ && QCoreApplication::instance()) QCoreApplication::processEvents();
    Advance(step_);
}

void VirtualPump::Advance(double step) {
    // Only a pass that ran nothing moves the clock. With now 100, step 0.05 and the next task at
    // 100.02, the clock moves to 100.02 and that task runs; with no task before 100.05 it moves to
    // 100.05.
    if (RunDueTasks()) return;
    double next = now_ + step;
    if (!tasks_.empty()) next = std::min(next, tasks_.begin()->first);
    now_ = std::max(now_, next);
    RunDueTasks();
}

double VirtualPump::TimeOfDay() { return std::fmod(now_, 86400.0); }

void VirtualPump::SleepBlocking(int milliseconds) {
    now_ += milliseconds / 1000.0;
    slept_ += milliseconds;
}

void VirtualPump::SetTimeOfDay(double secondsSinceMidnight) {
    // Keep pending tasks at the same distance from now.
    const double shift = secondsSinceMidnight - now_;
    std::multimap<double, std::function<void()>> moved;
    for (auto& [time, task] : tasks_) moved.emplace(time + shift, std::move(task));
    tasks_ = std::move(moved);
    now_ = secondsSinceMidnight;
}

void VirtualPump::At(double time, std::function<void()> task) { tasks_.emplace(time, std::move(task)); }

void VirtualPump::After(double delay, std::function<void()> task) { At(now_ + delay, std::move(task)); }

void VirtualPump::RunFor(double seconds) {
    const double end = now_ + seconds;
    while (now_ < end) DoEvents();
}

bool VirtualPump::RunUntil(const std::function<bool()>& done, double maxSeconds) {
    const double end = now_ + maxSeconds;
    while (!done()) {
        if (now_ >= end) return false;
        DoEvents();
    }
    return true;
}

}  // namespace zorv
