/*
 * Exercises the session's operations from outside: starting, refusing, stopping, waiting for
 * displays or a phone, recovering and loading models. A test usually builds a fixture, whose
 * constructor has already run the first model load, then asks for a start, answers any dialog and
 * calls drain() to run the queued operations in virtual time. Results are read from the status,
 * from the events the fakes recorded and from the log. What is checked before drain() is what the
 * request does at once; what is checked after it is the work of the chain.
 */
#include <gtest/gtest.h>
#include <future>

#include "engine/DepthEstimator.h"
#include "engine/DepthLoop.h"
#include "engine/StereoRenderer.h"
#include "platform/ClockAwait.h"
#include "session/OperationChain.h"
#include "session/RemoteHost.h"
#include "session/SessionFixture.h"
#include "session/SessionTestSupport.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using test::LogMark;
using test::SessionFixture;
using Kind = AppStatus::Kind;

TEST(OperationChain, OperationsRunOneAtATimeInAppendOrder) {
    SessionFixture f;
    std::vector<std::string> trace;
    // The name and the wait are copied into each operation, since it runs after this call has
    // returned. The body traces "begin" when the chain starts it, not when it is appended.
    auto op = [&](std::string name, std::chrono::milliseconds wait) {
        return [&, name, wait]() -> QCoro::Task<> {
            trace.push_back(name + " begin");
            co_await platform::delay(f.clock, wait);
            trace.push_back(name + " end");
        };
    };
    f.state->enqueue(op("a", 1000ms));
    // Has no wait of its own, so it would overtake "a" and its 1000 ms if operations could
    // overlap.
    f.state->enqueue(op("b", 0ms));
    f.state->enqueue(op("c", 300ms));
    f.drain();
    EXPECT_EQ(trace, (std::vector<std::string>{"a begin", "a end", "b begin", "b end", "c begin",
                                               "c end"}));
}

// The quit path awaits drained() and then destroys the chain; each await must leave the chain's
// state alive (g++ 12 once destroyed the awaiter twice: a use-after-free at every quit, and a
// double free after a few awaits).
TEST(OperationChain, DrainedAwaitsLeaveTheChainUsable) {
    std::vector<std::string> trace;
    {
        OperationChain chain;
        for (int i = 0; i < 50; ++i) {
            // The chain comes in as a parameter, not as a capture: the closure is a temporary and
            // is gone after this statement, whereas parameters live in the coroutine's frame.
            [](OperationChain& c) -> QCoro::Task<> { co_await c.drained(); }(chain);
        }
        chain.enqueue([&]() -> QCoro::Task<> {
            trace.push_back("ran");
            co_return;
        });
        bool drained = false;
        [](OperationChain& c, bool& done) -> QCoro::Task<> {
            co_await c.drained();
            done = true;
        }(chain, drained);
        // No event loop turns between the enqueue and this check: the operation never suspends, so
        // the chain is empty and the await completes on the spot.
        EXPECT_TRUE(drained);
        EXPECT_TRUE(chain.idle());
    }
    // Checked after the chain is destroyed: the operation ran exactly once, and the destruction
    // did not run it again.
    EXPECT_EQ(trace, std::vector<std::string>{"ran"});
}

