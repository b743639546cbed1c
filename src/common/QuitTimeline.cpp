/*
 * Measures a quit from one process-wide start time and can end the process at a fixed distance
 * from it. The first begin() fixes the start in an atomic; elapsed(), remainingOf() and the
 * deadline of endProcessBy() are computed from it. stage() also keeps the time of the previous
 * stage, under its own mutex, so that each log line covers only the time since the last one.
 */
#include "common/QuitTimeline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "common/NamedThread.h"

namespace ovistra {

Q_LOGGING_CATEGORY(lcQuit, "ovistra.quit", QtInfoMsg)

namespace {

using Clock = std::chrono::steady_clock;

// Ticks of the start + 1; 0 before it.
std::atomic<Clock::rep> gStart{0};
std::mutex gStageLock;  // guards gLastStage
Clock::time_point gLastStage;

// Undoes the + 1 that begin() adds; the shift keeps a start at tick 0 distinct from "not begun".
std::optional<Clock::time_point> start() {
    const Clock::rep ticks = gStart.load();
    if (ticks == 0) {
        return std::nullopt;
    }
    return Clock::time_point(Clock::duration(ticks - 1));
}

long long millis(Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

void QuitTimeline::begin(std::optional<Clock::time_point> at) {
    const Clock::time_point t = at.value_or(Clock::now());
    Clock::rep none = 0;
    // Only the caller that swaps out the 0 gets in, so the start is set and the exit handler
    // registered once, even when several threads call begin().
    if (gStart.compare_exchange_strong(none, t.time_since_epoch().count() + 1)) {
        {
            std::lock_guard lock(gStageLock);
            gLastStage = t;
        }
        // What `main` still destroys after the application's own objects (QApplication).
        std::atexit([] { stage("end of main"); });
    }
}

bool QuitTimeline::begun() {
    return gStart.load() != 0;
}

std::chrono::milliseconds QuitTimeline::elapsed() {
    const auto s = start();
    if (!s) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *s);
}

// With a bound of 2000 ms, 500 ms into the quit leaves 1500 and 2300 ms leaves 0; before begin()
// the whole bound is left.
std::chrono::milliseconds QuitTimeline::remainingOf(std::chrono::milliseconds bound) {
    return std::max(bound - elapsed(), std::chrono::milliseconds(0));
}

void QuitTimeline::stage(std::string_view what) {
    if (!begun() || !lcQuit().isDebugEnabled()) {
        return;
    }
    const Clock::time_point now = Clock::now();
    Clock::duration took;
    {
        std::lock_guard lock(gStageLock);
        took = now - gLastStage;
        gLastStage = now;
    }
    // Stages ending 120 ms and 200 ms after the start log 120 (120), then 80 (200). The explicit
    // length is needed because a string_view need not end in a null byte.
    qCDebug(lcQuit, "quit: %.*s took %lld ms (%lld ms since the quit began)",
            static_cast<int>(what.size()), what.data(), millis(took), millis(now - *start()));
}

void QuitTimeline::endProcessBy(std::chrono::milliseconds bound) {
    // Makes sure a start exists for the dereference below; an earlier one is kept, so time already
    // spent counts against the bound.
    begin();
    const Clock::time_point deadline = *start() + bound;
    const bool debug = lcQuit().isDebugEnabled();
    if (Clock::now() >= deadline) {
        stage("what had to be done (past the bound: the clean-up is skipped)");
        // _exit() does not flush stdio buffers, so pending standard output would be lost without
        // this.
        std::fflush(stdout);
        ::_exit(0);
    }
    // The watcher touches nothing that static destruction could take away: the deadline and its
    // message are its own, and it ends the process without a lock or an allocation.
    std::string message = "ovistra.quit: quit: destructors still running " +
                          std::to_string(millis(bound)) +
                          " ms after the quit began; ending the process\n";
    std::thread([deadline, debug, message = std::move(message)] {
        NamedThread::setCurrentName("vantor.quit");
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch())
                .count();
        // Splits the nanoseconds into whole seconds and the rest: 2'345'678'901 becomes 2 s and
        // 345'678'901 ns.
        timespec until{static_cast<time_t>(ns / 1'000'000'000),
                       static_cast<long>(ns % 1'000'000'000)};
        // The deadline is absolute, so sleeping again after a signal does not extend it.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        if (debug) {
            [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, message.data(), message.size());
        }
        ::_exit(0);
    }).detach();
}

}  // namespace ovistra
