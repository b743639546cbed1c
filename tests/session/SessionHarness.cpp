/*
 * Runs the session object over a scripted set of displays and counts what it asks of the user
 * interface. build() lets the caller arrange the machine, makes the services and constructs the
 * state, keeping raw pointers to the displays, hotkeys and GPU whose ownership moves on. Tests
 * then alter the arrangement with change() and let queued work run with settle(). The depth model
 * is never found, so no network is loaded. The free functions at the end make and alter the
 * displays that such scripts use.
 */
#include "session/SessionHarness.h"

#include <QCoreApplication>
#include <algorithm>

#include "displays/DisplayManager.h"
#include "engine/StereoRenderer.h"
#include "fakes/FakeCapturePermission.h"
#include "fakes/FakeStereoGpu.h"
#include "session/AppStateServices.h"
#include "session/HotkeyManager.h"
#include "session/StartDialogs.h"
#include "support/ScriptedDisplays.h"

namespace ovistra::test {

namespace {

// The 3D-mode check as the dialog window behaves towards the state object: open, it marks a
// start dialog as open; closed, it reports that first and then hands the answer to the start
// that waits. The other dialogs answer nothing.
class HarnessDialogs final : public StartDialogs {
public:
    explicit HarnessDialogs(SessionHarness& h) : h_(h) {}
    void askGlasses(AppState&, const DisplayInfo&, std::function<void(bool)>) override {}
    void show3DCheck(AppState& state, std::function<void(bool)> onChoice) override {
        ++h_.checksShown;
        // Only the latest callback is kept; it waits here until close3DCheck() delivers the
        // answer.
        choice_ = std::move(onChoice);
        state.setGlassesPopupOpen(true);
        state.setGlassesSawDisconnect(false);
        state.setCableWarningShown(false);
    }
    void showArmed(AppState&, const ArmedStart&, std::function<bool()>, std::function<void()>,
                   std::function<void()>) override {}
    void showRemoteHalfNotice(AppState&, std::function<void()>) override {}
    void close3DCheck(bool proceed) override {
        h_.closedChecks.push_back(proceed);
        // A close without an open check is still recorded, but reports nothing and answers nobody.
        if (!choice_) {
            return;
        }
        // The callback is taken out and the member cleared before the call, because the answer can
        // lead to another check, whose new callback must not be wiped afterwards.
        auto choice = std::move(choice_);
        choice_ = nullptr;
        h_.app->glassesPopupClosed();
        choice(proceed);
    }
    void showLaunchReminder(AppState&) override { ++h_.launchReminders; }

private:
    SessionHarness& h_;
    std::function<void(bool)> choice_;
};

}  // namespace

// Chain operations refer to the state object: it goes only once they are done.
SessionHarness::~SessionHarness() {
    // Bounded at 1000 steps of 100 ms, or 100 s of virtual time, so a stuck chain cannot hang the
    // test run. The check on `app` covers a harness that was never built.
    for (int i = 0; i < 1000 && app && !app->chainIdle(); ++i) {
        settle();
        clock.advance(std::chrono::milliseconds(100));
    }
    // Delivers what the last clock step made due while the state still exists.
    settle();
    app.reset();
}

void SessionHarness::build(const Machine& machine, Options options) {
    auto services = std::make_unique<fakes::FakeDisplayServices>();
    displays = services.get();
    // The script runs before the state is constructed, so the state finds these displays at launch
    // rather than as a later change.
    machine(*services);
    auto hotkeys = std::make_unique<fakes::FakeGlobalHotkeys>();
    keys = hotkeys.get();

    AppStateServices s;
    s.clock = &clock;
    s.settings = &store;
    // This factory and the next refer to locals of build() and move them away, so they may run
    // only once and only inside the AppState constructor below.
    s.makeHotkeyManager = [&hotkeys] {
        return std::make_shared<HotkeyManager>(std::move(hotkeys));
    };
    s.makeDisplayManager = [&services, this] {
        return std::make_shared<DisplayManager>(std::move(services), clock,
                                                [](std::string_view) {});
    };
    if (options.renderer) {
        s.makeRenderer = [this] {
            auto recording = std::make_unique<fakes::FakeStereoGpu>();
            // Stays null when no renderer is made; newMessageOnGlasses() relies on that.
            gpu = recording.get();
            return std::make_shared<StereoRenderer>(std::move(recording), clock);
        };
    }
    if (options.hub) {
        hub = std::make_shared<IngestHub>();
        s.makeIngestHub = [this] { return hub; };
    }
    // No depth model: the load fails at once instead of compiling a network on a worker thread
    // while the test goes on.
    s.modelLoading.locatePackage = [this](DepthQuality quality) {
        modelRequests.push_back(quality);
        return std::optional<std::filesystem::path>();
    };
    s.processStats = process;
    auto permission = std::make_shared<fakes::FakeCapturePermission>();
    permission->granted = options.captureAccess;
    s.capturePermission = permission;
    // The options are copied into these two answers, because the state can ask again after build()
    // has returned.
    s.windowHerdTrusted = [trusted = options.herdTrusted] { return trusted; };
    s.inputInjectionSupport = [support = options.inputInjection] { return support; };
    s.startDialogs = std::make_shared<HarnessDialogs>(*this);
    s.beep = [this] { ++beeps; };
    app = std::make_unique<AppState>(std::move(s));
}

// Edits the list, reports it and passes the settle time, but turns no event loop; a test calls
// settle() for whatever that leaves queued.
void SessionHarness::change(const std::function<void(fakes::FakeDisplayServices&)>& edit) {
    edit(*displays);
    displays->fireReconfiguration(2);
    clock.advance(DisplayManager::kSettle);
}

void SessionHarness::settle() {
    clock.runDue();
    QCoreApplication::processEvents();
    // The second turn gives work that was posted during the first a chance to run as well.
    QCoreApplication::processEvents();
}

std::optional<std::vector<std::uint8_t>> SessionHarness::newMessageOnGlasses() {
    if (!app || !app->renderer() || !gpu) {
        return std::nullopt;
    }
    // A message fades in from nothing: the first picture starts it, one a little later shows it.
    const std::size_t before = gpu->pictures.size();
    for (int i = 0; i < 2; ++i) {
        // Each frame gets a fresh number, so the renderer does not see the second one as a repeat.
        // The 64×36 source goes to a 128×36 target, one 64-pixel half per eye.
        app->renderer()->ingest(std::make_shared<PixelBuffer>(64, 36), ++framesShown_);
        app->renderer()->render(nullptr, 0, {}, std::make_shared<PixelBuffer>(128, 36), nullptr);
        if (i == 0) {
            clock.advance(std::chrono::milliseconds(100));
        }
    }
    // No new picture was drawn, so the last entry would belong to an earlier call.
    if (gpu->pictures.size() == before) {
        return std::nullopt;
    }
    const auto& osd = gpu->pictures.back().draw.osd;
    // The generation number tells a new message from one still on screen, which is returned only
    // once.
    if (!osd || osd->gen == lastMessageGen_) {
        return std::nullopt;
    }
    lastMessageGen_ = osd->gen;
    const auto* bytes = osd->image.data;
    // Copies whole rows, stride included: 256 bytes per row and 20 rows give 5120 bytes. The copy
    // stays valid when later pictures are drawn.
    return std::vector<std::uint8_t>(
        bytes, bytes + static_cast<std::size_t>(osd->image.bytesPerRow) * osd->image.height);
}

void laptop(fakes::FakeDisplayServices& s) {
    addLaptop(s);
}

fakes::FakeDisplayServices::Display& glasses(fakes::FakeDisplayServices& s,
                                             const std::string& name) {
    return s.add(name, 1920, 1080, 60);
}

// The listed modes, the current mode and the width change together so that they agree: wide lists
// both modes and reports 3840, narrow lists and reports 1920 only. Nothing is announced here, so
// on a running session call it inside change().
void setWideMode(fakes::FakeDisplayServices::Display& d, bool wide) {
    using F = fakes::FakeDisplayServices;
    const auto narrow = F::mode(1920, 1080, 60);
    const auto sbs = F::mode(3840, 1080, 60);
    d.modes = wide ? std::vector{narrow, sbs} : std::vector{narrow};
    d.description.currentMode = wide ? sbs : narrow;
    d.description.bounds.width = wide ? 3840 : 1920;
}

void monitor(fakes::FakeDisplayServices& s) {
    // The name is the tail of `kMonitorKey`; the two have to change together.
    s.add("DELL U2720Q", 3840, 2160, 60);
}

// Gives the first match, or null. The pointer leads into the display list, so do not keep it
// across an add or a remove.
fakes::FakeDisplayServices::Display* findByName(fakes::FakeDisplayServices& s,
                                                const std::string& name) {
    for (auto& d : s.displays) {
        if (d.description.name == name) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace ovistra::test