TEST(SessionStart, ReachesRunningWithEverySuccessStepInOrder) {
    SessionFixture f;
    ASSERT_TRUE(f.state->modelReady());
    // Set after the fixture is built, so the lines of the first model load stay out of the counts
    // below.
    LogMark log;
    f.state->startRequested();
    // The status changes within the request itself, before the chain has done the work.
    EXPECT_EQ(f.state->status().kind(), Kind::starting);
    f.drain();

    ASSERT_EQ(f.state->status(), AppStatus::running());
    EXPECT_TRUE(f.state->wantRunning());
    // The output is switched to its mode after the source was made main.
    EXPECT_LT(f.indexOf("enforceMain " + std::to_string(f.deskId)),
              f.indexOf("configureOutputMode XREAL Air"));
    EXPECT_LT(f.indexOf("configureOutputMode XREAL Air"), f.indexOf("output window on XREAL Air"));
    EXPECT_TRUE(
        log.contains("pipeline: start requested (want=true displayLink=none remote=false) via "
                     "beginConversion()"));
    EXPECT_TRUE(
        log.contains("session: Desk → XREAL Air · mode=normal · capture 1920×1080 · output "
                     "1920×1080 @ 60 Hz Half-SBS"));
    EXPECT_EQ(log.count("status: running"), 1);
    EXPECT_TRUE(log.contains("hotkey: start hint shown"));
    EXPECT_EQ(f.state->captureSizeText(), QString::fromUtf8("1920×1080 px"));
    EXPECT_EQ(f.state->sessionFormatText(), QString::fromUtf8("Half-SBS"));
    // Half-SBS fits both eyes into the 1920-pixel output, so each gets 1920 / 2 = 960 columns at
    // full height.
    EXPECT_EQ(f.state->renderer()->presentEyeSize(), (StereoRenderer::EyeSize{960, 1080}));
    ASSERT_TRUE(f.state->runningSource());
    EXPECT_EQ(f.state->runningSource()->name, "Desk");
    EXPECT_TRUE(f.state->hasRenderLoop());
    // One start makes one loop, and its frame range tops out at the output's 60 Hz.
    ASSERT_EQ(f.loopRequests.size(), 1u);
    ASSERT_TRUE(f.loopRequests[0].frameRange);
    EXPECT_EQ(f.loopRequests[0].frameRange->minimum, 48);
    EXPECT_EQ(f.loopRequests[0].frameRange->maximum, 60);
    EXPECT_TRUE(f.state->depthLoop()->running());
    EXPECT_EQ(f.activity->held.size(), 1u);
    EXPECT_EQ(f.activity->reasons, std::vector<std::string>{"Realtime 3D SBS conversion"});
}

TEST(SessionStart, StartWhileActiveStopsAndTheTeardownRestoresEverything) {
    SessionFixture f;
    // Blanking is turned on so that the teardown has something to restore.
    f.state->setBlankSourceDuringConvert(true);
    f.state->startRequested();
    f.drain();
    ASSERT_EQ(f.state->status(), AppStatus::running());
    EXPECT_EQ(f.gamma.black, std::set<std::uint32_t>{f.deskId});
    EXPECT_EQ(f.gamma.lastKeepLit, f.glassesId);  // whatever shows the 3D picture stays lit

    LogMark log;
    // Leaves only the stop's events, so the exact list below also rules out extra steps and fixes
    // the order: the window closes before the mode goes back.
    f.clearEvents();
    f.state->startRequested();  // active: means Stop
    EXPECT_FALSE(f.state->wantRunning());
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::idle());
    EXPECT_TRUE(log.contains("teardown (keepIntent=false)"));
    EXPECT_EQ(f.events,
              (std::vector<std::string>{"output window closed", "restoreDisplayMode (saved)"}));
    EXPECT_TRUE(f.gamma.black.empty());
    EXPECT_TRUE(f.activity->held.empty());
    EXPECT_FALSE(f.state->hasRenderLoop());
    EXPECT_FALSE(f.state->depthLoop()->running());
    // A dash stands in the size text while no capture runs.
    EXPECT_EQ(f.state->captureSizeText(), QString::fromUtf8("–"));
}

