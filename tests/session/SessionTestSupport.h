#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fakes/FakeClock.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"

namespace ovistra::test {

// The log lines (without their time of day) written by this process since the mark was made.
// Each test process writes its own log (see SessionTestMain.cpp), so other tests running in
// parallel do not show up.
class LogMark {
public:
    LogMark();
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    int count(const std::string& line) const;
    int countEndingWith(const std::string& tail) const;

private:
    std::uintmax_t offset_ = 0;
};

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
