/*
 * Exercises the mode that streams to a phone's glasses instead of a local display. The tests play
 * the phone by calling the fake host's onPhase and onGlassesDisplay, drain the queued work, then
 * read the status, the stored settings and the recorded stream events. Switching the mode on lends
 * the session its own frame rate and resolution, and glasses reports may change the format; the
 * user's values wait under three "BeforeRemote" keys until the mode is switched off or the next
 * launch. Whether a session is wanted is kept apart from its status, which lets it wait for a
 * phone and resume.
 */
#include <gtest/gtest.h>

#include <limits>

#include "session/SessionFixture.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using test::LogMark;
using test::SessionFixture;
using Phase = RemoteHost::Phase;

bool hasKey(const SessionFixture& f, const char* key) {
    // Asks whether the key exists at all, not what it holds: a remembered frame rate of 0 is a
    // real value, as one of the rows below shows.
    return f.store.present(key);
}

// A session streaming to a connected phone with the given glasses.
void startStreaming(SessionFixture& f, int width) {
    f.state->setRemoteScreenMode(true);
    // The glasses' size is in place before the start is requested, because the stream is opened at
    // that size.
    f.remote->glasses = RemoteHost::GlassesSize{width, 1080};
    f.remote->onPhase(Phase::connected(QStringLiteral("Test Phone")));
    f.state->setRemoteHalfNoticeSuppressed(true);
    f.state->startRequested();
    f.drain();
}

TEST(RemoteScreenMode, SwitchingOnImposesTheStreamSettingsAndOffGivesTheUsersBack) {
    struct Case {
        std::int64_t fps;
        CaptureResPref res;
        const char* appliedLine;
        const char* restoredLine;
    };
    // The second row already has the imposed values. They are still remembered and given back, so
    // switching off needs no special case for settings that never changed.
    const Case cases[] = {
        {60, CaptureResPref::auto_,
         "remote: pipeline defaults applied — maxfps 60→30, capres auto→r1080 (user may change "
         "while on)",
         "remote: pipeline prefs restored — maxfps 60, capres auto"},
        {30, CaptureResPref::r1080,
         "remote: pipeline defaults applied — maxfps 30→30, capres r1080→r1080 (user may change "
         "while on)",
         "remote: pipeline prefs restored — maxfps 30, capres r1080"},
        {0, CaptureResPref::native,
         "remote: pipeline defaults applied — maxfps 0→30, capres native→r1080 (user may change "
         "while on)",
         "remote: pipeline prefs restored — maxfps 0, capres native"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appliedLine);
        SessionFixture f;
        f.state->setMaxFPS(c.fps);
        f.state->setCaptureResPref(c.res);
        LogMark log;
        f.state->setRemoteScreenMode(true);
        EXPECT_TRUE(log.contains("remote: mode ON"));
        EXPECT_TRUE(log.contains(c.appliedLine));
        EXPECT_EQ(f.state->maxFPS(), 30);
        EXPECT_EQ(f.state->captureResPref(), CaptureResPref::r1080);
        // The user's own values move to separate keys, since "maxFPS" itself now holds the imposed
        // 30.
        EXPECT_EQ(f.store.intValue("maxFPSBeforeRemote"), c.fps);
        EXPECT_EQ(f.store.stringValue("captureResBeforeRemote"), std::string(rawValue(c.res)));
        EXPECT_EQ(f.store.intValue("maxFPS"), 30)
            << "the imposed values are stored as the settings";
        EXPECT_TRUE(f.remote->listening);
        EXPECT_EQ(f.remoteWindows->shown, 1);

        // What the user sets while the mode is on is not what comes back.
        f.state->setMaxFPS(45);
        f.state->setRemoteScreenMode(false);
        EXPECT_TRUE(log.contains("remote: mode OFF"));
        EXPECT_TRUE(log.contains(c.restoredLine));
        EXPECT_EQ(f.state->maxFPS(), c.fps);
        EXPECT_EQ(f.state->captureResPref(), c.res);
        // The keys must go once their values are given back; left behind, they would be restored
        // again at the next launch, over whatever the user had set since.
        EXPECT_FALSE(hasKey(f, "maxFPSBeforeRemote"));
        EXPECT_FALSE(hasKey(f, "captureResBeforeRemote"));
        EXPECT_FALSE(f.remote->listening);
        EXPECT_FALSE(f.remoteWindows->open);
    }
}

