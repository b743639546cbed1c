/*
 * Turns presses of Ctrl+Alt with a physical key, made anywhere on the screen, into calls of one
 * handler. The X connection opens when a hotkey is first registered or a handler first installed,
 * whichever comes first, and the modifier masks read at that point serve both the grabs and the
 * matching of events. Registering records a grab under its identity. When the socket turns
 * readable, the event queue is drained, presses are matched against those records, and the hits go
 * to the handler with the server's time.
 */
#include "platform/x11/X11GlobalHotkeys.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11/XcbNotifier.h"
#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

namespace {

// The kernel's evdev code of each key plus 8, which is the X keycode of that physical key under
// every server that takes its keymap from evdev (Xorg with libinput or evdev, Xwayland, Xvfb).
// A keysym lookup would follow the layout instead: on a French or German layout "[" and "]"
// sit behind AltGr on other keys and the combination could not be typed.
xcb_keycode_t keycodeOf(PhysicalKey key) {
    // S is evdev code 31 and so keycode 39, whatever letter the layout puts on that key.
    switch (key) {
        case PhysicalKey::s:
            return 31 + 8;  // KEY_S
        case PhysicalKey::rightBracket:
            return 27 + 8;  // KEY_RIGHTBRACE
        case PhysicalKey::leftBracket:
            return 26 + 8;  // KEY_LEFTBRACE
        case PhysicalKey::digit0:
            return 11 + 8;  // KEY_0
        case PhysicalKey::p:
            return 25 + 8;  // KEY_P
        case PhysicalKey::w:
            return 17 + 8;  // KEY_W
    }
    return 0;
}

constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kMetaL = 0xffe7;
constexpr xcb_keysym_t kNumLock = 0xff7f;

// Which of Mod1...Mod5 carry Alt and NumLock in the server's modifier map (the usual Mod1 and
// Mod2 when the map does not say).
struct ModifierMasks {
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t numLock = XCB_MOD_MASK_2;
};

// Fetches the whole keymap and the modifier map, then looks for the modifiers whose keys produce
// an Alt, Meta or NumLock keysym. A failed reply leaves both defaults standing; a keysym that is
// not found leaves its own.
ModifierMasks queryModifierMasks(xcb_connection_t* c) {
    ModifierMasks masks;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_keycode_t minKey = setup->min_keycode;
    // The protocol allows no keycode below 8, so even the full range 8 to 255 gives 248, which
    // fits the request's one-byte count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> keys(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, minKey, static_cast<std::uint8_t>(count)), nullptr));
    Reply<xcb_get_modifier_mapping_reply_t> mods(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!keys || !mods) {
        return masks;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keys.get());
    const int perKey = keys->keysyms_per_keycode;
    // The keysyms form one flat table with perKey entries for each keycode from minKey on: with
    // minKey 8 and perKey 7, keycode 64 has entries 392 to 398. The range check keeps other
    // keycodes from reading outside the table.
    auto keycodeHas = [&](xcb_keycode_t code, std::initializer_list<xcb_keysym_t> wanted) {
        if (code < minKey || code - minKey >= count) {
            return false;
        }
        for (int i = 0; i < perKey; ++i) {
            const xcb_keysym_t sym = syms[(code - minKey) * perKey + i];
            for (xcb_keysym_t w : wanted) {
                if (sym == w) {
                    return true;
                }
            }
        }
        return false;
    };
    const xcb_keycode_t* modCodes = xcb_get_modifier_mapping_keycodes(mods.get());
    const int perMod = mods->keycodes_per_modifier;
    bool altFound = false;
    bool numFound = false;
    // Modifier indices 3...7 are Mod1...Mod5.
    for (int mod = 3; mod < 8; ++mod) {
        for (int i = 0; i < perMod; ++i) {
            const xcb_keycode_t code = modCodes[mod * perMod + i];
            // Zero marks an unused slot in the modifier map.
            if (code == 0) {
                continue;
            }
            if (!altFound && keycodeHas(code, {kAltL, kAltR, kMetaL})) {
                // The index is also the bit number: 3 gives 8, which is Mod1, and 4 gives 16,
                // which is Mod2. The first modifier that matches wins.
                masks.alt = static_cast<std::uint16_t>(1u << mod);
                altFound = true;
            }
            if (!numFound && keycodeHas(code, {kNumLock})) {
                masks.numLock = static_cast<std::uint16_t>(1u << mod);
                numFound = true;
            }
        }
    }
    return masks;
}

// Holds the connection, the grabs made on it and the handler. Grabs and handler are independent:
// removing the handler leaves the combinations grabbed, and either may be set up first.
class X11GlobalHotkeys final : public GlobalHotkeys {
public:
    explicit X11GlobalHotkeys(const char* displayName)
        : displayName_(displayName ? displayName : "") {}

