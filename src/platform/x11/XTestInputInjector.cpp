/*
 * Turns the phone's pointer, wheel, key and text events into XTEST fake events on an X connection
 * of its own. The constructor settles once whether that is possible, and inject() refuses
 * everything unless it is. Keys and characters are looked up in a local copy of the server's
 * keyboard map; a character the map lacks is put on an unused key while text keeps coming. That
 * copy, the borrowed keys and the leftover scroll pixels carry over from one event to the next, so
 * events must be handed over in the order they happened.
 */
#include "platform/x11/XTestInputInjector.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

namespace {

using Kind = InputEvent::Kind;

// Keysyms of the keys the phone sends (X11/keysymdef.h).
constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr xcb_keysym_t kBackSpace = 0xff08;
constexpr xcb_keysym_t kTab = 0xff09;
constexpr xcb_keysym_t kEscape = 0xff1b;
constexpr xcb_keysym_t kLeft = 0xff51;
constexpr xcb_keysym_t kUp = 0xff52;
constexpr xcb_keysym_t kRight = 0xff53;
constexpr xcb_keysym_t kDown = 0xff54;
constexpr xcb_keysym_t kEqual = 0x003d;
constexpr xcb_keysym_t kMinus = 0x002d;
// Modifiers that key() and press() hold around another key; they are looked up in the keyboard map
// like any other symbol.
constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kShiftL = 0xffe1;

// A wheel notch scrolls about three lines, some 40 pixels in GTK and Qt: the phone's pixel
// deltas are summed and every 40 pixels become one click of the wheel buttons.
constexpr std::int64_t kPixelsPerNotch = 40;

// Zoom comes out as a plain = or -; key() adds the Ctrl that makes it a zoom.
xcb_keysym_t keysymOf(InputEvent::Key key) {
    switch (key) {
        case InputEvent::Key::enter:
            return kReturn;
        case InputEvent::Key::backspace:
            return kBackSpace;
        case InputEvent::Key::tab:
            return kTab;
        case InputEvent::Key::escape:
            return kEscape;
        case InputEvent::Key::left:
            return kLeft;
        case InputEvent::Key::right:
            return kRight;
        case InputEvent::Key::up:
            return kUp;
        case InputEvent::Key::down:
            return kDown;
        case InputEvent::Key::zoomIn:
            return kEqual;
        case InputEvent::Key::zoomOut:
            return kMinus;
    }
    return 0;
}

// The keysym of a Unicode code point: Latin-1 maps to itself, the rest to 0x01000000 + code.
xcb_keysym_t keysymOfCodePoint(char32_t c) {
    // Either line-end character presses Return, so a "\r\n" pair presses it twice.
    if (c == U'\n' || c == U'\r') {
        return kReturn;
    }
    if (c == U'\t') {
        return kTab;
    }
    // The printable Latin-1 ranges only: U+00E9 is keysym 0xe9, while the euro sign U+20AC falls
    // through to 0x010020ac.
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) {
        return c;
    }
    return 0x01000000 | c;
}

// The code points of valid UTF-8; none for invalid bytes.
std::optional<std::u32string> decodeUtf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The leading bits of the first byte give the length; a stray continuation byte gets 0 and
        // is refused, as is a sequence cut off by the end of the text.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            return std::nullopt;
        }
        // Keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the mask 0x0f:
        // 2, then 0x82, then 0x20ac.
        char32_t c = len == 1 ? b : b & (0x7f >> len);
        for (int k = 1; k < len; ++k) {
            const auto cont = static_cast<unsigned char>(s[i + k]);
            if ((cont >> 6) != 2) {
                return std::nullopt;
            }
            c = (c << 6) | (cont & 0x3f);
        }
        // The least code point for each length, indexed by the length: C0 80 decodes to 0, below
        // 0x80, and is refused as overlong. Surrogates and values past U+10FFFF are refused too.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kMin[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
            return std::nullopt;
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

// An unset variable counts as not Wayland; callers can still say so through their own flag.
bool waylandFromEnvironment() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type != nullptr && std::string(type) == "wayland";
}

