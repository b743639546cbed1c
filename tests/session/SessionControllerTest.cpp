#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "displays/DisplayManager.h"
#include "engine/DepthLoop.h"
#include "session/SessionController.h"
#include "session/SessionFixture.h"
#include "session/SessionHost.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using test::LogMark;
using test::SessionFixture;
using Kind = AppStatus::Kind;

// A host that keeps the values the controller reads and records what it reports: the displays
// come from the fixture's display manager, the preferences are the defaults with the fixture's
// desk as the source and its glasses as the output.
class RecordingHost final : public SessionHost {
public:
    const PreferenceValues& preferences() const override { return prefs; }
    const AppStatus& status() const override { return current; }
    DisplayManager* displayManager() const override { return displays.get(); }
    std::optional<DisplayInfo> displayForKey(const std::optional<QString>& key) const override {
        if (!key || !displays) {
            return std::nullopt;
        }
        return displays->display(key->toStdString());
    }
    bool hasWideMode(std::uint32_t id) const override {
        return displays && displays->hasWideMode(id);
    }
    bool glassesOnlyDesk() const override { return false; }
    bool remoteScreenMode() const override { return false; }
    RemoteHost* remote() const override { return nullptr; }
    const RemoteHost::Phase& remotePhase() const override { return phase; }
    bool modelReady() const override { return ready; }

    void setStatus(AppStatus status) override {
        if (!(status == current)) {
            reported.push_back(status.kind());
        }
        current = std::move(status);
    }
    void setCaptureSizeText(QString text) override { captureSize = std::move(text); }
    void setSessionFormatText(QString text) override { format = std::move(text); }
    void setModelStatus(QString text) override { modelStatus = std::move(text); }
    void setModelReady(bool value) override { ready = value; }
    void countDepthFrame() override {}
    void pushParams() override { ++paramPushes; }
    void resetFPS() override {
        if (controller) {
            controller->resetCounters();
        }
    }
    void resetRemoteDiag() override {}

    PreferenceValues prefs;
    AppStatus current = AppStatus::idle();
    std::vector<Kind> reported;  // every change of the status, in order
    std::shared_ptr<DisplayManager> displays;
    RemoteHost::Phase phase = RemoteHost::Phase::off();
    bool ready = false;
    QString modelStatus;
    QString captureSize;
    QString format;
    int paramPushes = 0;
    SessionController* controller = nullptr;
};

SessionFixture::Options withoutState() {
    SessionFixture::Options o;
    o.makeState = false;
    return o;
}

// The session fixture's engine objects and fakes under a controller of their own, built in the
// order the application state builds them; the model is loaded before each test starts.
struct ControllerFixture {
    ControllerFixture() {
        host.displays = f.services.makeDisplayManager();
        host.prefs.sourceKey = keyOf(f.deskId);
        host.prefs.outputKey = keyOf(f.glassesId);
        host.controller = &controller;
        f.chainIdle = [this] { return controller.idle(); };
        controller.createEngine();
        controller.createRenderer();
        controller.wireEngine();
        controller.loadModel();
        f.drain();
    }
    ~ControllerFixture() {
        controller.stop();
        f.drain();
        f.chainIdle = nullptr;
    }

    QString keyOf(std::uint32_t id) const {
        for (const auto& d : host.displays->displays()) {
            if (d.id == id) {
                return QString::fromStdString(d.persistentKey);
            }
        }
        return {};
    }
    bool live() const {
        return controller.hasRenderLoop() || controller.hasActivityAssertion() ||
               (controller.depthLoop() && controller.depthLoop()->running());
    }

    SessionFixture f{withoutState()};
    RecordingHost host;
    SessionController controller{f.services, host};
};

TEST(SessionController, StartStopStartReportsEachStepAndLeavesNothingLiveBetween) {
    ControllerFixture c;
    ASSERT_TRUE(c.host.ready);
    EXPECT_TRUE(c.host.modelStatus.startsWith(QStringLiteral("Model ready")));
    EXPECT_EQ(c.controller.loadedDepthQuality(), c.host.prefs.depthQuality);
    const int pushesAfterLoad = c.host.paramPushes;
    EXPECT_GE(pushesAfterLoad, 1);  // the new estimator got the knobs

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        c.host.reported.clear();
        c.f.clearEvents();
        c.controller.begin();
        c.f.drain();
        EXPECT_EQ(c.host.reported, (std::vector<Kind>{Kind::starting, Kind::running}));
        EXPECT_TRUE(c.controller.wantRunning());
        ASSERT_TRUE(c.controller.runningSource());
        EXPECT_EQ(c.controller.runningSource()->id, c.f.deskId);
        ASSERT_TRUE(c.controller.runningOutput());
        EXPECT_EQ(c.controller.runningOutput()->id, c.f.glassesId);
        EXPECT_TRUE(c.controller.hasRenderLoop());
        EXPECT_TRUE(c.controller.depthLoop()->running());
        EXPECT_EQ(c.f.activity->held.size(), 1u);
        EXPECT_EQ(c.host.captureSize, QString::fromUtf8("1920×1080 px"));
        EXPECT_EQ(c.f.loopRequests.size(), static_cast<std::size_t>(round));

        c.controller.stop();
        EXPECT_FALSE(c.controller.wantRunning());
        c.f.drain();
        EXPECT_EQ(c.host.reported, (std::vector<Kind>{Kind::starting, Kind::running, Kind::idle}));
        EXPECT_FALSE(c.live());
        EXPECT_TRUE(c.f.activity->held.empty());
        EXPECT_TRUE(c.f.sawEvent("output window closed"));
        EXPECT_TRUE(c.f.sawEvent("restoreDisplayMode (saved)"));
        EXPECT_EQ(c.host.captureSize, QString::fromUtf8("–"));
        EXPECT_EQ(c.host.format, QString::fromUtf8("–"));
    }
    // Each start pushes the knobs once before it is queued; the model is not loaded again.
    EXPECT_EQ(c.host.paramPushes, pushesAfterLoad + 2);
    EXPECT_EQ(c.f.modelBuilds, 1);
}