// A render thread left running past its stop bound still holds the GPU: the next start waits for
// it (bounded) and, when it never lets go, ends in the error status instead of "running" over a
// black picture.
TEST(SessionStart, WaitsForAnEarlierRenderThreadToLetGoOfTheGpu) {
    // Both outcomes start the same way and differ only in whether the earlier thread gives up the
    // renderer.
    for (const bool letsGo : {true, false}) {
        SessionFixture f;
        LogMark log;
        StereoRenderer& renderer = *f.state->renderer();
        // The test attaches itself in the place of that thread, so the renderer counts as taken
        // when the start reaches it.
        ASSERT_TRUE(renderer.attachToRenderThread());  // the earlier session's thread
        f.state->startRequested();
        const std::string waiting =
            "render: waiting for the previous render thread to let go of the OpenGL context";
        // Steps the clock by hand, because drain() would run straight through the wait to its end.
        // At most 100 steps of 100 ms, or 10 s, are given for the message to appear.
        for (int i = 0; i < 100 && !log.contains(waiting); ++i) {
            f.clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(log.contains(waiting)) << letsGo;
        // Another 20 steps make 2 s of waiting, well inside the 5.0 s bound, so the start has
        // neither gone on nor failed yet.
        for (int i = 0; i < 20; ++i) {
            f.clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(f.state->status().kind(), Kind::starting) << letsGo;
        if (letsGo) {
            renderer.finishRenderThread();
        }
        // Either the wait sees the renderer released and the start goes on, or virtual time passes
        // the bound and the start fails.
        f.drain();
        if (letsGo) {
            EXPECT_EQ(f.state->status(), AppStatus::running());
            EXPECT_TRUE(
                log.contains("render: the previous render thread let go of the OpenGL context"));
            EXPECT_TRUE(f.state->hasRenderLoop());
        } else {
            EXPECT_EQ(f.state->status().kind(), Kind::error);
            EXPECT_EQ(log.count("status: running"), 0);
            EXPECT_TRUE(log.contains(
                "render: the previous render thread still holds the OpenGL context after 5.0 s"));
            EXPECT_FALSE(f.state->hasRenderLoop());
            EXPECT_FALSE(f.presenter->isShown());
            // In the refused case the test still holds the renderer and lets go before the fixture
            // is torn down.
            renderer.finishRenderThread();
        }
    }
}

TEST(SessionStart, StatusLineOnlyOnChangeWithTheErrorForm) {
    SessionFixture f;
    LogMark log;
    f.state->setStatus(AppStatus::waitingOutput());
    f.state->setStatus(AppStatus::waitingOutput());
    f.state->setStatus(AppStatus::error(QStringLiteral("boom")));
    f.state->setStatus(AppStatus::error(QStringLiteral("boom")));
    auto lines = log.lines();
    // Trims to four lines but never pads: with fewer lines the size stays as it is, so the
    // comparison shows no empty entries. Four calls with two distinct values have to give two
    // lines.
    lines.resize(std::min<std::size_t>(lines.size(), 4));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"status: waitingOutput", "status: error(\"boom\")"}));
}

TEST(SessionStart, WithoutPermissionAsksAndAppendsNothing) {
    SessionFixture f;
    f.permission->granted = false;
    f.state->startRequested();
    // Nothing is drained here: the refusal happens within the request, and the idle chain at the
    // end shows that no operation was queued.
    EXPECT_EQ(f.state->status(), AppStatus::needsPermission());
    EXPECT_EQ(f.permission->requests, 1);
    EXPECT_FALSE(f.state->wantRunning());
    EXPECT_TRUE(f.state->chainIdle());
}

TEST(SessionPreflight, AnOutputNotKnownAsGlassesIsAskedAboutOncePerRun) {
    SessionFixture::Options options;
    // Names the output "Projector", which the session cannot recognise as glasses, so it has to
    // ask.
    options.outputIsGlasses = false;
    SessionFixture f(options);
    LogMark log;
    f.state->startRequested();
    ASSERT_TRUE(f.sawEvent("dialog: ask Projector"));
    // An open question leaves the session idle; the start goes on only with the answer.
    EXPECT_EQ(f.state->status(), AppStatus::idle());
    // "No" does not cancel the start. It treats the output as a plain display and remembers that
    // for this run.
    f.dialogs->askAnswer(false);
    EXPECT_TRUE(log.contains("glasses ask (start): Projector → not glasses (this run)"));
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::running());

    f.state->stop();
    f.drain();
    f.clearEvents();
    f.state->startRequested();
    // Looked at before drain(), since the first start showed that the question is raised within
    // the request.
    EXPECT_FALSE(f.sawEvent("dialog: ask Projector"));
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::running());
}

TEST(SessionPreflight, GlassesWithoutWideModeShowThe3DCheckAndProceedStarts) {
    SessionFixture::Options options;
    options.glassesWide = false;
    SessionFixture f(options);
    f.state->startRequested();
    ASSERT_TRUE(f.sawEvent("dialog: 3D check"));
    // While the check is open no operation waits in the chain; the start is appended only after
    // the user proceeds.
    EXPECT_TRUE(f.state->chainIdle());
    f.dialogs->choice(true);
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::running());
}