// Holds the connection and the keyboard state for as long as it lives. A failed start still gives
// a usable object: support() tells why and inject() returns false.
class XTestInputInjector final : public InputInjector {
public:
    XTestInputInjector(const char* displayName, bool wayland) {
        // Comes before any connection: an X server may well answer on a Wayland desktop, and the
        // support would then read as available.
        if (wayland) {
            support_ = InputInjectionSupport::wayland;
            return;
        }
        // xcb_connect returns an object even when it fails, so the error is asked for separately
        // and the destructor disconnects in that case too.
        conn_ = xcb_connect(displayName, nullptr);
        if (xcb_connection_has_error(conn_) != 0) {
            support_ = InputInjectionSupport::noDisplay;
            return;
        }
        // This reply belongs to the connection's own cache and must not be freed, unlike the
        // replies held in Reply.
        const auto* ext = xcb_get_extension_data(conn_, &xcb_test_id);
        if (ext == nullptr || ext->present == 0) {
            support_ = InputInjectionSupport::noXTest;
            return;
        }
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        root_ = screen->root;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        support_ = InputInjectionSupport::available;
        loadKeyboardMapping();
    }

    ~XTestInputInjector() override {
        if (conn_ != nullptr) {
            // The keyboard map belongs to the server and outlives this connection, so borrowed
            // keys are emptied before disconnecting.
            if (support_ == InputInjectionSupport::available) {
                restoreSpareKeys();
            }
            xcb_disconnect(conn_);
        }
    }

    InputInjectionSupport support() const override { return support_; }

    // Asked on the connection the events go out on: the server handles one client's requests in
    // order, so the reply comes after every fake event sent before it.
    std::optional<std::pair<std::int64_t, std::int64_t>> pointerPosition() override {
        if (support_ != InputInjectionSupport::available) {
            return std::nullopt;
        }
        return pointer();
    }

    bool inject(const InputEvent& e) override {
        if (support_ != InputInjectionSupport::available) {
            return false;
        }
        // Characters borrowed onto spare keys stay there until the next other event: a program
        // reads the key map when it handles the key, possibly after the text was sent, and
        // would find the key empty again if it were given back at once.
        if (e.kind != Kind::text) {
            restoreSpareKeys();
        }
        bool ok = true;
        switch (e.kind) {
            case Kind::move: {
                // A relative move becomes an absolute one from where the server has the pointer
                // now. The query is answered after the motions already sent, so two moves of 10
                // add up to 20.
                const auto at = pointer();
                if (!at) {
                    return false;
                }
                motion(at->first + e.x, at->second + e.y);
                break;
            }
            case Kind::moveTo:
                motion(e.x, e.y);
                break;
            case Kind::buttonDown:
            case Kind::buttonUp:
                fake(e.kind == Kind::buttonDown ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                     buttonNumber(e.button));
                break;
            case Kind::scroll:
                scroll(e.x, e.y);
                break;
            case Kind::key:
                ok = key(e.key);
                break;
            case Kind::text:
                ok = type(e.text);
                break;
        }
        // xcb only queues requests; without the flush the event could wait in the buffer until
        // some later call.
        xcb_flush(conn_);
        return ok;
    }

private:
    static std::uint8_t buttonNumber(InputEvent::Button b) {
        switch (b) {
            case InputEvent::Button::left:
                return 1;
            case InputEvent::Button::middle:
                return 2;
            case InputEvent::Button::right:
                return 3;
        }
        return 1;
    }

