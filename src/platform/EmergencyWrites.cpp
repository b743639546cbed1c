#include "platform/EmergencyWrites.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "platform/CrashSignals.h"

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
// Handlers inside runFromSignal(): a fatal signal runs on the crashing thread while the others go
// on, so remove() must not free an entry a handler may be writing from.
std::atomic<int> writersRunning{0};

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
    Entry* gone = slots[static_cast<std::size_t>(slot)].exchange(nullptr);
    // A handler that counted itself in before the exchange may hold `gone`; one that counts
    // itself in after it finds the slot empty. The wait ends at once but during a crash, and a
    // crash ends the process.
    while (writersRunning.load() != 0) {
        std::this_thread::yield();
    }
    delete gone;
}

void EmergencyWrites::runFromSignal() {
    writersRunning.fetch_add(1);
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
    writersRunning.fetch_sub(1);
}

void EmergencyWrites::runOnFatalSignal() {
    CrashSignals::setAction(CrashSignals::Step::restoreDisplays,
                            [](int) { EmergencyWrites::runFromSignal(); });
}

}  // namespace ovistra::platform
