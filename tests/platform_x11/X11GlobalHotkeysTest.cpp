#include "platform/x11/X11GlobalHotkeys.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

#include "session/AppState.h"
#include "session/HotkeyManager.h"
#include "session/SessionFixture.h"
#include "session/SessionTestSupport.h"
#include "support/TestSupport.h"

namespace ovistra::platform::x11 {
namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kCapsLock = 0xffe5;

// Presses keys through XTest on a connection of the test's own, as a keyboard would.
class Keyboard {
public:
    Keyboard() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Keyboard() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    xcb_keycode_t keycodeFor(xcb_keysym_t sym) const {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
            xcb_get_keyboard_mapping_reply(
                c_,
                xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)),
                nullptr),
            &std::free);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        for (int k = 0; k < count; ++k) {
            for (int i = 0; i < map->keysyms_per_keycode; ++i) {
                if (syms[k * map->keysyms_per_keycode + i] == sym) {
                    return static_cast<xcb_keycode_t>(setup->min_keycode + k);
                }
            }
        }
        return 0;
    }

    void key(xcb_keycode_t code, bool down) {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                            root_, 0, 0, 0);
    }
    // Holds `modifiers` down, taps the key with this X keycode, lets go again.
    void chord(std::initializer_list<xcb_keysym_t> modifiers, xcb_keycode_t code) {
        for (auto m : modifiers) key(keycodeFor(m), true);
        key(code, true);
        key(code, false);
        for (auto m : modifiers) key(keycodeFor(m), false);
        xcb_flush(c_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    void tap(xcb_keysym_t sym) {
        key(keycodeFor(sym), true);
        key(keycodeFor(sym), false);
        xcb_flush(c_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
};

// X keycodes of the physical keys (evdev + 8), the same under every evdev keymap.
constexpr xcb_keycode_t kKeyS = 39, kKeyRightBrace = 35, kKeyLeftBrace = 34, kKey0 = 19, kKeyP = 33,
                        kKeyW = 25;

struct X11Hotkeys : ::testing::Test {
    std::unique_ptr<GlobalHotkeys> keys = createX11GlobalHotkeys();
    Keyboard keyboard;
    std::vector<HotkeyIdentity> pressed;

    void SetUp() override {
        ASSERT_TRUE(keyboard.ok());
        ASSERT_EQ(keys->installHandler([this](HotkeyIdentity id) { pressed.push_back(id); }), 0);
    }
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
        ASSERT_EQ(keys->registerHotkey(c.key, {0x4F76486B, id++}), 0);
    }
    for (const auto& c : cases) {
        keyboard.chord({kControlL, kAltL}, c.code);
    }
    ASSERT_TRUE(waitForPresses(6));
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pressed[i], (HotkeyIdentity{0x4F76486B, i + 1}));
    }
}

TEST_F(X11Hotkeys, OtherModifiersDoNotMatchButCapsLockDoesNotGetInTheWay) {
    ASSERT_EQ(keys->registerHotkey(PhysicalKey::s, {1, 1}), 0);
    keyboard.chord({kControlL}, kKeyS);
    keyboard.chord({kControlL, kAltL, kShiftL}, kKeyS);
    keyboard.tap(kCapsLock);
    keyboard.chord({kControlL, kAltL}, kKeyS);
    keyboard.tap(kCapsLock);
    ASSERT_TRUE(waitForPresses(1));
    test::processEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(pressed.size(), 1u);
}

TEST_F(X11Hotkeys, ACombinationHeldByAnotherClientIsRefusedWithBadAccess) {
    ASSERT_EQ(keys->registerHotkey(PhysicalKey::w, {1, 6}), 0);
    auto second = createX11GlobalHotkeys();
    EXPECT_EQ(second->registerHotkey(PhysicalKey::w, {1, 6}), GlobalHotkeys::kHeldByAnotherClient);
    EXPECT_EQ(second->registerHotkey(PhysicalKey::p, {1, 5}), 0) << "other combinations are free";
    second.reset();

    keyboard.chord({kControlL, kAltL}, kKeyW);
    ASSERT_TRUE(waitForPresses(1));
    EXPECT_EQ(pressed[0].id, 6u);
}

TEST_F(X11Hotkeys, UnregisteredAndReleasedCombinationsAreFreeAgain) {
    ASSERT_EQ(keys->registerHotkey(PhysicalKey::p, {1, 5}), 0);
    keys->unregisterHotkey({1, 5});
    auto second = createX11GlobalHotkeys();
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
    ASSERT_TRUE(app.selectionReady());

    Keyboard keyboard;
    test::LogMark mark;
    keyboard.chord({kControlL, kAltL}, kKeyS);
    ASSERT_TRUE(test::processEventsUntil([&] { return mark.contains("hotkey: start"); }, 3s));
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
