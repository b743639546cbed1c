/*
 * Presses real keys through XTest and checks what the global hotkeys make of them. The fixture's
 * tests work on GlobalHotkeys alone: its handler notes each press, and the tests pump the event
 * loop until enough have come. A second GlobalHotkeys plays the other client that competes for a
 * combination. The HotkeySession tests put a HotkeyManager on top and follow a press through the
 * log to the status of the session.
 */
#include "platform/x11/X11GlobalHotkeys.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform_x11/XTestKeyboard.h"
#include "session/AppState.h"
#include "session/HotkeyManager.h"
#include "session/SessionFixture.h"
#include "session/SessionTestSupport.h"
#include "support/TestSupport.h"

namespace ovistra::platform::x11 {
namespace {

using namespace std::chrono_literals;

using namespace test::xkeys;

struct X11Hotkeys : ::testing::Test {
    std::unique_ptr<GlobalHotkeys> keys = createX11GlobalHotkeys();
    Keyboard keyboard;
    std::vector<HotkeyIdentity> pressed;
    // Filled together with `pressed`: the same index is the same press.
    std::vector<ServerTime> pressedAt;

    void SetUp() override {
        ASSERT_TRUE(keyboard.ok());
        // An ASSERT that fails in SetUp keeps the test's body from running, so no test goes on
        // without a handler.
        ASSERT_EQ(keys->installHandler([this](HotkeyIdentity id, ServerTime at) {
            pressed.push_back(id);
            pressedAt.push_back(at);
        }),
                  0);
    }
    // True as soon as at least `n` presses are in, false after 3 s. It does not show that no more
    // will follow; a test that needs an exact count has to go on pumping.
    bool waitForPresses(std::size_t n) {
        return test::processEventsUntil([&] { return pressed.size() >= n; }, 3s);
    }
};

TEST_F(X11Hotkeys, EachPhysicalKeyWithControlAltArrives) {
    struct Case {
        PhysicalKey key;
        xcb_keycode_t code;
    };
    const Case cases[] = {{PhysicalKey::s, kKeyS},
                          {PhysicalKey::rightBracket, kKeyRightBrace},
                          {PhysicalKey::leftBracket, kKeyLeftBrace},
                          {PhysicalKey::digit0, kKey0},
                          {PhysicalKey::p, kKeyP},
                          {PhysicalKey::w, kKeyW}};
    std::uint32_t id = 1;
    for (const auto& c : cases) {
        // Ids count up from 1 in the order of the table, so the press of cases[i] must arrive with
        // id i + 1.
        ASSERT_EQ(keys->registerHotkey(c.key, {0x4F76486B, id++}), 0);
    }
    for (const auto& c : cases) {
        keyboard.chord({kControlL, kAltL}, c.code);
    }
    ASSERT_TRUE(waitForPresses(6));
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pressed[i], (HotkeyIdentity{0x4F76486B, i + 1}));
    }
    // Each with the server's time of its key press: the toolkit is given it as the user's time.
    const ServerTime before = keyboard.serverTime();
    EXPECT_NE(pressedAt[0], 0u);
    for (std::size_t i = 1; i < pressedAt.size(); ++i) {
        // Asks only that no press is stamped earlier than the one before it; two presses within
        // one millisecond may share a time.
        EXPECT_FALSE(serverTimeAfter(pressedAt[i - 1], pressedAt[i])) << i;
    }
    EXPECT_FALSE(serverTimeAfter(pressedAt.back(), before)) << "a time from after the presses";
}

TEST_F(X11Hotkeys, OtherModifiersDoNotMatchButCapsLockDoesNotGetInTheWay) {
    ASSERT_EQ(keys->registerHotkey(PhysicalKey::s, {1, 1}), 0);
    keyboard.chord({kControlL}, kKeyS);
    keyboard.chord({kControlL, kAltL, kShiftL}, kKeyS);
    // Caps Lock counts as a modifier in the X server's key state, so the chord below comes with
    // one more than was registered and must still match.
    keyboard.tap(kCapsLock);
    keyboard.chord({kControlL, kAltL}, kKeyS);
    // Turned off again: the lock belongs to the server and would otherwise stay on for the tests
    // that follow.
    keyboard.tap(kCapsLock);
    ASSERT_TRUE(waitForPresses(1));
    // The condition is never true, so this pumps events for the full 200 ms and a wrong match that
    // arrives late is still counted.
    test::processEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(pressed.size(), 1u);
}