TEST(RemoteScreenMode, AssigningTheCurrentValueDoesNothing) {
    SessionFixture f;
    LogMark log;
    f.state->setRemoteScreenMode(false);
    // The mode is off from the start, so this assignment changes nothing and must not log "mode
    // OFF" or run the restore.
    EXPECT_TRUE(log.lines().empty());
    f.state->setRemoteScreenMode(true);
    f.remote->listening = false;  // a second ON must not start listening again
    f.state->setRemoteScreenMode(true);
    EXPECT_EQ(log.count("remote: mode ON"), 1);
    EXPECT_FALSE(f.remote->listening);
    EXPECT_EQ(f.remoteWindows->shown, 1);
}

// Switching off: a wanted session stops (running or waiting for its phone), idle stays idle.
TEST(RemoteScreenMode, SwitchingOffEndsWhatWaitsForThePhone) {
    {
        SessionFixture f;
        startStreaming(f, 3840);
        // Makes sure there is a stream to end; without it the checks for idle below would pass on
        // a session that never started.
        ASSERT_EQ(f.state->status(), AppStatus::running());
        f.state->setRemoteScreenMode(false);
        f.drain();
        EXPECT_FALSE(f.state->wantRunning());
        EXPECT_EQ(f.state->status(), AppStatus::idle());
        EXPECT_FALSE(f.remote->streaming);
    }
    {
        // A wanted session waiting for its phone: switching off drops the wait.
        SessionFixture f;
        f.state->setRemoteScreenMode(true);
        f.state->setRemoteHalfNoticeSuppressed(true);
        f.state->startRequested();  // no phone yet
        f.drain();
        ASSERT_EQ(f.state->status(), AppStatus::waitingRemote());
        f.state->setRemoteScreenMode(false);
        f.drain();
        EXPECT_FALSE(f.state->wantRunning());
        EXPECT_EQ(f.state->status(), AppStatus::idle());
    }
    {
        SessionFixture f;
        f.state->setRemoteScreenMode(true);
        LogMark log;
        f.state->setRemoteScreenMode(false);
        f.drain();
        EXPECT_EQ(f.state->status(), AppStatus::idle());
        // The status was idle all along, so switching off must not announce it again.
        EXPECT_EQ(log.count("status: idle"), 0);
    }
}