TEST(SessionSingleGlasses, NoWideOutputArmsTheNoWideDialogAndAKeySwitchesToHalfAndStarts) {
    SessionFixture::Options options;
    options.outputIsGlasses = false;
    options.glassesWide = false;
    // The list of glasses overrides is present but empty, so no stored answer settles what the
    // projector is and the question comes up.
    options.settings = fakes::InMemorySettingsStore(
        {{"singleGlassesMode", true}, {"glassesOverrides", std::vector<std::string>{}}});
    SessionFixture f(options);
    // Single-glasses mode picks no plain display as the output by itself: the user chose it.
    for (const auto& d : f.state->displays()) {
        if (d.name == "Projector") {
            f.state->setOutputKey(QString::fromStdString(d.persistentKey));
        }
    }
    f.state->startRequested();
    ASSERT_TRUE(f.sawEvent("dialog: ask Projector"));
    f.dialogs->askAnswer(false);
    // The two dialogs follow each other: answering that this is no pair of glasses leads to the
    // offer to start without a wide mode.
    ASSERT_TRUE(f.sawEvent("dialog: armed noWide Projector"));
    LogMark log;
    // The key press both changes the format to Half-SBS and starts the session, so the format is
    // checked before the chain has run.
    ASSERT_TRUE(f.dialogs->pressKey());
    EXPECT_EQ(f.state->sbsFormat(), SBSFormat::half);
    EXPECT_TRUE(log.contains(
        "preflight: user chose Half-SBS for Projector (no wide mode, single-glasses)"));
    f.drain();
    ASSERT_EQ(f.state->status(), AppStatus::running());
    // With a single display in use the desktop needs a place of its own: a working screen is made,
    // becomes the main display and serves as the source instead of the desk.
    EXPECT_TRUE(f.sawEvent("ensureWorkingScreen 1920x1080"));
    ASSERT_TRUE(f.steps->screen);
    EXPECT_TRUE(f.sawEvent("enforceMain " + std::to_string(*f.steps->screen)));
    // The pointer is confined before windows start to be moved over to the working screen.
    EXPECT_LT(f.indexOf("fence on 1920x1080"), f.indexOf("sweep start"));
    EXPECT_TRUE(f.steps->herding);
    EXPECT_EQ(f.state->runningSource()->name, "Ovistra Screen");

    f.state->stop();
    f.drain();
    EXPECT_FALSE(f.steps->screen);
    EXPECT_FALSE(f.steps->fenced);
    // The working screen goes first and the saved mode comes back after it, the reverse of a
    // start.
    EXPECT_LT(f.indexOf("removeWorkingScreen"), f.indexOf("restoreDisplayMode (saved)"));
}

TEST(SessionSingleGlasses, GlassesArmedDialogStartsOnlyOnceAWideModeShows) {
    SessionFixture::Options options;
    options.glassesWide = false;
    options.settings = fakes::InMemorySettingsStore({{"singleGlassesMode", true}});
    SessionFixture f(options);
    f.state->startRequested();
    ASSERT_TRUE(f.sawEvent("dialog: armed glasses"));
    // The key does nothing yet, as the glasses list only 1920×1080.
    EXPECT_FALSE(f.dialogs->pressKey());
    // The mode list is changed in place without a reconfiguration, so the next key press succeeds
    // only because the dialog's condition reads the modes afresh.
    f.displays->find(f.glassesId)->modes =
        std::vector<platform::DisplayMode>{fakes::FakeDisplayServices::mode(1920, 1080, 60),
                                           fakes::FakeDisplayServices::mode(3840, 1080, 60, false)};
    EXPECT_TRUE(f.dialogs->pressKey());
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::running());
}

TEST(SessionSingleGlasses, AStartWithoutWideModeIsRefusedAndUndone) {
    SessionFixture::Options options;
    options.glassesWide = false;
    options.settings = fakes::InMemorySettingsStore({{"singleGlassesMode", true}});
    SessionFixture f(options);
    // Pretends that a mode was changed earlier, so that undoing the refused start has something to
    // restore.
    f.steps->savedMode = true;
    LogMark log;
    // Goes directly to the conversion and so skips the dialogs, which leaves the check inside the
    // operation itself to refuse.
    f.state->beginConversion();  // past the checks
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::needsGlasses3D());
    EXPECT_FALSE(f.state->wantRunning());
    EXPECT_TRUE(
        log.contains("single-glasses start refused: XREAL Air lists no wide mode (3D off?)"));
    EXPECT_TRUE(f.sawEvent("restoreDisplayMode (saved)"));
}

