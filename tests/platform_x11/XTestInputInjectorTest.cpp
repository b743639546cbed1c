/*
 * Sends pointer moves, clicks, scrolls, keys and text through the injector to a live X server and
 * checks what an X client receives. Input leaves on the injector's connection and comes back on
 * the recorder's, so a test first polls the pointer or collects a known number of events before it
 * compares. The fixture starts its tests with the pointer at 100,100 over the recorder's focused
 * window. Events pile up in the recorder for the length of a test, so the counts given to
 * collect() are totals. The last test does without the fixture and covers the set-ups in which
 * injection is refused.
 */
#include "platform/x11/XTestInputInjector.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace ovistra::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Button = InputEvent::Button;

// A small X client of the test's own: a window with the keyboard focus under the pointer that
// records the key and button events it gets, with each key's keysym as the key map gives it at
// the time the test reads them.
class Recorder {
public:
    // `code` is the physical key and `sym` what it meant under the Shift state of that event; the
    // code stays usable after the key map changes.
    struct Key {
        bool press = false;
        xcb_keycode_t code = 0;
        xcb_keysym_t sym = 0;
    };

    Recorder() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_) != 0) {
            return;
        }
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        // The values must stand in the order of the mask bits, override-redirect before the event
        // mask. Override-redirect keeps a window manager from moving or delaying the window: it
        // stays at 0,0 and covers 400x300 px.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                               XCB_EVENT_MASK_BUTTON_PRESS |
                                               XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        // X refuses the focus to a window that is not viewable, so this has to follow the map
        // request.
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        sync();
        ok_ = true;
    }
    // xcb_connect gives a connection object even when it fails, so this also holds after the
    // constructor's early return.
    ~Recorder() { xcb_disconnect(c_); }
    bool ok() const { return ok_; }

    // A round trip: the server handles one connection's requests in order, so once this reply is
    // here the earlier ones have been carried out.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // Without a reply this gives -1,-1, which no test expects as a position.
    std::pair<int, int> pointer() {
        auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        std::pair<int, int> at{r ? r->root_x : -1, r ? r->root_y : -1};
        std::free(r);
        return at;
    }

    // The pointer once it is at `expected`, or where it is after 2 s (the injector's requests
    // come on a connection of their own, which the server may serve after this one's).
    std::pair<int, int> pointerAt(std::pair<int, int> expected) {
        const auto until = std::chrono::steady_clock::now() + 2s;
        auto at = pointer();
        while (at != expected && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(2ms);
            at = pointer();
        }
        return at;
    }

    // Comes from the setup data sent at connect time, so a later change of the screen size does
    // not show here.
    std::pair<int, int> screenSize() {
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        return {screen->width_in_pixels, screen->height_in_pixels};
    }

    // Collects events until `keys` key events and `buttons` button events came (or 5 s).
    void collect(std::size_t keyCount, std::size_t buttonCount) {
        // On a timeout this returns with what came so far, so callers check sizes before they
        // index. Events of the kind not waited for are recorded too if they come in between.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while ((keys.size() < keyCount || buttons.size() < buttonCount) &&
               std::chrono::steady_clock::now() < until) {
            xcb_generic_event_t* e = xcb_poll_for_event(c_);
            if (e == nullptr) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            // The top bit only marks an event sent by another client; without it the type compares
            // directly.
            const int type = e->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                // `state` holds the modifiers from just before this event, so the Shift press
                // itself reads as unshifted and the letter after it as shifted.
                keys.push_back({type == XCB_KEY_PRESS, k->detail,
                                keysym(k->detail, (k->state & XCB_MOD_MASK_SHIFT) != 0)});
            } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                const auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
                buttons.emplace_back(type == XCB_BUTTON_PRESS, b->detail);
                buttonAt.emplace_back(b->event_x, b->event_y);
            }
            std::free(e);
        }
    }

    // Column 0 is the plain symbol and column 1 the shifted one. A key with nothing in column 1
    // falls back to column 0; 0 means an empty key or no reply.
    xcb_keysym_t keysym(xcb_keycode_t code, bool shift) {
        auto* map =
            xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, code, 1), nullptr);
        if (map == nullptr) {
            return 0;
        }
        const auto* syms = xcb_get_keyboard_mapping_keysyms(map);
        xcb_keysym_t sym = syms[shift && map->keysyms_per_keycode > 1 ? 1 : 0];
        if (shift && sym == 0) {
            sym = syms[0];
        }
        std::free(map);
        return sym;
    }

    // The keysyms of the key presses, modifiers left out.
    std::vector<xcb_keysym_t> typed() const {
        std::vector<xcb_keysym_t> out;
        for (const auto& k : keys) {
            // 0xffe1 is the left Shift and 0xffe3 the left Control.
            if (k.press && k.sym != 0xffe1 && k.sym != 0xffe3) {
                out.push_back(k.sym);
            }
        }
        return out;
    }

    std::vector<Key> keys;
    // Press (true) or release, then the X button number; entry i belongs to buttonAt[i].
    std::vector<std::pair<bool, int>> buttons;
    std::vector<std::pair<int, int>> buttonAt;  // where each button event happened

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    bool ok_ = false;
};