TEST(RemoteScreenMode, GlassesReportsSetTheFormat) {
    struct Case {
        const char* name;
        bool modeOn;
        SBSFormat userFormat;
        int width;
        int height;
        SBSFormat expected;
        bool remembered;   // "formatBeforeRemote" holds the user's format afterwards
        const char* line;  // "" when none
    };
    // Width alone decides the format: below 3000 is Half-SBS, from 3000 up is Full-SBS. A width of
    // 0 means the glasses are gone and leaves the format as it is. The user's format is remembered
    // only when a report really changes it, as with half at 3840 but not full at 3840.
    const Case cases[] = {
        {"2999 is Half-SBS", true, SBSFormat::full, 2999, 1080, SBSFormat::half, true,
         "remote: format follows glasses → half"},
        {"3000 is Full-SBS", true, SBSFormat::half, 3000, 1080, SBSFormat::full, true,
         "remote: format follows glasses → full"},
        {"1920 from auto", true, SBSFormat::auto_, 1920, 1080, SBSFormat::half, true,
         "remote: format follows glasses → half"},
        {"unchanged format remembers nothing", true, SBSFormat::full, 3840, 1080, SBSFormat::full,
         false, ""},
        {"a report without height still counts", true, SBSFormat::half, 3840, 0, SBSFormat::full,
         true, "remote: format follows glasses → full"},
        {"lost glasses change nothing", true, SBSFormat::half, 0, 0, SBSFormat::half, false, ""},
        {"mode off changes nothing", false, SBSFormat::half, 3840, 1080, SBSFormat::half, false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        // Set before the mode goes on, so that it counts as the user's format and not as a choice
        // made during the mode.
        f.state->setSbsFormat(c.userFormat);
        f.state->setRemoteScreenMode(c.modeOn);
        LogMark log;
        f.remote->onGlassesDisplay(c.width, c.height, 60);
        EXPECT_EQ(f.state->sbsFormat(), c.expected);
        EXPECT_EQ(hasKey(f, "formatBeforeRemote"), c.remembered);
        if (c.remembered) {
            EXPECT_EQ(f.store.stringValue("formatBeforeRemote"),
                      std::string(rawValue(c.userFormat)));
        }
        // An empty string's first character is the terminating null, so rows without an expected
        // line go to the other branch, which rules out format lines only and lets others pass.
        if (*c.line) {
            EXPECT_TRUE(log.contains(c.line));
        } else {
            for (const std::string& l : log.lines()) {
                EXPECT_EQ(l.find("remote: format"), std::string::npos) << l;
            }
        }
    }
}

TEST(RemoteScreenMode, TheUsersFormatIsRememberedOncePerPeriod) {
    SessionFixture f;
    f.state->setSbsFormat(SBSFormat::auto_);
    f.state->setRemoteScreenMode(true);
    f.remote->onGlassesDisplay(3840, 1080, 60);
    // The second report changes full to half. The remembered value must stay auto; saving again at
    // each change would hand the user back full, which was never their choice.
    f.remote->onGlassesDisplay(1920, 1080, 60);
    EXPECT_EQ(f.state->sbsFormat(), SBSFormat::half);
    EXPECT_EQ(f.store.stringValue("formatBeforeRemote"), "auto");
    LogMark log;
    f.state->setRemoteScreenMode(false);
    EXPECT_TRUE(log.contains("remote: format restored → auto"));
    EXPECT_EQ(f.state->sbsFormat(), SBSFormat::auto_);
    EXPECT_FALSE(hasKey(f, "formatBeforeRemote"));

    // Given back when it already is the format: no line.
    f.state->setSbsFormat(SBSFormat::half);
    f.state->setRemoteScreenMode(true);
    // The report turns half into full and remembers half, so a value is waiting when the user
    // returns to half by hand. Giving it back changes nothing and logs nothing, but the key is
    // removed all the same.
    f.remote->onGlassesDisplay(3840, 1080, 60);
    f.state->setSbsFormat(SBSFormat::half);  // the user picks it back by hand
    LogMark quiet;
    f.state->setRemoteScreenMode(false);
    EXPECT_EQ(quiet.count("remote: format restored → half"), 0);
    EXPECT_FALSE(hasKey(f, "formatBeforeRemote"));
}

// Same format, other glasses: the running stream is rebuilt for them; a session that waits for
// the phone is left waiting.
TEST(RemoteScreenMode, GlassesOfTheSameFormatRestartARunningStream) {
    SessionFixture f;
    startStreaming(f, 3840);
    ASSERT_EQ(f.state->status(), AppStatus::running());
    ASSERT_TRUE(f.sawEvent("stream 3840x1080 @30 40000000"));
    // Without this, the "stream" event of the first start could not be told from those of the
    // restart.
    f.clearEvents();
    // Both widths are at least 3000, so the format stays full and only the size differs. The field
    // gives the new stream its size, and the report on the next line sets off the restart.
    f.remote->glasses = RemoteHost::GlassesSize{3440, 1440};
    f.remote->onGlassesDisplay(3440, 1440, 60);
    f.drain();
    EXPECT_TRUE(f.sawEvent("stream end"));
    EXPECT_TRUE(f.sawEvent("stream 3440x1440 @30 40000000"));
    EXPECT_EQ(f.state->status(), AppStatus::running());

    f.remote->onPhase(Phase::noGlasses(QStringLiteral("Test Phone")));
    f.drain();
    ASSERT_EQ(f.state->status(), AppStatus::waitingRemote());
    f.clearEvents();
    // The phase is still noGlasses, and a size report on its own does not end the wait; only the
    // phase can.
    f.remote->onGlassesDisplay(3840, 1080, 60);
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::waitingRemote());
    EXPECT_FALSE(f.sawEvent("stream 3840x1080 @30 40000000"));
}

TEST(RemoteScreenMode, AFormatChangeRestartsTheStreamOnce) {
    SessionFixture f;
    startStreaming(f, 3840);
    ASSERT_EQ(f.state->status(), AppStatus::running());
    f.clearEvents();
    f.remote->glasses = RemoteHost::GlassesSize{1920, 1080};
    f.remote->onGlassesDisplay(1920, 1080, 60);
    f.drain();
    EXPECT_EQ(f.state->sbsFormat(), SBSFormat::half);
    // The report changes the size and the format at once, and each could ask for a restart.
    // Exactly one new stream shows that they were handled together. The rate drops to 20000000
    // with the narrower glasses.
    EXPECT_EQ(std::count(f.events.begin(), f.events.end(), "stream 1920x1080 @30 20000000"), 1);
    EXPECT_EQ(f.state->status(), AppStatus::running());
}

