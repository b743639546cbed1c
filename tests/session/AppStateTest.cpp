#include <gtest/gtest.h>

#include "platform/ClockAwait.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using test::AppStateFixture;

TEST(AppStateConstruction, BuildsServicesThenReadsSettingsThenWiresInTheFixedOrder) {
    AppStateFixture f;
    const std::vector<std::string> expected = {
        // 1. the services, the renderer last
        "LiveStats", "RemoteHost", "WindowHerd", "MouseFence", "VirtualScreen", "HotkeyManager",
        "DisplayManager", "CaptureService", "OutputWindowController", "BlankoutWindow", "IngestHub",
        "StereoRenderer",
        // 2. settings, then the observers act
        "loadSettings", "loaded",
        // 3. hotkeys
        "wireHotkeys", "applyHotkeys",
        // 4. displays
        "wireDisplays",
        // 5. engine and Remote Screen callbacks
        "wireEngine", "wireRemote",
        // 6. model load as the chain's first operation
        "enqueue loadModelOp", "loadModelOp",
        // 7. statistics timer, 8. update check
        "startFPSTimer", "checkForUpdateAtLaunch"};
    EXPECT_EQ(f.steps, expected);
}

TEST(AppStateConstruction, RendererFailureLeavesTheAppRunning) {
    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    AppStateServices services;
    services.clock = &clock;
    services.settings = &store;
    services.makeRenderer = []() -> std::shared_ptr<StereoRenderer> { throw std::runtime_error("no GPU"); };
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
    EXPECT_EQ(f.countSteps("pushParams"), 0);
    EXPECT_EQ(f.countSteps("restartIfActive"), 0);

    f.store.clearWrites();
    f.state->setConvergence(0.8);  // the value it already has
    EXPECT_EQ(f.countSteps("pushParams"), 1);
    const auto onePersist = f.store.setKeys().size();
    EXPECT_GT(onePersist, 0u);
    f.state->setConvergence(0.8);
    EXPECT_EQ(f.countSteps("pushParams"), 2);
    EXPECT_EQ(f.store.setKeys().size(), 2 * onePersist);
}

TEST(AppStateObservers, ChangeOnlyObserversIgnoreTheSameValue) {
    AppStateFixture f;
    f.store.clearWrites();
    f.state->setMaxFPS(60);
    f.state->setCaptureResPref(CaptureResPref::auto_);
    f.state->setSbsFormat(SBSFormat::auto_);
    f.state->setLaunchReminderSuppressed(false);
    EXPECT_TRUE(f.store.writes().empty());
    f.state->setMaxFPS(30);
    EXPECT_EQ(f.store.values().at("maxFPS"), platform::SettingsValue(std::int64_t{30}));
    EXPECT_EQ(f.countSteps("restartIfActive"), 1);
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

TEST(AppStateObservers, DepthQualityChangeQueuesAModelLoad) {
    AppStateFixture f;
    f.drainChain();
    f.state->setDepthQuality(DepthQuality::fast);
    f.drainChain();
    EXPECT_EQ(f.countSteps("loadModelOp"), 2);
    EXPECT_EQ(f.store.values().at("depthQuality"), platform::SettingsValue(std::string("fast")));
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
    AppStateFixture f;
    std::vector<std::string> order;
    // The model load is still queued or running; an operation that waits inside itself must
    // still finish before the next one starts.
    f.state->enqueue([&]() -> QCoro::Task<> {
        order.push_back("slow begins");
        co_await platform::delay(f.clock, 2s);
        order.push_back("slow ends");
    });
    f.state->enqueue([&]() -> QCoro::Task<> {
        order.push_back("start");
        co_return;
    });
    EXPECT_EQ(f.countSteps("loadModelOp"), 1);
    f.drainChain();
    EXPECT_EQ(order, (std::vector<std::string>{"slow begins", "slow ends", "start"}));
}

TEST(AppStateSession, RestartOnlyWhileASessionIsWanted) {
    AppStateFixture f;
    f.drainChain();
    f.state->restartIfActive();
    f.drainChain();
    EXPECT_EQ(f.countSteps("teardownOp(keepIntent=true)"), 0);
    f.state->setWantRunning(true);
    f.state->restartIfActive();
    f.drainChain();
    EXPECT_EQ(f.countSteps("teardownOp(keepIntent=true)"), 1);
}

TEST(AppStateSession, StopClearsTheIntentAndReturnsToIdle) {
    AppStateFixture f;
    f.state->setWantRunning(true);
    f.state->setStatus(AppStatus::waitingOutput());
    f.state->stop();
    EXPECT_FALSE(f.state->wantRunning());
    f.drainChain();
    EXPECT_EQ(f.state->status(), AppStatus::idle());
}

TEST(AppStatus, ActiveStatusesAndEquality) {
    struct Case {
        AppStatus status;
        bool active;
    };
    const Case cases[] = {
        {AppStatus::error("x"), false},      {AppStatus::idle(), false},
        {AppStatus::needsPermission(), false}, {AppStatus::starting(), true},
        {AppStatus::running(), true},        {AppStatus::waitingOutput(), true},
        {AppStatus::waitingSource(), true},  {AppStatus::waitingRemote(), true},
        {AppStatus::needsGlasses3D(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.isActive(), c.active) << static_cast<int>(c.status.kind());
    }
    EXPECT_EQ(AppStatus::error("a"), AppStatus::error("a"));
    EXPECT_NE(AppStatus::error("a"), AppStatus::error("b"));
}

TEST(AppStateSettingsPage, RawValuesInOrder) {
    EXPECT_EQ(AppState::rawValue(AppState::SettingsPage::general), "general");
    EXPECT_EQ(AppState::rawValue(AppState::SettingsPage::about), "about");
    EXPECT_EQ(AppState::rawValue(AppState::SettingsPage::report), "report");
    EXPECT_EQ(AppState::settingsPageFromRawValue("about"), AppState::SettingsPage::about);
    EXPECT_EQ(AppState::settingsPageFromRawValue("About"), std::nullopt);
}

}  // namespace
}  // namespace ovistra
