/*
 * A fatal signal enters one handler, which runs the registered actions in step order and then
 * either exits with a code or passes the signal on. install(), reclaim() and uninstall() change
 * the handlers under a mutex. The handler takes no lock: it reads atomics and the saved handlers,
 * which stay unchanged while it is in place.
 */
#include "platform/CrashSignals.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <iterator>
#include <mutex>

namespace ovistra::platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kSteps = 2;
// writeCrashLine has the value 1, so 1 + 1 == 2. A step added after it must raise kSteps and be
// named here, or its index would run past gActions.
static_assert(static_cast<std::size_t>(CrashSignals::Step::writeCrashLine) + 1 == kSteps);

// Lock-free atomics only: the handler reads them.
static_assert(std::atomic<CrashSignals::Action>::is_always_lock_free);
std::array<std::atomic<CrashSignals::Action>, kSteps> gActions{};
std::atomic<bool> gExitWith128PlusSignal{false};
std::atomic<bool> gRunning{false};

// Written under gInstallMutex before the handlers go in, read-only while they are in.
std::mutex gInstallMutex;  // never taken by the handler
bool gInstalled = false;
// Shares its index with kFatalSignals: slot 0 holds what SIGSEGV had before install().
std::array<struct sigaction, std::size(kFatalSignals)> gPrevious{};

void onFatalSignal(int signo, siginfo_t* info, void* context) {
    // exchange() returns the old value, so one thread gets false and runs the actions; a later or
    // nested signal gets true and goes straight to the ending.
    if (!gRunning.exchange(true)) {
        for (auto& step : gActions) {
            if (const CrashSignals::Action action = step.load()) {
                action(signo);
            }
        }
    }
    // _exit() runs no atexit handlers and flushes no stdio, neither of which is async-signal-safe.
    // SIGSEGV, 11 on Linux, gives 139.
    if (gExitWith128PlusSignal.load()) {
        _exit(128 + signo);
    }
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] != signo) {
            continue;
        }
        const struct sigaction& old = gPrevious[i];
        if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction != nullptr) {
            old.sa_sigaction(signo, info, context);
            return;
        }
        // SIG_DFL and SIG_IGN are markers that cannot be called. Both fall through to the default
        // action, so a signal that was ignored before still ends the process.
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler != nullptr) {
            old.sa_handler(signo);
            return;
        }
    }
    // The default action; the signal is blocked here, so it takes effect once the handler
    // returns.
    signal(signo, SIG_DFL);
    raise(signo);
}

struct sigaction ourAction() {
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // A crash inside the handler itself must not loop: the default action takes over.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    return action;
}

}  // namespace

void CrashSignals::install() {
    std::lock_guard lock(gInstallMutex);
    if (gInstalled) {
        return;
    }
    // Lets the actions run again for handlers installed after an uninstall().
    gRunning.store(false);
    const struct sigaction ours = ourAction();
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], &ours, &gPrevious[i]);
    }
    gInstalled = true;
}

void CrashSignals::setAction(Step step, Action action) {
    gActions[static_cast<std::size_t>(step)].store(action);
    install();
}

void CrashSignals::setEnding(Ending ending) {
    gExitWith128PlusSignal.store(ending == Ending::exitWith128PlusSignal);
}

void CrashSignals::reclaim() {
    std::lock_guard lock(gInstallMutex);
    if (!gInstalled) {
        return;
    }
    const struct sigaction ours = ourAction();
    for (int signo : kFatalSignals) {
        struct sigaction current {};
        if (sigaction(signo, nullptr, &current) == 0 &&
            ((current.sa_flags & SA_SIGINFO) == 0 || current.sa_sigaction != onFatalSignal)) {
            // The null last argument keeps gPrevious as install() filled it.
            sigaction(signo, &ours, nullptr);
        }
    }
}

void CrashSignals::uninstall() {
    std::lock_guard lock(gInstallMutex);
    for (auto& step : gActions) {
        step.store(nullptr);
    }
    gExitWith128PlusSignal.store(false);
    if (!gInstalled) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], &gPrevious[i], nullptr);
    }
    gInstalled = false;
}

}  // namespace ovistra::platform
