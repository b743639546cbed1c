#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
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

// Presses keys through XTest on a connection of the test's own, as a keyboard would, on
// `display` (null: $DISPLAY).
class Keyboard {
public:
    explicit Keyboard(const char* display = nullptr) : c_(xcb_connect(display, nullptr)) {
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

    // The window that has the X input focus.
    xcb_window_t inputFocus() {
        auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t w = r ? r->focus : XCB_NONE;
        std::free(r);
        return w;
    }

    // The server's time now: the time of a property change on an unmapped window of its own,
    // which the server stamps as it makes it (ICCCM's way to learn the time).
    xcb_timestamp_t serverTime() {
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, 0, w, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                            "");
        xcb_flush(c_);
        xcb_timestamp_t time = 0;
        while (time == 0) {
            xcb_generic_event_t* e = xcb_wait_for_event(c_);
            if (!e) break;
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                time = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
            }
            std::free(e);
        }
        xcb_destroy_window(c_, w);
        xcb_flush(c_);
        return time;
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