// A quit in Remote Screen mode leaves the three keys; the next launch gives the user's own
// settings back and the mode starts off.
TEST(RemoteScreenMode, AQuitInTheModeGivesTheSettingsBackAtTheNextLaunch) {
    // Declared outside the block, so the settings outlive the first session.
    fakes::InMemorySettingsStore left;
    {
        SessionFixture f;
        f.state->setAdvancedMode(true);  // a basic user's settings snap to a preset at launch
        f.state->setMaxFPS(60);
        f.state->setCaptureResPref(CaptureResPref::native);
        f.state->setSbsFormat(SBSFormat::half);
        f.state->setRemoteScreenMode(true);
        f.remote->onGlassesDisplay(3840, 1080, 60);
        ASSERT_EQ(f.state->sbsFormat(), SBSFormat::full);
        // Copied while the mode is still on, which is how a quit leaves the store: imposed values
        // in the settings and the user's own under the three keys.
        left = f.store;
    }
    SessionFixture::Options options;
    options.settings = left;
    SessionFixture next(std::move(options));
    EXPECT_FALSE(next.state->remoteScreenMode());
    EXPECT_FALSE(next.remote->listening);
    EXPECT_EQ(next.state->maxFPS(), 60);
    EXPECT_EQ(next.state->captureResPref(), CaptureResPref::native);
    EXPECT_EQ(next.state->sbsFormat(), SBSFormat::half);
    // With the keys gone, a further launch finds nothing to give back and cannot overwrite newer
    // settings.
    for (const char* key : {"formatBeforeRemote", "maxFPSBeforeRemote", "captureResBeforeRemote"}) {
        EXPECT_FALSE(hasKey(next, key)) << key;
    }
    // The user's values must be back in the store too, not only in the running state, or the
    // imposed ones would return at a later launch.
    EXPECT_EQ(next.store.intValue("maxFPS"), 60);
    EXPECT_EQ(next.store.stringValue("sbsFormat"), "half");
}

TEST(RemoteScreenMode, PhasesDriveAWantedSession) {
    const Phase lost[] = {Phase::noGlasses(QStringLiteral("Test Phone")), Phase::off(),
                          Phase::waiting(), Phase::dropped()};
    for (const Phase& phase : lost) {
        SCOPED_TRACE(static_cast<int>(phase.kind));
        SessionFixture f;
        startStreaming(f, 3840);
        ASSERT_EQ(f.state->status(), AppStatus::running());
        f.remote->onPhase(phase);
        // The phase is recorded at once, before the queued work runs; the status follows only
        // after the drain.
        EXPECT_EQ(f.state->remotePhase(), phase);
        f.drain();
        EXPECT_EQ(f.state->status(), AppStatus::waitingRemote());
        // The wish to run survives the loss of the phone. That is why the connected phase below is
        // enough to start the stream again, with no second start request.
        EXPECT_TRUE(f.state->wantRunning());
        EXPECT_FALSE(f.remote->streaming);
        // The phone comes back: the reconcile starts the stream again.
        f.remote->onPhase(Phase::connected(QStringLiteral("Test Phone")));
        f.drain();
        EXPECT_EQ(f.state->status(), AppStatus::running());
        EXPECT_TRUE(f.remote->streaming);
    }
}

TEST(RemoteScreenMode, ALostPhoneChangesNothingOutsideAStartingOrRunningSession) {
    SessionFixture f;
    f.unplug(f.glassesId);  // a wanted local session waits for its output
    f.state->startRequested();
    f.drain();
    ASSERT_EQ(f.state->status(), AppStatus::waitingOutput());
    f.clearEvents();
    f.remote->onPhase(Phase::dropped());
    // Checked before the drain, which would finish any queued work and hide it: the dropped phase
    // must not have queued anything. The phase itself is still recorded, as the last line of the
    // test shows.
    EXPECT_TRUE(f.state->chainIdle());
    f.drain();
    EXPECT_EQ(f.state->status(), AppStatus::waitingOutput());
    EXPECT_EQ(f.state->remotePhase(), Phase::dropped());
}