TEST_F(X11Hotkeys, ACombinationHeldByAnotherClientIsRefusedWithBadAccess) {
    ASSERT_EQ(keys->registerHotkey(PhysicalKey::w, {1, 6}), 0);
    auto second = createX11GlobalHotkeys();
    // The identity is the same as the first one's and does not help: what is held is the key
    // combination, by another connection.
    EXPECT_EQ(second->registerHotkey(PhysicalKey::w, {1, 6}), GlobalHotkeys::kHeldByAnotherClient);
    EXPECT_EQ(second->registerHotkey(PhysicalKey::p, {1, 5}), 0) << "other combinations are free";
    second.reset();

    // The refused client is gone by now; the first one must still hold its combination and get the
    // press.
    keyboard.chord({kControlL, kAltL}, kKeyW);
    ASSERT_TRUE(waitForPresses(1));
    EXPECT_EQ(pressed[0].id, 6u);
}

TEST_F(X11Hotkeys, UnregisteredAndReleasedCombinationsAreFreeAgain) {
    ASSERT_EQ(keys->registerHotkey(PhysicalKey::p, {1, 5}), 0);
    keys->unregisterHotkey({1, 5});
    auto second = createX11GlobalHotkeys();
    // `keys` is still alive here, so it is the unregistering that freed the combination, not the
    // end of its client.
    EXPECT_EQ(second->registerHotkey(PhysicalKey::p, {1, 5}), 0);
}

// The whole way from a key press to the session: Control+Alt+S under the X server starts a
// conversion on the fake desk and glasses, and the next press stops it.
TEST(HotkeySession, ControlAltSStartsAndStopsASession) {
    test::SessionFixture::Options options;
    options.makeHotkeyManager = [] {
        return std::make_shared<HotkeyManager>(createX11GlobalHotkeys());
    };
    test::SessionFixture f(std::move(options));
    AppState& app = *f.state;
    ASSERT_TRUE(app.hotkeyFailures().empty());
    ASSERT_TRUE(app.hotkeys()->handlerInstalled());
    // Without a ready selection the press would be refused, as in the next test.
    ASSERT_TRUE(app.selectionReady());

    Keyboard keyboard;
    // Set before the press, so that the wait sees what is logged from here on.
    test::LogMark mark;
    keyboard.chord({kControlL, kAltL}, kKeyS);
    ASSERT_TRUE(test::processEventsUntil([&] { return mark.contains("hotkey: start"); }, 3s));
    // The log line only tells that the press was taken; the status is read once the work it
    // started has been drained.
    f.drain();
    EXPECT_EQ(app.status(), AppStatus::running());

    keyboard.chord({kControlL, kAltL}, kKeyS);
    ASSERT_TRUE(test::processEventsUntil([&] { return mark.contains("hotkey: stop"); }, 3s));
    f.drain();
    EXPECT_EQ(app.status(), AppStatus::idle());
    EXPECT_FALSE(app.wantRunning());
}

TEST(HotkeySession, ControlAltSWithNothingToStartIsRefused) {
    test::SessionFixture::Options options;
    // Without a renderer the selection does not become ready, so the hotkey arrives but has
    // nothing to start.
    options.withRenderer = false;
    options.makeHotkeyManager = [] {
        return std::make_shared<HotkeyManager>(createX11GlobalHotkeys());
    };
    test::SessionFixture f(std::move(options));

    Keyboard keyboard;
    test::LogMark mark;
    keyboard.chord({kControlL, kAltL}, kKeyS);
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return mark.contains("hotkey: start blocked \u2014 selection not ready"); }, 3s));
    EXPECT_EQ(f.state->status(), AppStatus::idle());
}

}  // namespace
}  // namespace ovistra::platform::x11