// The chain never runs two operations at once: whatever is asked while another operation waits
// on the displays runs after it, and the last request decides what is left.
TEST(SessionController, RequestsDuringAWaitingOperationRunAfterItInOrder) {
    struct Case {
        const char* name;
        bool startFirst;  // a session runs before the first request
        std::vector<const char*> requests;
        std::vector<Kind> reported;
        bool live;
    };
    const Case cases[] = {
        {"stop while the start waits",
         false,
         {"begin", "stop"},
         {Kind::starting, Kind::running, Kind::idle},
         false},
        {"start while the stop waits",
         true,
         {"stop", "begin"},
         {Kind::idle, Kind::starting, Kind::running},
         true},
        // The restart runs on the session that started: down (keeping the intent) and up again.
        {"restart while the start waits",
         false,
         {"begin", "restart"},
         {Kind::starting, Kind::running, Kind::starting, Kind::running},
         true},
        {"stop then restart", true, {"stop", "restart"}, {Kind::idle}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ControllerFixture c;
        if (k.startFirst) {
            c.controller.begin();
            c.f.drain();
            ASSERT_EQ(c.host.current, AppStatus::running());
        }
        c.host.reported.clear();
        bool first = true;
        for (const std::string request : k.requests) {
            if (request == "begin") {
                c.controller.begin();
            } else if (request == "stop") {
                c.controller.stop();
            } else {
                c.controller.restartIfActive();
            }
            // Into the middle of the first display step the operation awaits.
            c.f.clock.advance(600ms);
            if (first) {
                ASSERT_FALSE(c.controller.idle());
                first = false;
            }
        }
        c.f.drain();
        EXPECT_EQ(c.host.reported, k.reported);
        EXPECT_EQ(c.live(), k.live);
        EXPECT_EQ(c.controller.wantRunning(), k.live);
        EXPECT_EQ(c.f.activity->held.size(), k.live ? 1u : 0u);
    }
}

TEST(SessionController, ReconcileWithTheOutputGoneWaitsKeepingTheIntentAndComesBack) {
    ControllerFixture c;
    c.controller.reconcile();  // nothing wanted: nothing happens
    c.f.drain();
    EXPECT_TRUE(c.host.reported.empty());

    c.controller.begin();
    c.f.drain();
    ASSERT_EQ(c.host.current, AppStatus::running());
    c.host.reported.clear();
    c.f.clearEvents();

    c.f.unplug(c.f.glassesId);
    c.controller.reconcile();
    c.f.drain();
    EXPECT_EQ(c.host.reported, std::vector<Kind>{Kind::waitingOutput});
    EXPECT_TRUE(c.controller.wantRunning());
    EXPECT_FALSE(c.live());
    EXPECT_TRUE(c.f.sawEvent("output window closed"));
    EXPECT_TRUE(c.f.sawEvent("forgetSavedMode"));
    // The output's saved mode is forgotten, never put back onto a display that is gone.
    EXPECT_FALSE(c.f.sawEvent("restoreDisplayMode (saved)"));

    LogMark log;
    c.f.replug(c.f.glassesId);
    c.controller.reconcile();
    c.f.drain();
    EXPECT_EQ(c.host.reported,
              (std::vector<Kind>{Kind::waitingOutput, Kind::starting, Kind::running}));
    EXPECT_TRUE(log.contains(
        "pipeline: start requested (want=true displayLink=none remote=false) via reconcileOp()"));
    ASSERT_TRUE(c.controller.runningOutput());
    EXPECT_EQ(c.controller.runningOutput()->id, c.f.glassesId);
    EXPECT_EQ(c.f.activity->held.size(), 1u);
}

}  // namespace
}  // namespace ovistra
