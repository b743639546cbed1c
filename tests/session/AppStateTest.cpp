/*
 * Checks how the app state is put together at launch and how its setters behave afterwards. By the
 * time the launch update check runs, construction has read the settings, picked the display roles,
 * registered the hotkeys and tried to load the model. While loading, setters push nothing to the
 * renderer and, but for one switch, persist nothing; later they may persist, update the renderer
 * or restart the session. Slow work runs as coroutines on one chain, in order, so tests turn the
 * event loop and advance the fake clock until the chain is idle before they judge its effects.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "displays/DisplayManager.h"
#include "displays/MouseFence.h"
#include "displays/VirtualScreen.h"
#include "displays/WindowHerd.h"
#include "engine/CaptureService.h"
#include "engine/IngestHub.h"
#include "engine/LiveStats.h"
#include "engine/StereoRenderer.h"
#include "fakes/FakeGlobalHotkeys.h"
#include "fakes/FakeProcessStats.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeStereoGpu.h"
#include "platform/ClockAwait.h"
#include "session/AppStateServices.h"
#include "session/HotkeyManager.h"
#include "session/RemoteHost.h"
#include "session/SessionFakes.h"
#include "session/SessionHarness.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using test::AppStateFixture;

// The whole list is compared, so a service requested twice, left out or moved fails the test, not
// just a renderer that comes too early.
TEST(AppStateConstruction, AsksForEachServiceOnceTheRendererLast) {
    AppStateFixture f;
    const std::vector<std::string> expected = {
        "LiveStats",      "RemoteHost",     "WindowHerd",
        "MouseFence",     "VirtualScreen",  "HotkeyManager",
        "DisplayManager", "CaptureService", "OutputWindowController",
        "BlankoutWindow", "IngestHub",      "StereoRenderer"};
    EXPECT_EQ(f.steps, expected);
}

// What construction leaves behind, on the real engine objects over fakes. The launch update
// check comes last: what it sees is what every earlier step must already have done.
TEST(AppStateConstruction, LeavesEverythingWiredBeforeTheLaunchUpdateCheck) {
    // The services hold pointers and references to these locals, so they are declared before the
    // state and destroyed after it.
    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    test::Events events;
    auto remote = std::make_shared<test::FakeRemoteHost>(events);
    auto hub = std::make_shared<IngestHub>();
    fakes::FakeScreenCapture screen;
    auto capture = std::make_shared<CaptureService>(screen, clock);
    auto process = std::make_shared<fakes::FakeProcessStats>();
    process->resident = std::uint64_t{300} << 20;
    auto displayServices = std::make_unique<fakes::FakeDisplayServices>();
    // Ownership moves into the display manager later, so the raw pointer is taken first; it is
    // good only while that manager lives. The hotkey backend below is handled the same way.
    auto* displays = displayServices.get();
    test::laptop(*displays);
    test::glasses(*displays);
    auto hotkeyBackend = std::make_unique<fakes::FakeGlobalHotkeys>();
    auto* keys = hotkeyBackend.get();
    std::vector<DepthQuality> modelRequests;

    AppStateServices s;
    s.clock = &clock;
    s.settings = &store;
    s.makeRemoteHost = [&]() -> std::shared_ptr<RemoteHost> { return remote; };
    // This factory moves the backend out, so it works for one call; a second would hand over a
    // null pointer. The display manager's factory has the same limit.
    s.makeHotkeyManager = [&] { return std::make_shared<HotkeyManager>(std::move(hotkeyBackend)); };
    s.makeDisplayManager = [&] {
        return std::make_shared<DisplayManager>(std::move(displayServices), clock,
                                                [](std::string_view) {});
    };
    s.makeCaptureService = [&] { return capture; };
    s.makeIngestHub = [&] { return hub; };
    s.makeRenderer = [&] {
        return std::make_shared<StereoRenderer>(std::make_unique<fakes::FakeStereoGpu>(), clock);
    };
    s.processStats = process;
    // Records the request and finds no package, which makes the load fail and leaves a status text
    // the test can check.
    s.modelLoading.locatePackage = [&](DepthQuality quality) {
        modelRequests.push_back(quality);
        return std::optional<std::filesystem::path>();
    };
    // A snapshot taken inside the update check. Reading the state after construction instead would
    // not show whether a step came before or after that check.
    struct Seen {
        bool loaded = false;
        std::optional<std::string> storedSource, storedOutput;
        std::size_t hotkeys = 0;
        std::size_t modelLoads = 0;
        QString modelStatus;
    };
    std::vector<Seen> updateChecks;
    // Called while the constructor is still running: the test turns no event loop between the
    // construction and the assertion that this ran once.
    s.launchUpdateCheck = [&](AppState& state) {
        updateChecks.push_back({state.loaded(), store.stringValue("sourceKey"),
                                store.stringValue("outputKey"), keys->registered.size(),
                                modelRequests.size(), state.modelStatus()});
    };
    AppState state(std::move(s));

    ASSERT_EQ(updateChecks.size(), 1u);
    const Seen& seen = updateChecks.front();
    EXPECT_TRUE(seen.loaded);
    // The first display list was handled after the settings were read: the roles it picked
    // are already persisted.
    EXPECT_EQ(seen.storedSource, test::kLaptopKey.toStdString());
    EXPECT_EQ(seen.storedOutput, test::kGlassesKey.toStdString());
    EXPECT_EQ(seen.hotkeys, 6u);
    EXPECT_TRUE(keys->handlerInstalled());
    // The model load was the chain's first operation and has run (no model is installed here).
    EXPECT_EQ(seen.modelLoads, 1u);
    EXPECT_TRUE(seen.modelStatus.startsWith("Failed to load model"))
        << seen.modelStatus.toStdString();
    EXPECT_EQ(modelRequests, std::vector<DepthQuality>{state.depthQuality()});
    // Nothing read from the settings was pushed into the engine while loading.
    EXPECT_EQ(state.renderer()->params(), StereoRenderer::Params{});

    // The engine: the hub hands frames to the renderer, the capture feeds the hub.
    EXPECT_EQ(hub->renderer(), std::static_pointer_cast<FrameSink>(state.renderer()));
    ASSERT_TRUE(capture->onFrame);
    // One frame given to the capture's callback by hand must pass through the hub, which counts
    // it, to the renderer, which keeps it; a break in either link shows.
    capture->onFrame(std::make_shared<PixelBuffer>(64, 36));
    EXPECT_EQ(hub->frameCounter(), 1u);
    EXPECT_TRUE(state.renderer()->hasLatestColor());
    EXPECT_TRUE(capture->onStopped);

    // Remote Screen: the host's phase and glasses reach the state.
    ASSERT_TRUE(remote->onPhase);
    remote->onPhase(RemoteHost::Phase::waiting());
    EXPECT_EQ(state.remotePhase(), RemoteHost::Phase::waiting());
    ASSERT_TRUE(remote->onGlassesDisplay);
    state.setRemoteScreenMode(true);  // the phone's glasses choose the format only in the mode
    remote->onGlassesDisplay(1920, 1080, 60.0);
    EXPECT_EQ(state.sbsFormat(), SBSFormat::half);

    // A hotkey press reaches the state on a later turn of the event loop.
    ASSERT_TRUE(keys->press(platform::PhysicalKey::p));
    EXPECT_FALSE(state.pinOnTop());
    clock.runDue();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.pinOnTop());

    // A later change of the arrangement reaches the display policy.
    displays->remove(2);
    displays->fireReconfiguration(2);
    clock.advance(DisplayManager::kSettle);
    EXPECT_EQ(state.outputKey(), test::kGlassesKey) << "an unplugged output keeps its key";
    EXPECT_EQ(state.displays().size(), 1u);

    // The statistics tick once a second.
    EXPECT_EQ(state.stats().memoryMB(), 0.0);
    clock.advance(std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(state.stats().memoryMB(), 300.0);

    // Clear the chain before the objects above go.
    for (int i = 0; i < 100 && !state.chainIdle(); ++i) {
        QCoreApplication::processEvents();
        clock.advance(std::chrono::milliseconds(100));
    }
}

// An exception from the renderer's factory does not leave the constructor: loading still completes
// and the status is idle, not an error.
TEST(AppStateConstruction, RendererFailureLeavesTheAppRunning) {
    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    AppStateServices services;
    services.clock = &clock;
    services.settings = &store;
    // The return type must be written out: a body that only throws would be deduced as void, which
    // does not fit the factory's type.
    services.makeRenderer = []() -> std::shared_ptr<StereoRenderer> {
        throw std::runtime_error("no GPU");
    };
    AppState state(std::move(services));
    EXPECT_TRUE(state.loaded());
    EXPECT_EQ(state.status(), AppStatus::idle());
}

TEST(AppStateConstruction, InitialValues) {
    AppStateFixture f;
    const AppState& s = *f.state;
    EXPECT_EQ(s.settingsPage(), AppState::SettingsPage::general);
    // This fixture has no renderer: the first chain operation, the model load, has already
    // replaced the preparing text with the no-GPU one.
    EXPECT_EQ(s.modelStatus(), QString::fromUtf8("No OpenGL GPU found"));
    EXPECT_EQ(s.captureSizeText(), QString::fromUtf8("–"));
    EXPECT_EQ(s.sessionFormatText(), QString::fromUtf8("–"));
    EXPECT_FALSE(s.pinOnTop());
    EXPECT_FALSE(s.blankSourceDuringConvert());
    EXPECT_FALSE(s.wantRunning());
    EXPECT_DOUBLE_EQ(s.stats().autoConvergenceNow(), 1.0);
}

// Loading assigns through the setters, yet nothing is persisted or restarted until `loaded`.
TEST(AppStateObservers, LoadingWritesNothingBackButTheSameKnobAfterLoadPersists) {
    fakes::InMemorySettingsStore initial({{"depthStrengthPercent", 1.5},
                                          {"convergence", 0.8},
                                          {"convergenceDefault10Migrated", true},
                                          {"captureResAutoMigrated", true},
                                          {"maxFPS", std::int64_t{30}},
                                          {"advancedMode", true}});
    AppStateFixture f(std::move(initial));
    // Only the switch that stores its own key on a change writes back the value just read.
    EXPECT_EQ(f.store.setKeys(), std::vector<std::string>{"advancedMode"});

    f.store.clearWrites();
    f.state->setConvergence(0.8);  // the value it already has
    // Measured rather than fixed, so the test survives a change in how many keys one call stores.
    // If it is 3, the second call must bring the total to 6: an equal value is not skipped.
    const auto onePersist = f.store.setKeys().size();
    EXPECT_GT(onePersist, 0u);
    f.state->setConvergence(0.8);
    EXPECT_EQ(f.store.setKeys().size(), 2 * onePersist);
}

// The knobs reach the renderer only once they are set after loading, even to the value they
// already have.
TEST(AppStateObservers, KnobsReachTheRendererOnlyWhenSetAfterLoading) {
    test::SessionHarness h;
    h.store.set("depthStrengthPercent", 2.5);
    h.store.set("convergence", 0.8);
    h.store.set("convergenceDefault10Migrated", true);
    h.build(test::laptop);
    const StereoRenderer::Params untouched{};
    EXPECT_EQ(h.app->renderer()->params(), untouched);
    h.app->setConvergence(0.8);
    const StereoRenderer::Params pushed = h.app->renderer()->params();
    // Setting the convergence pushes the whole parameter set, so the strength read from the
    // settings arrives with it.
    EXPECT_FLOAT_EQ(pushed.strength, h.app->engineParams().strength);
    EXPECT_FLOAT_EQ(pushed.convergence, 0.8f);
    EXPECT_NE(pushed, untouched);
}

TEST(AppStateObservers, ChangeOnlyObserversIgnoreTheSameValue) {
    AppStateFixture f;
    // With a session wanted, a setter that restarts would be counted; without it the count would
    // stay 0 whatever the setters did.
    f.state->setWantRunning(true);
    f.store.clearWrites();
    f.state->setMaxFPS(60);
    f.state->setCaptureResPref(CaptureResPref::auto_);
    f.state->setSbsFormat(SBSFormat::auto_);
    f.state->setLaunchReminderSuppressed(false);
    EXPECT_TRUE(f.store.writes().empty());
    f.state->setMaxFPS(30);
    EXPECT_EQ(f.store.values().at("maxFPS"), platform::SettingsValue(std::int64_t{30}));
    // One restart in all: the change from 60 to 30 caused it, and the repeated values before it
    // did not.
    EXPECT_EQ(f.restarts(), 1);
}

TEST(AppStateObservers, NotifySignalOnlyOnChange) {
    AppStateFixture f;
    int notified = 0;
    QObject::connect(f.state.get(), &AppState::depthStrengthPercentChanged, [&] { ++notified; });
    f.state->setDepthStrengthPercent(1.0);
    EXPECT_EQ(notified, 0);
    f.state->setDepthStrengthPercent(2.0);
    EXPECT_EQ(notified, 1);
}

TEST(AppStateObservers, DepthQualityChangeLoadsThatQualitysModel) {
    test::SessionHarness h;
    h.build(test::laptop);
    // Lets the launch load finish, so that its one request is the baseline for the counts below.
    h.settle();
    ASSERT_EQ(h.modelRequests.size(), 1u);
    h.app->setDepthQuality(DepthQuality::fast);
    h.settle();
    EXPECT_EQ(h.modelRequests.size(), 2u);
    EXPECT_EQ(h.modelRequests.back(), DepthQuality::fast);
    EXPECT_EQ(h.store.values().at("depthQuality"), platform::SettingsValue(std::string("fast")));
    h.app->setDepthQuality(DepthQuality::fast);
    h.settle();
    EXPECT_EQ(h.modelRequests.size(), 2u) << "the same quality loads nothing";
}

TEST(AppStateObservers, MonitorOffClearsTheRatesButKeepsTheAutomaticValues) {
    AppStateFixture f;
    f.state->stats().setCaptureFPS(30);
    f.state->stats().setRenderFPS(60);
    f.state->stats().setAutoConvergenceNow(0.4);
    f.state->setMonitorEnabled(false);
    EXPECT_EQ(f.state->stats().captureFPS(), 0);
    EXPECT_EQ(f.state->stats().renderFPS(), 0);
    EXPECT_DOUBLE_EQ(f.state->stats().autoConvergenceNow(), 0.4);
    EXPECT_EQ(f.store.values().at("monitorEnabled"), platform::SettingsValue(false));
}

TEST(AppStateSession, OperationAppendedDuringTheModelLoadRunsAfterIt) {
    test::SessionHarness h;
    h.build(test::laptop);
    std::vector<std::string> order;
    // The model load went first; an operation that waits inside itself must still finish
    // before the next one starts.
    EXPECT_EQ(h.modelRequests.size(), 1u) << "the model load is the chain's first operation";
    // If the chain started the next operation while this one waits, "start" would land between the
    // two slow entries. The lambda reads its captures through its own closure after the wait, so
    // the chain has to keep that closure alive until the task ends.
    h.app->enqueue([&]() -> QCoro::Task<> {
        order.push_back("slow begins");
        co_await platform::delay(h.clock, 2s);
        order.push_back("slow ends");
    });
    h.app->enqueue([&]() -> QCoro::Task<> {
        order.push_back("start");
        co_return;
    });
    // Settling comes first in each round: the operation must have reached its delay before the
    // clock moves, or that step does not count toward the 2 s.
    for (int i = 0; i < 100 && !h.app->chainIdle(); ++i) {
        h.settle();
        h.clock.advance(100ms);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"slow begins", "slow ends", "start"}));
}

TEST(AppStateSession, RestartOnlyWhileASessionIsWanted) {
    AppStateFixture f;
    f.drainChain();
    f.state->restartIfActive();
    EXPECT_EQ(f.restarts(), 0);
    // Setting the intent restarts nothing by itself: the count is 1 after the explicit call.
    f.state->setWantRunning(true);
    f.state->restartIfActive();
    EXPECT_EQ(f.restarts(), 1);
}

TEST(AppStateSession, StopClearsTheIntentAndReturnsToIdle) {
    AppStateFixture f;
    f.state->setWantRunning(true);
    f.state->setStatus(AppStatus::waitingOutput());
    f.state->stop();
    // The intent falls inside stop itself, while the idle status is expected only after the chain
    // has run.
    EXPECT_FALSE(f.state->wantRunning());
    f.drainChain();
    EXPECT_EQ(f.state->status(), AppStatus::idle());
}

TEST(AppStatus, ActiveStatusesAndEquality) {
    struct Case {
        AppStatus status;
        bool active;
    };
    // The waiting statuses count as active, so being active is wider than running; the two "needs"
    // statuses do not count.
    const Case cases[] = {
        {AppStatus::error("x"), false},        {AppStatus::idle(), false},
        {AppStatus::needsPermission(), false}, {AppStatus::starting(), true},
        {AppStatus::running(), true},          {AppStatus::waitingOutput(), true},
        {AppStatus::waitingSource(), true},    {AppStatus::waitingRemote(), true},
        {AppStatus::needsGlasses3D(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.isActive(), c.active) << static_cast<int>(c.status.kind());
    }
    EXPECT_EQ(AppStatus::error("a"), AppStatus::error("a"));
    // The message is part of equality, so two errors with different texts differ.
    EXPECT_NE(AppStatus::error("a"), AppStatus::error("b"));
}

TEST(AppStateSettingsPage, RawValuesInOrder) {
    EXPECT_EQ(AppState::rawValue(AppState::SettingsPage::general), "general");
    EXPECT_EQ(AppState::rawValue(AppState::SettingsPage::about), "about");
    EXPECT_EQ(AppState::rawValue(AppState::SettingsPage::report), "report");
    EXPECT_EQ(AppState::settingsPageFromRawValue("about"), AppState::SettingsPage::about);
    // Matching is case-sensitive, and an unknown value gives no page rather than a default one.
    EXPECT_EQ(AppState::settingsPageFromRawValue("About"), std::nullopt);
}

}  // namespace
}  // namespace ovistra
