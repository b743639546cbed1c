#include "app/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <iterator>

namespace ovistra {

namespace {

// SIGTERM last: once it is caught, what the process does with all three is settled.
constexpr int kQuitSignals[] = {SIGINT, SIGHUP, SIGTERM};

int gPipe[2] = {-1, -1};
bool gInstalled = false;
// Which of kQuitSignals have the handler: the others came in ignored and stay so.
bool gCaught[std::size(kQuitSignals)] = {};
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

bool cameInIgnored(int signo) {
    struct sigaction inherited {};
    return sigaction(signo, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
}

void installAtProcessStart(int, char**, char**) {
    QuitSignals::install();
}

}  // namespace

// The executable's pre-initialisation functions run after the shared libraries are mapped but
// before any of their initialisers (Qt's, OpenCV's, FFmpeg's, ...) and before `main`: a signal in
// those first tens of milliseconds used to get the default action and end the run with 143.
// Only the executable honours this section, and only the application links this file.
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const kInstallQuitSignals)(int, char**, char**) = installAtProcessStart;

bool QuitSignals::install() {
    if (gInstalled) {
        return gPipe[0] >= 0;
    }
    gInstalled = true;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int signo : kQuitSignals) {
        sigaddset(&action.sa_mask, signo);
    }
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        const int signo = kQuitSignals[i];
        // `nohup` and a script's background job leave SIGHUP and SIGINT ignored so that the
        // program outlives the terminal and the keyboard's Ctrl+C; SIGTERM is how the session
        // and `kill` ask for the quit, whatever came in.
        if (signo != SIGTERM && cameInIgnored(signo)) {
            continue;
        }
        gCaught[i] = sigaction(signo, &action, nullptr) == 0;
    }
    return true;
}

void QuitSignals::restoreDefaults() {
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        if (gCaught[i]) {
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

}  // namespace ovistra