TEST(SessionStart, WorkingScreenFailureIsAnErrorThatStopCanUndo) {
    SessionFixture::Options options;
    options.settings = fakes::InMemorySettingsStore({{"singleGlassesMode", true}});
    SessionFixture f(options);
    // Makes the step fail after the output's mode has been saved, so the failed session leaves a
    // change behind.
    f.steps->failWorkingScreen = true;
    LogMark log;
    f.state->startRequested();
    f.drain();
    EXPECT_EQ(f.state->status(),
              AppStatus::error(
                  QStringLiteral("Could not create the working screen for single-glasses mode")));
    EXPECT_TRUE(log.contains("virtual screen: create FAILED: the X server refused the monitor"));
    // The intent survives the failure, which is why the next request counts as a stop and not as a
    // fresh start.
    EXPECT_TRUE(f.state->wantRunning());
    EXPECT_TRUE(f.steps->savedMode);
    // Start on a failed but wanted session is a Stop: the changed mode is put back.
    f.state->startRequested();
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::idle());
    EXPECT_FALSE(f.steps->savedMode);
}

TEST(SessionStart, CaptureFailureClosesTheWindowsAndKeepsTheIntent) {
    SessionFixture f;
    f.state->setBlankSourceDuringConvert(true);
    // Removes the desk from the capture list only. The display list still has it, so the start
    // passes its checks and fails at the capture step, when the output window and the blanking are
    // already in place.
    f.capture.removeDisplay(f.deskId);
    f.capture.failListing("");
    LogMark log;
    f.state->startRequested();
    f.drain();
    ASSERT_EQ(f.state->status().kind(), Kind::error);
    EXPECT_TRUE(
        f.state->status().message().startsWith(QStringLiteral("Capture failed to start: ")));
    EXPECT_TRUE(f.sawEvent("output window closed"));
    EXPECT_TRUE(f.gamma.black.empty());
    // Keeping the intent lets a later display change try again, as the reconcile cases below show
    // for the error status.
    EXPECT_TRUE(f.state->wantRunning());
    EXPECT_FALSE(f.state->hasActivityAssertion());
}

TEST(SessionStart, NoRendererEndsInTheNoGpuError) {
    SessionFixture::Options options;
    // No renderer factory is set at all, which the session reports the way it would a missing GPU,
    // first as the model status and then as the result of a start.
    options.withRenderer = false;
    SessionFixture f(options);
    EXPECT_EQ(f.state->modelStatus(), QStringLiteral("No OpenGL GPU found"));
    f.state->startRequested();
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::error(QStringLiteral("No OpenGL GPU found")));
}

TEST(SessionStart, ASecondStartWhileLiveIsIgnored) {
    SessionFixture f;
    f.state->beginConversion();
    // Both requests come before the chain gets to run. The first makes the session live, the
    // second is dropped with one log line and no second render loop.
    f.state->beginConversion();
    LogMark log;
    f.drain();
    EXPECT_EQ(log.count("pipeline: start ignored — a session is already live"), 1);
    EXPECT_EQ(f.loopRequests.size(), 1u);
}

TEST(SessionReconcile, UnpluggedDisplaysWaitAndComeBack) {
    SessionFixture f;
    f.state->startRequested();
    f.drain();
    ASSERT_EQ(f.state->status(), AppStatus::running());

    // Losing either display stops the session but not the wish to run, so replug() alone brings it
    // back without another start request.
    f.unplug(f.deskId);
    EXPECT_EQ(f.state->status(), AppStatus::waitingSource());
    EXPECT_FALSE(f.state->hasRenderLoop());
    f.replug(f.deskId);
    EXPECT_EQ(f.state->status(), AppStatus::running());

    f.unplug(f.glassesId);
    EXPECT_EQ(f.state->status(), AppStatus::waitingOutput());
    // The saved mode belonged to the display that has gone, so it is dropped instead of being
    // restored.
    EXPECT_TRUE(f.sawEvent("forgetSavedMode"));
    f.replug(f.glassesId);
    EXPECT_EQ(f.state->status(), AppStatus::running());
}

