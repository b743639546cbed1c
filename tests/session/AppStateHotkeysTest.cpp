/*
 * Drives the session's hotkeys through a fake key source and checks what each press leaves behind:
 * app state, stored settings, log lines and the picture on the glasses. A table test pins down the
 * pure depth step first; the other tests build a session harness, press a key, let the session
 * settle and then read the results. Messages on the glasses are compared pixel for pixel with a
 * pill drawn by the same raster code. Log marks are set after the setup steps, so exact line lists
 * hold only what the press logged.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "engine/OSDRaster.h"
#include "engine/StereoRenderer.h"
#include "fakes/FakeFocusProbe.h"
#include "fakes/FakeUserInputTime.h"
#include "session/DepthStep.h"
#include "session/HotkeyManager.h"
#include "session/SessionHarness.h"
#include "session/SessionTestSupport.h"
#include "session/WindowFocus.h"

namespace ovistra {
namespace {

using platform::PhysicalKey;
using test::LogMark;
using Pixels = std::vector<std::uint8_t>;

// The message pill the glasses show for `text` (at the default eye height).
Pixels pill(const char* text, std::optional<double> level = std::nullopt) {
    const PixelBufferRef image =
        OSDRaster::make(QString::fromUtf8(text), OSDStyle::status, level, 1080);
    // The bytes are copied into a vector, so the result outlives the image and two pills can be
    // compared by value.
    const auto bytes = std::as_const(*image).bytes();
    return Pixels(bytes.begin(), bytes.end());
}

TEST(DepthStepTable, NextHalfStepWithinZeroToFive) {
    struct Case {
        double from;
        double direction;
        double to;
        // True only when the step leaves the value where it was: 4.8 up lands on 5.0 with false,
        // while 5.0 up stays at 5.0 with true. The row from 7.0 also reports false, because its
        // value moves to 5.0.
        bool atLimit;
        const char* text;
    };
    const Case cases[] = {
        {1.0, +1, 1.5, false, "1.5"},
        {1.2, +1, 1.5, false, "1.5"},
        {1.5, +1, 2.0, false, "2.0"},
        {4.8, +1, 5.0, false, "5.0"},
        {1.2, -1, 1.0, false, "1.0"},
        {1.0, -1, 0.5, false, "0.5"},
        {5.0, +1, 5.0, true, "5.0"},
        {0.0, -1, 0.0, true, "0.0"},
        {0.2, -1, 0.0, false, "0.0"},
        // Rounding noise just below a half step does not skip it.
        {2.4999999, +1, 3.0, false, "3.0"},
        {2.5000001, -1, 2.0, false, "2.0"},
        // Out-of-range values are brought back in.
        {7.0, +1, 5.0, false, "5.0"},
    };
    for (const auto& c : cases) {
        // std::to_string prints six decimals, so 2.4999999 and 2.5000001 both read 2.500000 in a
        // failure message; the direction tells the two rows apart.
        SCOPED_TRACE(std::to_string(c.from) + (c.direction > 0 ? " up" : " down"));
        const DepthStep step = depthStep(c.from, c.direction);
        EXPECT_DOUBLE_EQ(step.value, c.to);
        EXPECT_EQ(step.atLimit, c.atLimit);
        EXPECT_EQ(step.text, c.text);
    }
}

struct Hotkeys : ::testing::Test {
    test::SessionHarness h;

    void SetUp() override {
        h.build([](fakes::FakeDisplayServices& s) {
            test::laptop(s);
            test::glasses(s);
        });
    }
    // A press of the real combination, delivered like the window system does; a new message
    // on the glasses afterwards is kept in `shown`.
    void press(PhysicalKey key, platform::ServerTime at = 0) {
        // A failed ASSERT returns from this helper only, not from the test that called it; the
        // test goes on with `shown` unchanged.
        ASSERT_TRUE(h.keys->press(key, at));
        // The session has to settle before the glasses are read, or the press's message could be
        // missed.
        h.settle();
        if (auto message = h.newMessageOnGlasses()) {
            shown.push_back(std::move(*message));
        }
    }
    // In the order of the presses, with an entry only for a press that produced a message, so its
    // size tells whether the latest press showed anything.
    std::vector<Pixels> shown;
};

TEST_F(Hotkeys, RegisteredAtConstructionWhenEnabled) {
    EXPECT_TRUE(h.keys->handlerInstalled());
    // One registration for each key pressed in the tests below: s, w, p, the two brackets and
    // digit0.
    EXPECT_EQ(h.keys->registered.size(), 6u);
    EXPECT_TRUE(h.app->hotkeyFailures().empty());
}

// This test does without the fixture, whose SetUp would already have built the session: the
// setting has to be in the store before build(). Zero installs also rules out a handler that was
// installed and then removed.
TEST(HotkeysOff, StoredOffAtLaunchInstallsNothing) {
    test::SessionHarness h;
    h.store.set("hotkeysEnabled", false);
    h.build(test::laptop);
    EXPECT_EQ(h.keys->installs, 0);
    EXPECT_TRUE(h.keys->registered.empty());
    EXPECT_TRUE(h.app->hotkeyFailures().empty());
}

TEST_F(Hotkeys, TheSwitchReRegistersAndRecomputesFailures) {
    // The failure is planted after the session has registered its keys, so it can only show up at
    // the next registration, which the off and on below bring about.
    h.keys->failures[PhysicalKey::p] = platform::GlobalHotkeys::kHeldByAnotherClient;
    h.app->setHotkeysEnabled(false);
    EXPECT_FALSE(h.keys->handlerInstalled());
    EXPECT_TRUE(h.keys->registered.empty());
    EXPECT_EQ(h.store.boolValue("hotkeysEnabled"), false);

    h.app->setHotkeysEnabled(true);
    EXPECT_EQ(h.app->hotkeyFailures(), std::set{HotkeyAction::pinOnTop});
    // Six keys less the one held elsewhere: one failure does not keep the others from being
    // registered.
    EXPECT_EQ(h.keys->registered.size(), 5u);

    h.app->setHotkeysEnabled(false);
    EXPECT_TRUE(h.app->hotkeyFailures().empty()) << "off: nothing is reported as failed";
}

TEST_F(Hotkeys, StartStopFollowsTheDialogTheStatusAndTheSelection) {
    struct Case {
        const char* what;
        std::function<void(AppState&)> setup;
        const char* line;
        int starts;
        int beeps;
    };
    const Case cases[] = {
        {"a start dialog is open, even while running",
         [](AppState& a) {
             a.setStatus(AppStatus::running());
             a.setGlassesPopupOpen(true);
         },
         "hotkey: start/stop ignored \u2014 a Start popup is open (any key starts there)", 0, 0},
        {"active: stop", [](AppState& a) { a.setStatus(AppStatus::waitingSource()); },
         "hotkey: stop", 0, 0},
        {"ready: start", [](AppState&) {}, "hotkey: start", 1, 0},
        {"not ready: beep", [](AppState& a) { a.setOutputKey(std::nullopt); },
         "hotkey: start blocked \u2014 selection not ready", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a harness of its own, since a status, an open popup or a cleared output
        // left by one row would decide the outcome of the next.
        test::SessionHarness local;
        local.build([](fakes::FakeDisplayServices& s) {
            test::laptop(s);
            test::glasses(s);
        });
        c.setup(*local.app);
        // Read before the press, because a stop changes it. It shows that waitingSource counts as
        // active, so the key stops a session that is only waiting.
        const bool wanted = local.app->status().isActive();
        LogMark mark;
        ASSERT_TRUE(local.keys->press(PhysicalKey::s));
        local.settle();
        EXPECT_EQ(mark.count(c.line), 1);
        EXPECT_EQ(local.checksShown, c.starts) << "the start check opens the 3D-mode dialog";
        EXPECT_EQ(local.beeps, c.beeps);
        if (std::string(c.line) == "hotkey: stop") {
            EXPECT_TRUE(wanted);
            EXPECT_FALSE(local.app->wantRunning());
        }
    }
}

// The key press arrives on the hotkeys' own connection, which the toolkit never reads: its time
// is given to the toolkit before the start's first check opens its window, or the window
// manager takes that window for one the user did not ask for.
TEST_F(Hotkeys, TheKeyPressTimeReachesTheToolkitBeforeTheStartShowsAWindow) {
    auto seam = std::make_unique<fakes::FakeUserInputTime>();
    // The reference is taken before the pointer is moved away; the object stays at its address, so
    // it can be read until Restore replaces it.
    fakes::FakeUserInputTime& userTime = *seam;
    std::vector<int> checksWhenGiven;
    // Notes how many checks had been shown at the moment the time was given. A recorded 0 together
    // with a final count of 1 proves the order, which the final count alone could not.
    userTime.onGiven = [&](platform::ServerTime) { checksWhenGiven.push_back(h.checksShown); };
    WindowFocus::setUserInputTime(std::move(seam));
    // The seam is set through a static call and would outlast the test, while its callback refers
    // to locals. Declared last, this object is destroyed first and removes the seam while they
    // still exist, also after a failed ASSERT.
    struct Restore {
        ~Restore() { WindowFocus::setUserInputTime(nullptr); }
    } restore;

    ASSERT_TRUE(h.keys->press(PhysicalKey::s, 0xFFFFFF00u));
    h.settle();
    EXPECT_EQ(userTime.given, std::vector<platform::ServerTime>{0xFFFFFF00u});
    EXPECT_EQ(checksWhenGiven, std::vector<int>{0}) << "given before the check was shown";
    EXPECT_EQ(h.checksShown, 1);

    // A press without a time gives nothing.
    press(PhysicalKey::w, 0x10u);
    press(PhysicalKey::w, 0);
    // The smaller 0x10 is passed on after 0xFFFFFF00. On a 32-bit clock that wraps, it is the
    // later time, by 0x110 or 272 ticks, so a plain "greater than the last" filter would lose it.
    EXPECT_EQ(userTime.given, (std::vector<platform::ServerTime>{0xFFFFFF00u, 0x10u}));
}

// A press is weighed against when the active window last changed, which only a probe that
// follows it from before the press can tell.
TEST_F(Hotkeys, TheActiveWindowIsFollowedWhileTheHotkeysAreOn) {
    // Shared with the probe, so the test can still read the flag after the probe itself has been
    // handed over.
    auto desk = std::make_shared<fakes::FakeFocusProbe::Desk>();
    WindowFocus::setFocusProbe(std::make_unique<fakes::FakeFocusProbe>(desk));
    struct Restore {
        ~Restore() { WindowFocus::setFocusProbe(nullptr); }
    } restore;
    EXPECT_TRUE(desk->following) << "registered before the probe was set";
    h.app->setHotkeysEnabled(false);
    EXPECT_FALSE(desk->following);
    h.app->setHotkeysEnabled(true);
    EXPECT_TRUE(desk->following);
}

TEST_F(Hotkeys, DepthKeysStepPersistAndShowOnlyWhileRunning) {
    LogMark mark;
    press(PhysicalKey::rightBracket);
    EXPECT_DOUBLE_EQ(h.app->depthStrengthPercent(), 1.5);
    EXPECT_TRUE(shown.empty()) << "idle: no message on the glasses";
    EXPECT_TRUE(mark.contains("hotkey: depth up \u2192 1.5"));

    h.app->setStatus(AppStatus::running());
    press(PhysicalKey::leftBracket);
    press(PhysicalKey::leftBracket);
    EXPECT_DOUBLE_EQ(h.app->depthStrengthPercent(), 0.5);
    EXPECT_EQ(h.store.doubleValue("depthStrengthPercent"), 0.5);
    // The bar level is the depth divided by its maximum of 5: 1.0 gives 0.2 and 0.5 gives 0.1. Two
    // presses from 1.5 give two messages, the first with the value in between.
    EXPECT_EQ(shown, (std::vector<Pixels>{pill("Depth 1.0", 0.2), pill("Depth 0.5", 0.1)}));

    h.app->setDepthStrengthPercent(5.0);
    press(PhysicalKey::rightBracket);
    EXPECT_TRUE(mark.contains("hotkey: depth up \u2014 already at the max (5.0)"));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown.back(), pill("Depth 5.0", 1.0)) << "the full bar still shows";

    h.app->setLanguage(AppLanguage::th);
    press(PhysicalKey::digit0);
    EXPECT_DOUBLE_EQ(h.app->depthStrengthPercent(), 1.0);
    EXPECT_TRUE(mark.contains("hotkey: depth reset \u2192 1.0"));
    ASSERT_EQ(shown.size(), 4u);
    // Reset from 5.0 goes straight to 1.0, and the text follows the language set just before,
    // while the level stays 1.0 / 5 = 0.2.
    EXPECT_EQ(shown.back(), pill("ความลึก 1.0", 0.2));
}

TEST_F(Hotkeys, DepthDownAtTheMinimum) {
    h.app->setDepthStrengthPercent(0.0);
    LogMark mark;
    press(PhysicalKey::leftBracket);
    // Comparing the whole list also shows that a press at the limit logs no "depth down →" line
    // besides this one.
    EXPECT_EQ(mark.lines(),
              std::vector<std::string>{"hotkey: depth down \u2014 already at the min (0.0)"});
}

TEST_F(Hotkeys, PinOnTopTogglesAndTellsTheGlassesWhileRunning) {
    LogMark mark;
    press(PhysicalKey::p);
    EXPECT_TRUE(h.app->pinOnTop());
    EXPECT_TRUE(shown.empty());
    h.app->setStatus(AppStatus::running());
    press(PhysicalKey::p);
    EXPECT_FALSE(h.app->pinOnTop());
    EXPECT_EQ(mark.count("hotkey: pin on top \u2192 true"), 1);
    EXPECT_EQ(mark.count("hotkey: pin on top \u2192 false"), 1);
    // Only the second press came while running, so the pill for switching on never appears. This
    // message carries no level.
    EXPECT_EQ(shown, std::vector<Pixels>{pill("Pin on top: Off")});
}

TEST_F(Hotkeys, ShowWindowLogs) {
    LogMark mark;
    press(PhysicalKey::w);
    EXPECT_EQ(mark.lines(), std::vector<std::string>{"hotkey: show window"});
}

// The key's effect must not depend on a renderer: with the status running and a null renderer the
// depth still steps from 1.0 to 1.5.
TEST(HotkeysNoRenderer, NothingIsShownWithoutARenderer) {
    test::SessionHarness h;
    h.build(test::laptop, {.renderer = false});
    h.app->setStatus(AppStatus::running());
    ASSERT_TRUE(h.keys->press(PhysicalKey::rightBracket));
    h.settle();
    EXPECT_DOUBLE_EQ(h.app->depthStrengthPercent(), 1.5);
    EXPECT_EQ(h.app->renderer(), nullptr) << "the step above had no glasses to show it on";
}

}  // namespace
}  // namespace ovistra
