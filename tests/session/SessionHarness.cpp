#include "session/SessionHarness.h"

#include <QCoreApplication>
#include <algorithm>

#include "displays/DisplayManager.h"
#include "engine/StereoRenderer.h"
#include "fakes/FakeStereoGpu.h"
#include "session/HotkeyManager.h"

namespace ovistra::test {

SessionHarness::~SessionHarness() {
    settle();
    app.reset();
}

void SessionHarness::build(const Machine& machine, Options options) {
    auto services = std::make_unique<fakes::FakeDisplayServices>();
    displays = services.get();
    machine(*services);
    auto hotkeys = std::make_unique<fakes::FakeGlobalHotkeys>();
    keys = hotkeys.get();

    AppStateServices s;
    s.clock = &clock;
    s.settings = &store;
    s.makeHotkeyManager = [&hotkeys] { return std::make_shared<HotkeyManager>(std::move(hotkeys)); };
    s.makeDisplayManager = [&services, this] {
        return std::make_shared<DisplayManager>(std::move(services), clock, [](std::string_view) {});
    };
    if (options.renderer) {
        s.makeRenderer = [this] {
            return std::make_shared<StereoRenderer>(std::make_unique<fakes::FakeStereoGpu>(), clock);
        };
    }
    if (options.hub) {
        hub = std::make_shared<IngestHub>();
        s.makeIngestHub = [this] { return hub; };
    }
    s.processStats = process;
    s.screenCaptureAccess = [granted = options.captureAccess] { return granted; };
    s.accessibilityTrusted = [trusted = options.accessibilityTrusted] { return trusted; };
    s.closeGlasses3DCheck = [this](bool proceed) { closedChecks.push_back(proceed); };
    s.showLaunchReminder = [this](AppState&) { ++launchReminders; };
    s.beep = [this] { ++beeps; };
    s.trace = [this](std::string_view step) { steps.emplace_back(step); };
    app = std::make_unique<AppState>(std::move(s));
}

void SessionHarness::change(const std::function<void(fakes::FakeDisplayServices&)>& edit) {
    edit(*displays);
    displays->fireReconfiguration(2);
    clock.advance(DisplayManager::kSettle);
}

void SessionHarness::settle() {
    clock.runDue();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

int SessionHarness::countSteps(const std::string& step) const {
    return static_cast<int>(std::count(steps.begin(), steps.end(), step));
}

void laptop(fakes::FakeDisplayServices& s) {
    auto& b = s.add("Built-in Retina", 3024, 1964, 120);
    b.description.isBuiltin = true;
    b.description.isMain = true;
}

fakes::FakeDisplayServices::Display& glasses(fakes::FakeDisplayServices& s, const std::string& name) {
    return s.add(name, 1920, 1080, 60);
}

void setWideMode(fakes::FakeDisplayServices::Display& d, bool wide) {
    using F = fakes::FakeDisplayServices;
    const auto narrow = F::mode(1920, 1080, 60);
    const auto sbs = F::mode(3840, 1080, 60);
    d.modes = wide ? std::vector{narrow, sbs} : std::vector{narrow};
    d.description.currentMode = wide ? sbs : narrow;
    d.description.bounds.width = wide ? 3840 : 1920;
}

void monitor(fakes::FakeDisplayServices& s) { s.add("DELL U2720Q", 3840, 2160, 60); }

fakes::FakeDisplayServices::Display* findByName(fakes::FakeDisplayServices& s, const std::string& name) {
    for (auto& d : s.displays) {
        if (d.description.name == name) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace ovistra::test
