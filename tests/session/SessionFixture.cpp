/*
 * Builds a complete session object over fake platform backends and gives tests the means to run it
 * deterministically. The constructor makes the fakes, wires them into a set of factories and hands
 * those to the state object, which builds its collaborators from them; raw pointers and shared
 * handles stay behind so that tests can look inside. Displays live in two fakes, the display list
 * and the capture list, which have to name the same ids. Control then goes through drain(), which
 * alternates virtual clock steps with event loop turns until the operation chain is idle. The
 * destructor stops and drains before it lets the state go.
 */
#include "session/SessionFixture.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "common/AppLog.h"
#include "displays/DisplayManager.h"
#include "displays/MouseFence.h"
#include "displays/VirtualScreen.h"
#include "displays/WindowHerd.h"
#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/DepthEstimator.h"
#include "engine/DepthModelCache.h"
#include "engine/IngestHub.h"
#include "engine/RenderLoop.h"
#include "engine/StereoRenderer.h"
#include "fakes/FakeDepthModel.h"
#include "fakes/FakeStereoGpu.h"
#include "platform/DepthError.h"
#include "platform/opencv/OpenCvDepthModel.h"
#include "session/AppStateServices.h"
#include "session/RemoteHost.h"

namespace ovistra::test {

namespace {

// A render loop driver that draws nothing: the session tests look at the loop's settings.
class IdleRenderer final : public RenderLoop::Renderer {
public:
    // Claims success without a GL context, so a loop on this driver can start on a machine without
    // a GPU.
    bool attachToRenderThread() override { return true; }
    void finishRenderThread() override {}
    bool hasLatestColor() const override { return false; }
    void setConvergenceOverride(std::optional<float>) override {}
    void setMotionDepthScale(float) override {}
    bool render(DepthPlaneRef, std::uint64_t, DepthShift, platform::GlSurface&) override {
        return false;
    }
    void render(DepthPlaneRef, std::uint64_t, DepthShift, std::shared_ptr<PixelBuffer>,
                RemoteCompletion) override {}
};

// Copies the id unchanged, which is what ties a capture source to its entry in the display list; a
// screen known to only one of the two fakes could be chosen but not captured.
platform::CaptureDisplay captureDisplay(const platform::DisplayDescription& d) {
    return {d.id,
            d.name,
            static_cast<int>(d.bounds.x),
            static_cast<int>(d.bounds.y),
            static_cast<int>(d.bounds.width),
            static_cast<int>(d.bounds.height)};
}

}  // namespace

SessionFixture::SessionFixture() : SessionFixture(Options{}) {}

SessionFixture::SessionFixture(Options options) : store(std::move(options.settings)) {
    // The layout puts the output directly right of the desk: the desk is 1920 wide from the left
    // edge, so the second display starts at x = 1920.
    displays = new fakes::FakeDisplayServices();  // handed to the display manager below
    auto& desk = displays->add("Desk", 1920, 1080);
    desk.description.isMain = true;
    desk.description.vendor = 1;
    // Read before the second add(), so no reference into the display list is used after that list
    // has grown.
    deskId = desk.description.id;
    auto& glasses = displays->add(options.outputIsGlasses ? "XREAL Air" : "Projector", 1920, 1080);
    glasses.description.vendor = 2;
    glasses.description.bounds.x = 1920;
    if (options.glassesWide) {
        // The wide mode is listed but not made current: the display still runs 1920×1080 and a
        // session has to switch it if it wants 3840×1080.
        glasses.modes = std::vector<platform::DisplayMode>{
            fakes::FakeDisplayServices::mode(1920, 1080, 60),
            fakes::FakeDisplayServices::mode(3840, 1080, 60, false)};
    }
    glassesId = glasses.description.id;
    for (const auto& d : displays->displays) {
        capture.setDisplay(captureDisplay(d.description));
    }

    dialogs = std::make_shared<FakeStartDialogs>(events);
    if (!options.productionDisplaySteps) {
        // Left null in the production case, which makes the state object build its real steps from
        // the herd, fence and screen factories further down.
        steps = std::make_shared<FakeDisplaySteps>(events, *displays, clock);
        steps->onCreated = [this](const platform::DisplayDescription& d) {
            capture.setDisplay(captureDisplay(d));
        };
    }
    // A working screen appears in the middle of a start, so it is added to the capture list as
    // soon as it is made; the capture step that follows must be able to find it.
    displays->onWorkingScreenMade = [this](const platform::DisplayDescription& d) {
        capture.setDisplay(captureDisplay(d));
    };
    presenter = std::make_shared<FakeOutputPresenter>(events);
    remote = std::make_shared<FakeRemoteHost>(events);
    remoteWindows = std::make_shared<FakeRemoteWindows>(events);
    activity = std::make_shared<fakes::FakeActivityAssertion>();
    permission = std::make_shared<fakes::FakeCapturePermission>();

    AppStateServices s;
    s.clock = &clock;
    s.settings = &store;
    // Hands out the fixture's own instance, so what a test sets on `remote` is what the session
    // sees.
    s.makeRemoteHost = [this]() -> std::shared_ptr<RemoteHost> { return remote; };
    // The display manager owns its services; the raw pointer above stays valid with it.
    s.makeDisplayManager = [this]() {
        // Ownership of the raw pointer passes here, so this factory may run only once per fixture:
        // a second call would give the same object two owners.
        return std::make_shared<DisplayManager>(
            std::unique_ptr<platform::DisplayServices>(displays), clock,
            [](std::string_view line) { AppLog::write(std::string(line)); });
    };
    s.makeCaptureService = [this] {
        // Capture and the render loop below run on the system clock, so drain()'s virtual steps do
        // not move their timing; the display manager and the renderer follow the fake clock.
        return std::make_shared<CaptureService>(capture, platform::Clock::system());
    };
    s.makeBlankoutWindow = [this] { return std::make_shared<BlankoutWindow>(gamma); };
    s.makeIngestHub = [] { return std::make_shared<IngestHub>(); };
    if (options.withRenderer) {
        s.makeRenderer = [this] {
            return std::make_shared<StereoRenderer>(std::make_unique<fakes::FakeStereoGpu>(),
                                                    clock);
        };
    }
    s.makeHotkeyManager = options.makeHotkeyManager;
    s.startDialogs = dialogs;
    s.remoteWindows = remoteWindows;
    s.inputInjectionSupport = [this] { return inputSupport; };
    s.capturePermission = permission;
    s.activity = activity;
    s.displaySteps = steps;
    if (options.productionDisplaySteps) {
        auto log = [](std::string_view line) { AppLog::write(std::string(line)); };
        s.makeWindowHerd = [this, log] {
            auto windows = std::make_unique<fakes::FakeWindowSystem>();
            // The raw pointer is taken before the move hands the window system to the herd. It is
            // usable only while the herd lives, as are `herd` and `fence` with respect to the
            // state.
            otherWindows = windows.get();
            auto made = std::make_shared<WindowHerd>(std::move(windows), ownWindows, pointer, log);
            herd = made.get();
            return made;
        };
        s.makeMouseFence = [this, log] {
            auto made = std::make_shared<MouseFence>(pointer, clock, log);
            fence = made.get();
            return made;
        };
        s.makeVirtualScreen = [this, log] {
            return std::make_shared<VirtualScreen>(*displays, clock, log);
        };
    }
    s.makeOutputWindow = [this]() -> std::shared_ptr<OutputPresenter> { return presenter; };
    s.makeRenderLoop = [this](const RenderLoopRequest& request) {
        // Keeps every request, so a test can check both how many loops were made and with which
        // rates.
        loopRequests.push_back(request);
        return std::make_shared<RenderLoop>(std::make_shared<IdleRenderer>(), request.target,
                                            request.refreshHz, request.frameRange, request.periodMs,
                                            platform::Clock::system());
    };
    // Both values are copied into the build function, which outlives this constructor's `options`
    // and may run on a background thread.
    const bool fails = options.modelFails;
    const std::shared_future<void> gate = options.modelBuildGate;
    s.modelLoading.locatePackage = [](DepthQuality q) {
        return std::filesystem::path(std::string("/models/") + std::string(rawValue(q)) + ".onnx");
    };
    s.modelLoading.compile = [](const std::filesystem::path& p) { return p; };
    s.modelLoading.build = [this, fails,
                            gate](const std::filesystem::path&) -> std::shared_ptr<DepthEstimator> {
        // Counted before the gate and before the failure, so held and failed builds count as well.
        ++modelBuilds;
        if (gate.valid()) {
            gate.wait();
        }
        if (fails) {
            throw DepthError(DepthError::Kind::badModelIO);
        }
        return std::make_shared<DepthEstimator>(std::make_unique<fakes::FakeDepthModel>(16, 12),
                                                platform::Clock::system());
    };
    if (!options.modelFile.empty()) {
        // Real loading replaces the whole fake build, so `modelFails`, `modelBuildGate` and
        // `modelBuilds` play no part when a model file is set.
        s.modelLoading.locatePackage = [file = options.modelFile](DepthQuality) { return file; };
        s.modelLoading.compile = nullptr;
        if (!options.modelCache.empty()) {
            s.modelLoading.compile = [cache = options.modelCache](const std::filesystem::path& p) {
                return DepthModelCache::compileIfNeeded(p, cache);
            };
        }
        s.modelLoading.build = nullptr;
        s.modelLoading.openModel = &platform::opencv::loadOpenCvDepthModel;
    }
    // Without a state `chainIdle` stays empty, and drain() returns at once until the test sets it.
    if (!options.makeState) {
        services = std::move(s);
        return;
    }
    state = std::make_unique<AppState>(std::move(s));
    // Dereferences `state`, so drain() must not be called once a test has reset it; the destructor
    // checks for that.
    chainIdle = [this] { return state->chainIdle(); };
    // Lets the first model load finish, so a test normally begins with the model ready. A load
    // held by a gate ends this wait at drain()'s turn limit instead.
    drain();
}

SessionFixture::~SessionFixture() {
    if (state) {
        state->stop();
        drain();
    }
    state.reset();
}

void SessionFixture::drain() {
    // The limit of 2000 turns keeps a chain that never ends from hanging the test. An operation
    // waiting 1000 ms of virtual time needs about ten turns of 100 ms.
    for (int i = 0; i < 2000 && chainIdle; ++i) {
        clock.runDue();
        QCoreApplication::processEvents();
        if (chainIdle() && clock.activeTimers() == 0) {
            return;
        }
        if (chainIdle()) {
            // Only a timer outside the chain is left (a display settle): let it run once.
            clock.advance(std::chrono::milliseconds(100));
            QCoreApplication::processEvents();
            if (chainIdle()) {
                return;
            }
        }
        if (clock.activeTimers() > 0) {
            clock.advance(std::chrono::milliseconds(100));
        }
        // A background job (the model load) runs in real time; the repeating statistics timer
        // alone must not make this loop spin past it.
        QThread::msleep(1);
    }
}

void SessionFixture::settleDisplays() {
    // The display manager acts on a change only after its settle time, so the clock has to pass it
    // before the chain has anything to drain.
    displays->fireReconfiguration();
    clock.advance(DisplayManager::kSettle);
    drain();
}

void SessionFixture::unplug(std::uint32_t id) {
    // The whole entry is saved before removal, so replug() brings back the same id, modes and
    // position. An unknown id saves nothing.
    if (auto* d = displays->find(id)) {
        unplugged_.push_back(*d);
    }
    displays->remove(id);
    capture.removeDisplay(id);
    settleDisplays();
}

void SessionFixture::replug(std::uint32_t id) {
    auto it = std::find_if(unplugged_.begin(), unplugged_.end(),
                           [id](const auto& d) { return d.description.id == id; });
    // A display that was not unplugged through this fixture is left alone, without a
    // reconfiguration.
    if (it == unplugged_.end()) {
        return;
    }
    displays->displays.push_back(*it);
    capture.setDisplay(captureDisplay(it->description));
    unplugged_.erase(it);
    settleDisplays();
}

bool SessionFixture::sawEvent(const std::string& e) const {
    return indexOf(e) >= 0;
}

int SessionFixture::indexOf(const std::string& e) const {
    // Finds the first occurrence only, so a test that looks at a second start or a stop clears the
    // events beforehand.
    auto it = std::find(events.begin(), events.end(), e);
    return it == events.end() ? -1 : static_cast<int>(it - events.begin());
}

}  // namespace ovistra::test