// GoogleTest builds a new fixture for each test, so recorded events do not carry over from one
// test to the next.
class XTestInjection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(recorder.ok());
        injector = createXTestInputInjector(nullptr, false);
        ASSERT_EQ(injector->support(), InputInjectionSupport::available);
        // Over the recorder's window, which has the focus.
        ASSERT_TRUE(injector->inject(InputEvent::moveTo(100, 100)));
        // Waits for the move to land, as relative moves and drags count from this point. A failed
        // assertion here skips the test body.
        ASSERT_EQ(recorder.pointerAt({100, 100}), std::make_pair(100, 100));
    }

    Recorder recorder;
    std::unique_ptr<InputInjector> injector;
};

TEST_F(XTestInjection, MovesAreRelativeAndStayOnTheScreen) {
    const auto [w, h] = recorder.screenSize();
    struct Case {
        InputEvent event;
        std::pair<int, int> expected;
    };
    // Each case starts where the one before ended: 100,100 goes to 110,95, then 110 - 200 = -90
    // stops at 0.
    const Case cases[] = {
        {InputEvent::moveBy(10, -5), {110, 95}},
        {InputEvent::moveBy(-200, 0), {0, 95}},
        // 99999 is beyond 16 bits: unclamped it would wrap to a point inside the screen.
        {InputEvent::moveBy(99999, 99999), {w - 1, h - 1}},
        {InputEvent::moveTo(-70000, 40), {0, 40}},
        {InputEvent::moveTo(320, 240), {320, 240}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(injector->inject(c.event));
        EXPECT_EQ(recorder.pointerAt(c.expected), c.expected)
            << "after a move to " << c.event.x << "," << c.event.y;
    }
}

TEST_F(XTestInjection, ClicksAndScrollsArriveAsButtons) {
    injector->inject(InputEvent::press(Button::left));
    injector->inject(InputEvent::release(Button::left));
    injector->inject(InputEvent::press(Button::right));
    injector->inject(InputEvent::release(Button::right));
    injector->inject(InputEvent::press(Button::middle));
    injector->inject(InputEvent::release(Button::middle));
    // 100 px up: two notches and 20 px kept; 20 more make the third. 45 px to the right: one.
    injector->inject(InputEvent::scrollBy(0, 100));
    injector->inject(InputEvent::scrollBy(0, 20));
    injector->inject(InputEvent::scrollBy(-45, 0));
    // A notch is 40 px, so 39 px down gives no button 5.
    injector->inject(InputEvent::scrollBy(0, -39));
    // Three clicks make 6 events, and the four notches a press and a release each: 6 + 8 = 14.
    recorder.collect(0, 14);
    // X numbers the buttons 1 left, 2 middle, 3 right, 4 scroll up and 7 scroll right.
    const std::vector<std::pair<bool, int>> expected = {
        {true, 1},  {false, 1}, {true, 3},  {false, 3}, {true, 2},  {false, 2}, {true, 4},
        {false, 4}, {true, 4},  {false, 4}, {true, 4},  {false, 4}, {true, 7},  {false, 7}};
    EXPECT_EQ(recorder.buttons, expected);
}

TEST_F(XTestInjection, AMoveWithTheButtonHeldDrags) {
    injector->inject(InputEvent::press(Button::left));
    injector->inject(InputEvent::moveBy(30, 12));
    injector->inject(InputEvent::release(Button::left));
    recorder.collect(0, 2);
    // buttonAt grows together with buttons, so this guards the indexing of both. The window sits
    // at 0,0 without a border, so its coordinates equal the screen's.
    ASSERT_EQ(recorder.buttons.size(), 2u);
    EXPECT_EQ(recorder.buttonAt[0], std::make_pair(100, 100));
    EXPECT_EQ(recorder.buttonAt[1], std::make_pair(130, 112)) << "released where the drag ended";
}

TEST_F(XTestInjection, KeysAndUnicodeTextArriveAndSpareKeysAreGivenBack) {
    ASSERT_TRUE(injector->inject(InputEvent::keyPress(InputEvent::Key::enter)));
    ASSERT_TRUE(injector->inject(InputEvent::keyPress(InputEvent::Key::zoomIn)));
    // "Hé€ก": a shifted letter, a Latin-1 letter and two that a US key map does not have.
    ASSERT_TRUE(injector->inject(InputEvent::type("H\xC3\xA9\xE2\x82\xAC\xE0\xB8\x81")));
    // Enter gives 2 events, Ctrl with the zoom key 4, H with Shift 4 and the other three letters 2
    // each: 16. Reading them also looks up their keysyms, so it must come before the next
    // injection, after which the borrowed key is expected to be empty.
    recorder.collect(16, 0);
    // Latin-1 keysyms equal the code point (0xe9); other characters are 0x1000000 plus it, so
    // U+20AC is 0x10020ac.
    const std::vector<xcb_keysym_t> expected = {0xff0d, 0x3d, 'H', 0xe9, 0x10020ac, 0x1000e01};
    EXPECT_EQ(recorder.typed(), expected);
    // Ctrl is held around the zoom key.
    ASSERT_GE(recorder.keys.size(), 6u);
    EXPECT_EQ(recorder.keys[2].sym, 0xffe3u);
    EXPECT_TRUE(recorder.keys[2].press);
    EXPECT_EQ(recorder.keys[5].sym, 0xffe3u);
    EXPECT_FALSE(recorder.keys[5].press);

    // X keycodes start at 8, so 0 can stand for "not found".
    xcb_keycode_t borrowed = 0;
    for (const auto& k : recorder.keys) {
        if (k.sym == 0x1000e01) {
            borrowed = k.code;
        }
    }
    ASSERT_NE(borrowed, 0);
    // Once the pointer has arrived, the requests the injector sent ahead of this move have been
    // served as well, and the key map can be read.
    injector->inject(InputEvent::moveBy(1, 0));
    ASSERT_EQ(recorder.pointerAt({101, 100}), std::make_pair(101, 100));
    EXPECT_EQ(recorder.keysym(borrowed, false), 0u) << "the spare key is empty again";
}

TEST_F(XTestInjection, InvalidTextTypesNothing) {
    // 0xFF cannot occur in UTF-8, and the valid "a" before it must not be typed either. The "z"
    // that follows shows this without a wait for silence: a stray "a" would come first and fill
    // the two events collected.
    EXPECT_FALSE(injector->inject(InputEvent::type("a\xFF")));
    injector->inject(InputEvent::type("z"));
    recorder.collect(2, 0);
    EXPECT_EQ(recorder.typed(), std::vector<xcb_keysym_t>{'z'});
}

TEST(XTestSupport, WaylandAndAMissingServerInjectNothing) {
    // The Wayland flag decides even though an X server can be reached, as the last check of this
    // test shows.
    auto wayland = createXTestInputInjector(nullptr, true);
    EXPECT_EQ(wayland->support(), InputInjectionSupport::wayland);
    EXPECT_FALSE(wayland->inject(InputEvent::moveBy(1, 1)));
    EXPECT_EQ(xtestSupport(nullptr, true), InputInjectionSupport::wayland);

    // A display number on which no server is expected to listen; the injector is still created and
    // reports the reason through support().
    auto none = createXTestInputInjector(":9876", false);
    EXPECT_EQ(none->support(), InputInjectionSupport::noDisplay);
    EXPECT_FALSE(none->inject(InputEvent::press(Button::left)));
    EXPECT_EQ(xtestSupport(nullptr, false), InputInjectionSupport::available);
}

}  // namespace
}  // namespace ovistra::platform::x11
