/*
 * Backs tests with an AppState whose service factories write their names into `steps`, and drives
 * it by hand through the fake clock and Qt's event loop. The LiveStats factory returns a real
 * object and the others return null, so the order of construction can be read without real windows
 * or capture. Counting restarts drains the chain first, as does destruction.
 */
#include "session/SessionTestSupport.h"
#include "displays/DisplayManager.h"
#include "displays/MouseFence.h"
#include "displays/VirtualScreen.h"
#include "displays/WindowHerd.h"
#include "engine/LiveStats.h"
#include "engine/StereoRenderer.h"
#include "session/AppStateServices.h"
#include "session/HotkeyManager.h"
#include "session/RemoteHost.h"

#include <QCoreApplication>

namespace ovistra::test {

AppStateFixture::AppStateFixture(fakes::InMemorySettingsStore initial) : store(std::move(initial)) {
    AppStateServices services;
    services.clock = &clock;
    services.settings = &store;
    services.makeStats = [this] {
        steps.push_back("LiveStats");
        return std::make_unique<LiveStats>();
    };
    // The inner lambda returns a plain nullptr, which converts to each factory's own pointer type,
    // so one recorder serves them all.
    auto record = [this](const char* name) {
        return [this, name] {
            steps.push_back(name);
            return nullptr;
        };
    };
    services.makeRemoteHost = record("RemoteHost");
    services.makeWindowHerd = record("WindowHerd");
    services.makeMouseFence = record("MouseFence");
    services.makeVirtualScreen = record("VirtualScreen");
    services.makeHotkeyManager = record("HotkeyManager");
    services.makeDisplayManager = record("DisplayManager");
    services.makeCaptureService = record("CaptureService");
    services.makeOutputWindow = record("OutputWindowController");
    services.makeBlankoutWindow = record("BlankoutWindow");
    services.makeIngestHub = record("IngestHub");
    services.makeRenderer = record("StereoRenderer");
    state = std::make_unique<AppState>(std::move(services));
}

AppStateFixture::~AppStateFixture() {
    drainChain();
    state.reset();
}

void AppStateFixture::drainChain() {
    // At most 1000 rounds of 100 ms, so 100 s of fake time: a chain that never becomes idle ends
    // the loop without an error instead of hanging the test.
    for (int i = 0; i < 1000 && state; ++i) {
        clock.runDue();
        QCoreApplication::processEvents();
        if (state->chainIdle()) {
            return;
        }
        clock.advance(std::chrono::milliseconds(100));
    }
}

int AppStateFixture::restarts() {
    drainChain();
    return log.countEndingWith(kRestartTail);
}

}  // namespace ovistra::test
