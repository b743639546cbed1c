/*
 * Holds the callbacks in four atomic slots that add() fills from the front and reclaim() runs in
 * slot order, without a lock.
 */
#include "platform/SignalOwners.h"

#include <array>
#include <atomic>

namespace ovistra::platform {
namespace {

// Constant-initialised, so usable from the executable's pre-initialisation functions.
std::array<std::atomic<SignalOwners::Reclaim>, 4> gOwners{};

}  // namespace

void SignalOwners::add(Reclaim reclaim) {
    for (auto& slot : gOwners) {
        Reclaim expected = nullptr;
        // A failed exchange loads the slot's value into expected, so the last test catches another
        // thread storing the same callback meanwhile.
        if (slot.load() == reclaim || slot.compare_exchange_strong(expected, reclaim) ||
            expected == reclaim) {
            return;
        }
    }
}

void SignalOwners::reclaim() {
    for (auto& slot : gOwners) {
        if (const Reclaim reclaim = slot.load()) {
            reclaim();
        }
    }
}

}  // namespace ovistra::platform
