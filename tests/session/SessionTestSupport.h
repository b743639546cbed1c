#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fakes/FakeClock.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "support/LogMark.h"

namespace ovistra::test {

// The session starts a restart logs once it runs, however it was asked for.
inline constexpr const char* kRestartTail = "via restartIfActive()";

// An AppState on a fake clock and an in-memory store; every factory call lands in `steps`, in
// the order construction asks for them.
struct AppStateFixture {
    explicit AppStateFixture(fakes::InMemorySettingsStore initial = {});
    ~AppStateFixture();

    // Runs the operation chain and the event loop until the chain is idle.
    void drainChain();
    // The restarts of a wanted session since construction, once the chain has run them.
    int restarts();

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    std::vector<std::string> steps;
    LogMark log;
    std::unique_ptr<AppState> state;
};

}  // namespace ovistra::test