TEST(RemoteScreenMode, APhoneAskingToPairBringsTheWindowUpOnlyInTheMode) {
    SessionFixture f;
    f.remote->onPhase(Phase::confirm(QStringLiteral("Pixel 8")));
    // The count runs on through the test: 0 with the mode off, 1 from switching it on, 2 from the
    // pairing request and 3 from the explicit call.
    EXPECT_EQ(f.remoteWindows->shown, 0);
    f.state->setRemoteScreenMode(true);
    // Closed first, so that the open flag further down can only come from the pairing request.
    f.remoteWindows->close();
    f.remote->onPhase(Phase::confirm(QStringLiteral("Pixel 8")));
    EXPECT_EQ(f.remoteWindows->shown, 2);
    EXPECT_TRUE(f.remoteWindows->open);
    EXPECT_EQ(f.state->remotePhase().description, QStringLiteral("Pixel 8"));
    // The panel's buttons go through the same opening.
    f.state->showRemoteWindow();
    EXPECT_EQ(f.remoteWindows->shown, 3);
}

// Linux has no prompt that grants input injection: why the phone cannot steer is logged once a
// run, however often a phone connects.
TEST(RemoteScreenMode, WhyPhoneInputIsDroppedIsLoggedOncePerRun) {
    SessionFixture f;
    f.inputSupport = platform::InputInjectionSupport::wayland;
    LogMark log;
    // Drops the phone after each connection, so that the next one is a new connection and has its
    // own chance to log the line.
    for (int i = 0; i < 3; ++i) {
        f.remote->onPhase(Phase::connected(QStringLiteral("Test Phone")));
        f.remote->onPhase(Phase::dropped());
    }
    EXPECT_EQ(log.count("remote: phone input cannot be injected — a Wayland session lets no X "
                        "client act on other programs; the picture streams, the phone's pointer "
                        "and keys are dropped"),
              1);

    SessionFixture fine;
    // The counterpart: with the fixture's default input support, connecting must not log the
    // reason at all.
    LogMark quiet;
    fine.remote->onPhase(Phase::connected(QStringLiteral("Test Phone")));
    for (const std::string& l : quiet.lines()) {
        EXPECT_EQ(l.find("cannot be injected"), std::string::npos) << l;
    }
}

// A positive setting is in megabits per second and holds at any width: 25 gives 25,000,000 for
// 1920 and 3840 alike. Zero and negative values mean automatic, which gives 20,000,000 below a
// width of 3000 and 40,000,000 from there on. The last row's setting, times 1,000,000, would be
// about 1000 times the 64-bit maximum, so it falls back to automatic.
TEST(RemoteScreenMode, BitRateRule) {
    struct Case {
        std::int64_t setting;
        int width;
        std::int64_t expected;
    };
    const Case cases[] = {
        {0, 1920, 20'000'000},
        {0, 3840, 40'000'000},
        {0, 2999, 20'000'000},
        {0, 3000, 40'000'000},
        {-5, 1920, 20'000'000},
        {-5, 3840, 40'000'000},
        {25, 1920, 25'000'000},
        {25, 3840, 25'000'000},
        // Too large to multiply out: automatic, never an overflow.
        {std::numeric_limits<std::int64_t>::max() / 1000, 3840, 40'000'000},
    };
    for (const Case& c : cases) {
        SessionFixture f;
        f.state->setRemoteBitrate(c.setting);
        EXPECT_EQ(f.state->resolvedRemoteBitrate(c.width), c.expected)
            << c.setting << " at " << c.width;
    }
}

TEST(RemoteScreenMode, TheStreamTakesTheGlassesSizeTheCapAndTheChosenRate) {
    SessionFixture f;
    f.state->setRemoteBitrate(25);
    startStreaming(f, 3840);
    ASSERT_EQ(f.state->status(), AppStatus::running());
    // The three parts come from different places: the size from the glasses, the 30 from the frame
    // rate the mode imposes, and the rate from the setting of 25, not the automatic 40000000 for
    // this width.
    EXPECT_TRUE(f.sawEvent("stream 3840x1080 @30 25000000"));
    EXPECT_EQ(f.state->sessionFormatText(), QStringLiteral("Full-SBS"));
    EXPECT_EQ(f.remote->inputTarget, f.deskId);

    // A phone without glasses: the start waits for it.
    SessionFixture g;
    g.state->setRemoteScreenMode(true);
    // The phone is there but has no glasses, so there is no size to stream at. The start request
    // is kept as a wait, and no stream is opened.
    g.remote->onPhase(Phase::noGlasses(QStringLiteral("Test Phone")));
    g.state->startRequested();
    g.drain();
    EXPECT_EQ(g.state->status(), AppStatus::waitingRemote());
    EXPECT_FALSE(g.remote->streaming);
}

}  // namespace
}  // namespace ovistra