// One starting status and whether a display change should start a session from it. The name
// becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct ReconcileCase {
    const char* name;
    AppStatus status;
    bool expectStart;
};

class ReconcileStatuses : public ::testing::TestWithParam<ReconcileCase> {};

// A display change while a session is wanted reconciles: failed and waiting sessions start
// again, refused or idle ones stay as they are.
TEST_P(ReconcileStatuses, StartsOnlyFromErrorAndWaiting) {
    SessionFixture f;
    // Sets the intent and the status directly, so each case starts from its status without the
    // session that would have led there.
    f.state->setWantRunning(true);
    f.state->setStatus(GetParam().status);
    LogMark log;
    // A display that is neither source nor output: only the fact of a change matters here. At x =
    // 6000 it lies clear of the others, even with the output widened from 1920 to 1920 + 3840 =
    // 5760.
    auto& extra = f.displays->add("Spare", 1280, 720);
    extra.description.bounds.x = 6000;
    f.settleDisplays();
    // Compared with the expectation instead of asserted true, so the cases that must stay put are
    // checked by the same lines.
    EXPECT_EQ(log.contains("pipeline: start requested (want=true displayLink=none remote=false) "
                           "via reconcileOp()"),
              GetParam().expectStart);
    EXPECT_EQ(f.state->status() == AppStatus::running(), GetParam().expectStart);
}

// Waiting for the phone belongs to the cases that stay: a plugged display does not bring a phone
// back, its own connection does, as the remote test below shows.
INSTANTIATE_TEST_SUITE_P(
    Matrix, ReconcileStatuses,
    ::testing::Values(ReconcileCase{"error", AppStatus::error(QStringLiteral("x")), true},
                      ReconcileCase{"waitingOutput", AppStatus::waitingOutput(), true},
                      ReconcileCase{"waitingSource", AppStatus::waitingSource(), true},
                      ReconcileCase{"waitingRemote", AppStatus::waitingRemote(), false},
                      ReconcileCase{"idle", AppStatus::idle(), false},
                      ReconcileCase{"needsGlasses3D", AppStatus::needsGlasses3D(), false},
                      ReconcileCase{"needsPermission", AppStatus::needsPermission(), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionRecovery, AStreamThatDiesWaitsASecondAndStartsAgain) {
    SessionFixture f;
    f.state->startRequested();
    f.drain();
    ASSERT_EQ(f.state->status(), AppStatus::running());
    LogMark log;
    // Reports the end of the stream directly, with the displays still present, so the restart can
    // come only from the recovery.
    f.state->handleStreamStopped();
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::running());
    auto lines = log.lines();
    // Keeps at most the first four lines, which show the order: the teardown keeps the intent, the
    // session waits, then the reconcile operation starts it anew. Later lines belong to an
    // ordinary start.
    lines.resize(std::min<std::size_t>(lines.size(), 4));
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "teardown (keepIntent=true)", "status: waitingSource",
            "pipeline: start requested (want=true displayLink=none remote=false) via reconcileOp()",
            "status: starting"}))
        << "first lines only";
}

TEST(SessionModel, AStateGoneBeforeItsModelLoadEndsIsNotTouched) {
    std::promise<void> release;
    SessionFixture::Options options;
    // A shared future, because the fixture's build function keeps a copy of it and can wait on it
    // for every build.
    options.modelBuildGate = release.get_future().share();
    SessionFixture f(std::move(options));  // the first load is held on the pool
    ASSERT_FALSE(f.state->modelReady());
    // Resets the state alone. The fixture lives on, since the held build still uses its counter.
    f.state.reset();  // a quit while the model loads
    release.set_value();
    // The build ends and its continuation reaches the event loop; it must find nothing to touch.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    // The one build was counted before it began to wait, so this shows that no second load was
    // started.
    EXPECT_EQ(f.modelBuilds, 1);
}