    // XCB_CURRENT_TIME asks for no delay. Only motion needs the root window, as the one its
    // coordinates refer to; there a detail of 0 means an absolute position.
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
        xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, x, y, 0);
    }

    std::optional<std::pair<std::int64_t, std::int64_t>> pointer() {
        const Reply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr));
        if (!reply) {
            return std::nullopt;
        }
        return std::pair<std::int64_t, std::int64_t>{reply->root_x, reply->root_y};
    }

    // X11 coordinates are 16-bit: a point is clamped to the screen before it is converted, or
    // 99999 would wrap to a point somewhere inside.
    void motion(std::int64_t x, std::int64_t y) {
        // The inner max keeps the upper bound from falling below 0, which std::clamp requires. On
        // a screen 1920 wide, x ends up between 0 and 1919.
        x = std::clamp<std::int64_t>(x, 0, std::max<std::int64_t>(width_ - 1, 0));
        y = std::clamp<std::int64_t>(y, 0, std::max<std::int64_t>(height_ - 1, 0));
        fake(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }

    void click(std::uint8_t button) {
        fake(XCB_BUTTON_PRESS, button);
        fake(XCB_BUTTON_RELEASE, button);
    }

    // Whole notches are clicked and the rest is kept for the next event, so slow scrolling still
    // adds up. A dy of 100 clicks button 4 twice and leaves 20; another 20 gives the third click.
    // Buttons 4 to 7 are up, down, left and right by X convention.
    void scroll(std::int64_t dx, std::int64_t dy) {
        scrollX_ += dx;
        scrollY_ += dy;
        for (; scrollY_ >= kPixelsPerNotch; scrollY_ -= kPixelsPerNotch) click(4);
        for (; scrollY_ <= -kPixelsPerNotch; scrollY_ += kPixelsPerNotch) click(5);
        for (; scrollX_ >= kPixelsPerNotch; scrollX_ -= kPixelsPerNotch) click(6);
        for (; scrollX_ <= -kPixelsPerNotch; scrollX_ += kPixelsPerNotch) click(7);
    }

    // Both lookups come before the first event, so a missing key sends nothing and no Ctrl is left
    // held down. Unlike type(), it borrows no spare key.
    bool key(InputEvent::Key k) {
        const auto code = keycodeOf(keysymOf(k));
        if (!code) {
            return false;
        }
        // Zoom is Ctrl with = or -, as browsers and editors on Linux take it.
        const bool zoom = k == InputEvent::Key::zoomIn || k == InputEvent::Key::zoomOut;
        const auto ctrl = zoom ? keycodeOf(kControlL) : std::nullopt;
        if (zoom && !ctrl) {
            return false;
        }
        if (ctrl) {
            fake(XCB_KEY_PRESS, ctrl->code);
        }
        press(*code);
        if (ctrl) {
            fake(XCB_KEY_RELEASE, ctrl->code);
        }
        return true;
    }

    // Where a symbol sits on the keyboard: the keycode, and whether Shift must be held to reach
    // it.
    struct KeyPlace {
        xcb_keycode_t code = 0;
        bool shift = false;
    };

    // Releases in the reverse order of the presses, so that Shift covers the whole keystroke.
    // Under key() this nests inside Ctrl.
    void press(const KeyPlace& place) {
        const auto shift = place.shift ? keycodeOf(kShiftL) : std::nullopt;
        if (shift) {
            fake(XCB_KEY_PRESS, shift->code);
        }
        fake(XCB_KEY_PRESS, place.code);
        fake(XCB_KEY_RELEASE, place.code);
        if (shift) {
            fake(XCB_KEY_RELEASE, shift->code);
        }
    }

    // The text is decoded in full before the first key, so invalid UTF-8 types nothing. If a later
    // character finds no key, those before it have already been typed.
    bool type(const std::string& text) {
        const auto codePoints = decodeUtf8(text);
        if (!codePoints) {
            return false;
        }
        for (const char32_t c : *codePoints) {
            const xcb_keysym_t sym = keysymOfCodePoint(c);
            auto place = keycodeOf(sym);
            if (!place) {
                place = borrowSpareKey(sym);
            }
            if (!place) {
                return false;
            }
            press(*place);
        }
        return true;
    }

    // Copies the server's map as a flat table, perCode_ symbols for each keycode from minKeycode_
    // on. With keycodes 8 to 255 that makes 248 rows.
    void loadKeyboardMapping() {
        const auto* setup = xcb_get_setup(conn_);
        minKeycode_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
            conn_, xcb_get_keyboard_mapping(conn_, setup->min_keycode, count), nullptr));
        // perCode_ stays 0 here, so keycodeOf() finds nothing and no key is spare: keys and text
        // fail while the pointer still works.
        if (!reply) {
            return;
        }
        perCode_ = reply->keysyms_per_keycode;
        const auto* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
        spare_.clear();
        for (int i = 0; i < count && perCode_ > 0; ++i) {
            const auto begin = keysyms_.begin() + i * perCode_;
            // Every column must be empty: a key with a symbol on a higher level only is still in
            // use.
            if (std::all_of(begin, begin + perCode_, [](xcb_keysym_t s) { return s == 0; })) {
                spare_.push_back(static_cast<xcb_keycode_t>(minKeycode_ + i));
            }
        }
    }

    // The key that gives `sym` without a modifier, or with Shift; none when no key has it.
    std::optional<KeyPlace> keycodeOf(xcb_keysym_t sym) const {
        if (perCode_ == 0) {
            return std::nullopt;
        }
        // Only the first two columns are searched, plain and Shift; the lowest keycode wins. With
        // 4 symbols per key and a least keycode of 8, entry 121 is row 30, column 1: keycode 38
        // with Shift.
        for (std::size_t i = 0; i < keysyms_.size() / perCode_; ++i) {
            for (int level = 0; level < std::min<int>(perCode_, 2); ++level) {
                if (keysyms_[i * perCode_ + level] == sym) {
                    return KeyPlace{static_cast<xcb_keycode_t>(minKeycode_ + i), level == 1};
                }
            }
        }
        return std::nullopt;
    }

    // Maps `sym` onto a key that has no symbol of its own (the one borrowed longest ago when all
    // are in use); the key gets its empty mapping back at the next other event.
    std::optional<KeyPlace> borrowSpareKey(xcb_keysym_t sym) {
        if (spare_.empty()) {
            return std::nullopt;
        }
        // Goes round the spare keys in turn: with three of them, the fourth new character takes
        // the first key again and replaces its symbol.
        const xcb_keycode_t code = spare_[nextSpare_ % spare_.size()];
        ++nextSpare_;
        setKeysym(code, sym);
        borrowed_.push_back(code);
        // The server must have the new mapping before the key event that relies on it.
        // NOLINTNEXTLINE(bugprone-unused-raii): the round trip is the point; the reply is freed.
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        return KeyPlace{code, false};
    }

    // Writes one key's row to the server and to the local copy alike; a `sym` of 0 empties the
    // key. Because the copy follows, a repeated character is found by keycodeOf() and borrows no
    // second key.
    void setKeysym(xcb_keycode_t code, xcb_keysym_t sym) {
        std::vector<xcb_keysym_t> row(perCode_, 0);
        if (sym != 0) {
            row[0] = sym;
            if (perCode_ > 1) {
                // The same symbol on the Shift level, so the key gives it even while Shift is
                // held.
                row[1] = sym;
            }
        }
        xcb_change_keyboard_mapping(conn_, 1, code, perCode_, row.data());
        std::copy(row.begin(), row.end(), keysyms_.begin() + (code - minKeycode_) * perCode_);
    }

    void restoreSpareKeys() {
        if (borrowed_.empty()) {
            return;
        }
        // A key reused in the round is listed more than once; sorting first lets std::unique drop
        // every repeat, so each key is emptied once.
        std::sort(borrowed_.begin(), borrowed_.end());
        borrowed_.erase(std::unique(borrowed_.begin(), borrowed_.end()), borrowed_.end());
        for (const auto code : borrowed_) {
            setKeysym(code, 0);
        }
        borrowed_.clear();
        nextSpare_ = 0;
        xcb_flush(conn_);
    }

    InputInjectionSupport support_ = InputInjectionSupport::noDisplay;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    // Pixels scrolled but not yet clicked; between events each stays within 39 of zero.
    std::int64_t scrollX_ = 0;
    std::int64_t scrollY_ = 0;
    xcb_keycode_t minKeycode_ = 8;
    std::uint8_t perCode_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
    // Keycodes that were empty when the map was loaded. The list stays as it is while keys are
    // borrowed; `borrowed_` records which ones to give back.
    std::vector<xcb_keycode_t> spare_;
    std::vector<xcb_keycode_t> borrowed_;
    std::size_t nextSpare_ = 0;
};

}  // namespace

// Either sign of Wayland is enough, the caller's flag or the environment.
std::unique_ptr<InputInjector> createXTestInputInjector(const char* displayName,
                                                        bool waylandSession) {
    return std::make_unique<XTestInputInjector>(displayName,
                                                waylandSession || waylandFromEnvironment());
}

// The temporary injector connects, probes and disconnects within this statement; it has borrowed
// no keys, so the keyboard map stays untouched.
InputInjectionSupport xtestSupport(const char* displayName, bool waylandSession) {
    return XTestInputInjector(displayName, waylandSession || waylandFromEnvironment()).support();
}

}  // namespace ovistra::platform::x11