    // The notifier watches the connection's socket, so it has to go before the disconnect closes
    // that socket.
    ~X11GlobalHotkeys() override {
        for (const auto& [id, grab] : grabs_) {
            ungrab(grab);
        }
        grabs_.clear();
        removeHandler();
        if (conn_) {
            xcb_disconnect(conn_);
        }
    }

    // Returns 0 or the connection's error code. A second call swaps the handler and keeps the
    // notifier already running.
    int installHandler(PressHandler onPressed) override {
        const int status = ensureConnection();
        if (status != 0) {
            return status;
        }
        onPressed_ = std::move(onPressed);
        if (!notifier_) {
            notifier_ = notifyWhenReadable(conn_, [this] { readEvents(); });
        }
        return 0;
    }

    void removeHandler() override {
        notifier_.reset();
        onPressed_ = nullptr;
    }

    bool handlerInstalled() const override { return notifier_ != nullptr; }

    // Returns 0 once all four lock variants are grabbed, otherwise the first X error code or the
    // connection's error, with nothing recorded for the identity.
    int registerHotkey(PhysicalKey key, HotkeyIdentity identity) override {
        const int status = ensureConnection();
        if (status != 0) {
            return status;
        }
        // An identity holds one combination at a time. The old one is released first, so it is
        // gone even if the new grab fails.
        unregisterHotkey(identity);
        Grab grab{keycodeOf(key), identity};
        int error = 0;
        std::vector<xcb_void_cookie_t> cookies;
        // All four requests are sent before the first is checked, which spares a round trip for
        // each.
        for (std::uint16_t lock : lockVariants()) {
            cookies.push_back(
                xcb_grab_key_checked(conn_, 1, root_, static_cast<std::uint16_t>(baseMods() | lock),
                                     grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        for (auto cookie : cookies) {
            if (xcb_generic_error_t* e = xcb_request_check(conn_, cookie)) {
                if (error == 0) {
                    error = e->error_code;
                }
                std::free(e);
            }
        }
        if (error == 0 && xcb_connection_has_error(conn_) != 0) {
            error = xcb_connection_has_error(conn_);
        }
        if (error != 0) {
            // A combination half held by another client is not ours: give back the variants
            // that did succeed.
            ungrab(grab);
            return error;
        }
        grabs_[identity.id] = grab;
        // The round trips above may have queued events that the socket notifier will not see.
        if (notifier_) {
            // Queued, so the handler is not called from inside this method. With the notifier as
            // context, the call is dropped if the notifier is destroyed first.
            QMetaObject::invokeMethod(
                notifier_.get(), [this] { readEvents(); }, Qt::QueuedConnection);
        }
        return 0;
    }

    void unregisterHotkey(HotkeyIdentity identity) override {
        auto it = grabs_.find(identity.id);
        if (it == grabs_.end()) {
            return;
        }
        ungrab(it->second);
        grabs_.erase(it);
    }

private:
    struct Grab {
        xcb_keycode_t keycode = 0;
        HotkeyIdentity identity;
    };

    // Connects once. A failed connection stays in conn_, so later calls return its error instead
    // of trying again.
    int ensureConnection() {
        if (conn_) {
            return xcb_connection_has_error(conn_);
        }
        int screenIndex = 0;
        conn_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenIndex);
        if (const int error = xcb_connection_has_error(conn_); error != 0) {
            return error;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        // The display name may pick a screen: ":0.1" gives index 1, one step along the list.
        for (int i = 0; i < screenIndex && it.rem > 0; ++i) {
            xcb_screen_next(&it);
        }
        root_ = it.data->root;
        masks_ = queryModifierMasks(conn_);
        return 0;
    }

    std::uint16_t baseMods() const {
        return static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | masks_.alt);
    }

    // With Alt on Mod1 and NumLock on Mod2, the base is 4 + 8 = 12 and the four grabs use 12, 14,
    // 28 and 30.
    std::array<std::uint16_t, 4> lockVariants() const {
        const auto lock = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK);
        return {0, lock, masks_.numLock, static_cast<std::uint16_t>(lock | masks_.numLock)};
    }

    // Also used after a partly failed registration: releasing a variant that was not grabbed does
    // nothing. The flush matters because no reply is awaited that would push the requests out.
    void ungrab(const Grab& grab) {
        if (!conn_ || xcb_connection_has_error(conn_) != 0) {
            return;
        }
        for (std::uint16_t lock : lockVariants()) {
            xcb_ungrab_key(conn_, grab.keycode, root_,
                           static_cast<std::uint16_t>(baseMods() | lock));
        }
        xcb_flush(conn_);
    }

    void readEvents() {
        if (!conn_) {
            return;
        }
        // Hits are copied out and delivered only after the queue is drained, so a handler that
        // registers or unregisters hotkeys does not disturb the loop or the search through grabs_.
        std::vector<std::pair<HotkeyIdentity, ServerTime>> pressed;
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
            // The top bit only marks events sent by another client with SendEvent.
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_RELEASE) {
                const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
                lastRelease_ = {release->detail, release->time};
            } else if (type == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                // Auto-repeat sends a release and a press with the same time stamp; a held
                // combination acts once, so that holding Ctrl+Alt+S does not start and stop.
                const bool repeat =
                    lastRelease_.keycode == press->detail && lastRelease_.time == press->time;
                if (!repeat) {
                    if (auto identity = match(press->detail, press->state)) {
                        pressed.emplace_back(*identity, press->time);
                    }
                }
            }
            std::free(event);
        }
        for (const auto& [identity, time] : pressed) {
            if (onPressed_) {
                onPressed_(identity, time);
            }
        }
    }

