#pragma once

#include <cstdint>
#include <functional>

#include "platform/UserInputTime.h"

namespace ovistra::platform {

// A key by its place on the keyboard, named after what it shows on a US layout, so that "[" and
// "]" stay the same two keys whatever layout the desktop uses.
enum class PhysicalKey { s, rightBracket, leftBracket, digit0, p, w };

// The identity a hotkey is registered under and reported with: the application's own
// signature and a number of its choosing.
struct HotkeyIdentity {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    bool operator==(const HotkeyIdentity&) const = default;
};

// System-wide hotkeys: a key together with Control and Alt, reported to this application while
// any other application has the keyboard focus. Main thread only.
class GlobalHotkeys {
public:
    // The window system's status for a combination that another client already holds.
    static constexpr int kHeldByAnotherClient = 10;  // X11 BadAccess

    virtual ~GlobalHotkeys() = default;

    // Starts delivering presses to `onPressed` (on the main thread, from the event loop), each
    // with the window system's time of the key press (0 when it gave none). Returns 0, or the
    // window system's error status; registrations still succeed or fail on their own, but no
    // press arrives without a handler.
    using PressHandler = std::function<void(HotkeyIdentity, ServerTime pressedAt)>;
    virtual int installHandler(PressHandler onPressed) = 0;
    virtual void removeHandler() = 0;
    virtual bool handlerInstalled() const = 0;

    // Claims Control+Alt+`key` for `identity`. Returns 0 on success, else the window system's
    // status (kHeldByAnotherClient when another client holds the combination).
    virtual int registerHotkey(PhysicalKey key, HotkeyIdentity identity) = 0;
    virtual void unregisterHotkey(HotkeyIdentity identity) = 0;
};

}  // namespace ovistra::platform
