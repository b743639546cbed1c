#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace ovistra::test {
// XTest key presses for the global-hotkey cases: the keyboard and the keys they press.
namespace xkeys {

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

}  // namespace xkeys
}  // namespace ovistra::test