TEST(SessionModel, LoadsAndReloadsNothingForTheLoadedQuality) {
    SessionFixture f;
    EXPECT_TRUE(f.state->modelReady());
    EXPECT_EQ(f.state->loadedDepthQuality(), DepthQuality::balanced);
    EXPECT_TRUE(f.state->modelStatus().startsWith(QStringLiteral("Model ready · ~")));
    const auto first = f.state->estimator();
    ASSERT_TRUE(first);
    EXPECT_EQ(f.modelBuilds, 1);

    // Two quality changes queued behind a running operation: each load reads the quality
    // when it runs, finds the balanced model ready and changes nothing.
    f.state->enqueue([&]() -> QCoro::Task<> { co_await platform::delay(f.clock, 500ms); });
    f.state->setDepthQuality(DepthQuality::fast);
    f.state->setDepthQuality(DepthQuality::balanced);
    LogMark log;
    f.drain();
    EXPECT_EQ(f.modelBuilds, 1);
    // The same object as before, so neither queued load replaced the estimator.
    EXPECT_EQ(f.state->estimator(), first);
    EXPECT_FALSE(log.contains("model ready · quality=fast · ~0 ms/frame"));

    // Now the load runs while "fast" is still the chosen quality, so it builds a second model and
    // replaces the estimator.
    f.state->setDepthQuality(DepthQuality::fast);
    f.drain();
    EXPECT_EQ(f.modelBuilds, 2);
    EXPECT_EQ(f.state->loadedDepthQuality(), DepthQuality::fast);
    EXPECT_NE(f.state->estimator(), first);
}

TEST(SessionModel, AFailedLoadLogsAndLeavesNoEstimator) {
    SessionFixture::Options options;
    options.modelFails = true;
    // Set before the fixture, because the load that fails happens inside the fixture's
    // constructor.
    LogMark log;
    SessionFixture f(options);
    EXPECT_FALSE(f.state->modelReady());
    EXPECT_FALSE(f.state->estimator());
    EXPECT_TRUE(log.contains("model load FAILED: unsupported model input/output layout"));
    EXPECT_EQ(f.state->modelStatus(),
              QStringLiteral("Failed to load model (unsupported model input/output layout)"));
    f.state->startRequested();
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::running()) << "a session runs with the flat depth";
}

TEST(SessionRemote, StreamsToThePhoneAndWaitsWhenItDrops) {
    SessionFixture f;
    f.state->setRemoteScreenMode(true);
    // The phone's glasses size and its connected phase have to be known before the start; they
    // take the place of a local output.
    f.remote->glasses = RemoteHost::GlassesSize{1920, 1080};
    f.remote->onPhase(RemoteHost::Phase::connected(QStringLiteral("Test Phone")));
    f.state->startRequested();
    ASSERT_TRUE(f.sawEvent("dialog: remote half notice"));
    f.dialogs->halfOK();
    f.drain();
    ASSERT_EQ(f.state->status(), AppStatus::running());
    // Remote Screen mode caps the stream at 30 fps.
    EXPECT_TRUE(f.sawEvent("stream 1920x1080 @30 20000000"));
    // Input from the phone is aimed at the display being streamed, here the desk.
    EXPECT_EQ(f.remote->inputTarget, f.deskId);
    EXPECT_EQ(f.state->sessionFormatText(), QStringLiteral("Half-SBS"));
    // No local display shows the picture in this mode, so there is no running output.
    EXPECT_FALSE(f.state->runningOutput());

    // A dropped phone ends the stream but keeps the intent, so the reconnect below resumes without
    // another start request.
    f.remote->onPhase(RemoteHost::Phase::dropped());
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::waitingRemote());
    EXPECT_FALSE(f.remote->streaming);
    f.remote->onPhase(RemoteHost::Phase::connected(QStringLiteral("Test Phone")));
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::running());

    // The notice shows once per run.
    f.state->stop();
    f.drain();
    f.clearEvents();
    f.state->startRequested();
    // Checked before any drain, at the point where the first start had shown the notice.
    EXPECT_FALSE(f.sawEvent("dialog: remote half notice"));
}

}  // namespace
}  // namespace ovistra