    // CapsLock and NumLock are left out of the comparison, other modifiers must fit exactly. With
    // the masks 12 and 16, state 28 (NumLock on) reduces to 12 and matches, while 13 (Shift held)
    // does not.
    std::optional<HotkeyIdentity> match(xcb_keycode_t keycode, std::uint16_t state) const {
        const std::uint16_t relevant = static_cast<std::uint16_t>(
            (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
             XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5) &
            ~masks_.numLock);
        if ((state & relevant) != baseMods()) {
            return std::nullopt;
        }
        for (const auto& [id, grab] : grabs_) {
            if (grab.keycode == keycode) {
                return grab.identity;
            }
        }
        return std::nullopt;
    }

    struct Release {
        xcb_keycode_t keycode = 0;
        xcb_timestamp_t time = 0;
    };

    std::string displayName_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    ModifierMasks masks_;
    // Keyed by the identity's id; holds only combinations whose four grabs all succeeded.
    std::map<std::uint32_t, Grab> grabs_;
    // Kept between calls, so a repeat is recognised even when its release and press are read in
    // separate batches.
    Release lastRelease_;
    std::unique_ptr<QSocketNotifier> notifier_;
    PressHandler onPressed_;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> createX11GlobalHotkeys(const char* displayName) {
    return std::make_unique<X11GlobalHotkeys>(displayName);
}

}  // namespace ovistra::platform::x11
