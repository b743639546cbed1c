#include "platform/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <iterator>

namespace ovistra::platform {

namespace {

// SIGTERM last: once it is caught, what the process does with all three is settled.
constexpr int kQuitSignals[] = {SIGINT, SIGHUP, SIGTERM};

// What the application does with each of kQuitSignals.
enum class Held : unsigned char {
    untouched,  // its default action (before install(), after restoreDefaults(), no pipe)
    caught,     // onQuitSignal
    ignored,    // it came in ignored and stays so
};

int gPipe[2] = {-1, -1};
bool gInstalled = false;
// Written by install() and restoreDefaults(), read by reclaim() on any thread.
std::array<std::atomic<Held>, std::size(kQuitSignals)> gHeld{};
volatile std::sig_atomic_t gFirst = 0;
// Nanoseconds of CLOCK_MONOTONIC (what steady_clock reads) at the first signal.
std::atomic<std::int64_t> gFirstAtNs{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

extern "C" void onQuitSignal(int signo) {
    const int saved = errno;
    if (gFirst == 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        gFirstAtNs.store(static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
        gFirst = signo;
    }
    const auto byte = static_cast<unsigned char>(signo);
    // A full pipe already holds enough wake-ups; dropping this one loses nothing.
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

struct sigaction ourAction() {
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int signo : kQuitSignals) {
        sigaddset(&action.sa_mask, signo);
    }
    action.sa_flags = SA_RESTART;
    return action;
}

struct sigaction ignoring() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return action;
}

bool cameInIgnored(int signo) {
    struct sigaction inherited {};
    return sigaction(signo, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
}

}  // namespace

bool QuitSignals::install() {
    if (gInstalled) {
        return gPipe[0] >= 0;
    }
    gInstalled = true;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    const struct sigaction action = ourAction();
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        const int signo = kQuitSignals[i];
        // `nohup` and a script's background job leave SIGHUP and SIGINT ignored so that the
        // program outlives the terminal and the keyboard's Ctrl+C; SIGTERM is how the session
        // and `kill` ask for the quit, whatever came in.
        if (signo != SIGTERM && cameInIgnored(signo)) {
            gHeld[i].store(Held::ignored);
            continue;
        }
        if (sigaction(signo, &action, nullptr) == 0) {
            gHeld[i].store(Held::caught);
        }
    }
    return true;
}

void QuitSignals::reclaim() {
    const struct sigaction ours = ourAction();
    const struct sigaction ignore = ignoring();
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        const Held held = gHeld[i].load();
        if (held == Held::untouched) {
            continue;
        }
        const struct sigaction& wanted = held == Held::caught ? ours : ignore;
        struct sigaction current {};
        if (sigaction(kQuitSignals[i], nullptr, &current) == 0 &&
            ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != wanted.sa_handler)) {
            sigaction(kQuitSignals[i], &wanted, nullptr);
        }
    }
}

void QuitSignals::restoreDefaults() {
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        if (gHeld[i].exchange(Held::untouched) == Held::caught) {
            std::signal(kQuitSignals[i], SIG_DFL);
        }
    }
    if (const int caught = gFirst; caught != 0) {
        std::raise(caught);
    }
}

int QuitSignals::pending() {
    return gFirst;
}

std::optional<std::chrono::steady_clock::time_point> QuitSignals::firstArrival() {
    if (gFirst == 0) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(gFirstAtNs.load())));
}

int QuitSignals::pipeReadEnd() {
    return gPipe[0];
}

}  // namespace ovistra::platform
