#pragma once

#include <future>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "displays/MouseFence.h"
#include "displays/WindowHerd.h"
#include "fakes/FakeActivityAssertion.h"
#include "fakes/FakeCapturePermission.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayGamma.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/FakePointer.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeWindowSystem.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "session/HotkeyManager.h"
#include "session/SessionFakes.h"

namespace ovistra::test {

// An AppState with the real engine objects on fake platform backends and the session's other
// collaborators faked: a 1920×1080 desk display (the source) and 3840×1080 "XREAL Air" glasses
// (the output, with a wide mode). The depth model is a small fake network.
struct SessionFixture {
    struct Options {
        bool glassesWide = true;      // the glasses list a wide mode
        bool outputIsGlasses = true;  // named like glasses (else "Projector")
        bool withRenderer = true;
        bool modelFails = false;
        fakes::InMemorySettingsStore settings;
        // The hotkeys (none when empty).
        std::function<std::shared_ptr<HotkeyManager>()> makeHotkeyManager;
        // When set, a model build waits for it (on the background pool) before it finishes.
        std::shared_future<void> modelBuildGate;
        // The production display steps (AppState's configurator, a working screen, a cursor
        // fence and a window herd on the fakes below) instead of the recording `steps`.
        bool productionDisplaySteps = false;
        // When set, every quality's model is this file, cached (in `modelCache`, else the
        // process's data folder) and loaded by the real code.
        std::filesystem::path modelFile;
        std::filesystem::path modelCache;
        // False: no AppState is made; `services` keeps what it would have been built with, for a
        // test that builds the session controller on its own (and sets `chainIdle`).
        bool makeState = true;
    };

    SessionFixture();
    explicit SessionFixture(Options options);
    ~SessionFixture();

    // Runs the chain to its end in virtual time (and waits, in real time, for a model load's
    // background job).
    void drain();
    // Removes or re-adds a display as the system would, then lets the display list settle.
    void unplug(std::uint32_t id);
    void replug(std::uint32_t id);
    void settleDisplays();
    // Drops the recorded events.
    void clearEvents() { events.clear(); }
    bool sawEvent(const std::string& e) const;
    // Index of the first event equal to `e`, -1 when absent.
    int indexOf(const std::string& e) const;

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    Events events;
    fakes::FakeDisplayServices* displays = nullptr;  // owned by the display manager
    fakes::FakeScreenCapture capture;
    fakes::FakeDisplayGamma gamma;
    std::shared_ptr<FakeStartDialogs> dialogs;
    // Null with productionDisplaySteps.
    std::shared_ptr<FakeDisplaySteps> steps;
    // The production steps' platform: the pointer, this application's windows and the other
    // applications' windows (owned by the herd; null without productionDisplaySteps).
    fakes::FakePointer pointer;
    fakes::FakeOwnWindows ownWindows;
    fakes::FakeWindowSystem* otherWindows = nullptr;
    // The production steps' objects, owned by the state (null without productionDisplaySteps).
    WindowHerd* herd = nullptr;
    MouseFence* fence = nullptr;
    std::shared_ptr<FakeOutputPresenter> presenter;
    std::shared_ptr<FakeRemoteHost> remote;
    std::shared_ptr<FakeRemoteWindows> remoteWindows;
    // What the desktop lets the phone's input do (read at every ask).
    platform::InputInjectionSupport inputSupport = platform::InputInjectionSupport::available;
    std::shared_ptr<fakes::FakeActivityAssertion> activity;
    std::shared_ptr<fakes::FakeCapturePermission> permission;
    std::vector<RenderLoopRequest> loopRequests;
    int modelBuilds = 0;
    std::uint32_t deskId = 0;
    std::uint32_t glassesId = 0;
    std::unique_ptr<AppState> state;
    // Without a state: its services, and what tells drain() that the chain is idle.
    AppStateServices services;
    std::function<bool()> chainIdle;

private:
    std::vector<fakes::FakeDisplayServices::Display> unplugged_;
};

}  // namespace ovistra::test
