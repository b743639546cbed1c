#include "platform/EmergencyWrites.h"

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

#include <unistd.h>

namespace ovistra::platform {
namespace {

struct Entry {
    int fd;
    std::vector<unsigned char> bytes;
};

// A few displays' worth; the gamma of each blackened scan-out takes one slot.
constexpr std::size_t kSlots = 16;
std::array<std::atomic<Entry*>, kSlots> slots{};
std::mutex addMutex;  // serialises add/remove (never taken by the signal handler)

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];
std::atomic<bool> running{false};

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    if (!running.exchange(true)) {
        EmergencyWrites::runFromSignal();
    }
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] != sig) {
            continue;
        }
        const struct sigaction& old = previous[i];
        if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction) {
            old.sa_sigaction(sig, info, context);
            return;
        }
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler) {
            old.sa_handler(sig);
            return;
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

int EmergencyWrites::add(int fd, std::vector<unsigned char> bytes) {
    std::lock_guard lock(addMutex);
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (slots[i].load() == nullptr) {
            slots[i].store(new Entry{fd, std::move(bytes)});
            return static_cast<int>(i);
        }
    }
    return -1;
}

void EmergencyWrites::remove(int slot) {
    if (slot < 0 || slot >= static_cast<int>(kSlots)) {
        return;
    }
    std::lock_guard lock(addMutex);
    delete slots[static_cast<std::size_t>(slot)].exchange(nullptr);
}

void EmergencyWrites::runFromSignal() {
    for (auto& slot : slots) {
        const Entry* e = slot.load();
        if (!e) {
            continue;
        }
        std::size_t done = 0;
        while (done < e->bytes.size()) {
            const ssize_t n = ::write(e->fd, e->bytes.data() + done, e->bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
}

void EmergencyWrites::installFatalSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
            struct sigaction action {};
            action.sa_sigaction = onFatalSignal;
            action.sa_flags = SA_SIGINFO | SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            sigaction(kFatalSignals[i], &action, &previous[i]);
        }
    });
}

}  // namespace ovistra::platform
