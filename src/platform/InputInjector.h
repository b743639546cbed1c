#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ovistra::platform {

// One input event of the phone, already decoded, in the terms of the desktop.
struct InputEvent {
    enum class Kind {
        move,        // relative pointer move by (dx, dy); a drag while buttons are held
        moveTo,      // pointer to (x, y) in desktop coordinates
        buttonDown,  // `button` pressed at the pointer
        buttonUp,    // `button` released at the pointer
        scroll,      // scroll by (dx, dy) pixels; dy > 0 scrolls up, dx > 0 scrolls left
        key,         // `key` pressed and released
        text,        // `text` (UTF-8) typed
    };
    enum class Button { left, right, middle };
    enum class Key { enter, backspace, tab, escape, left, right, up, down, zoomIn, zoomOut };

    Kind kind = Kind::move;
    std::int64_t x = 0;  // dx for move and scroll, x for moveTo
    std::int64_t y = 0;  // dy for move and scroll, y for moveTo
    Button button = Button::left;
    Key key = Key::enter;
    std::string text;

    static InputEvent moveBy(std::int64_t dx, std::int64_t dy) { return at(Kind::move, dx, dy); }
    static InputEvent moveTo(std::int64_t x, std::int64_t y) { return at(Kind::moveTo, x, y); }
    static InputEvent press(Button b) { return withButton(Kind::buttonDown, b); }
    static InputEvent release(Button b) { return withButton(Kind::buttonUp, b); }
    static InputEvent scrollBy(std::int64_t dx, std::int64_t dy) {
        return at(Kind::scroll, dx, dy);
    }
    static InputEvent keyPress(Key k) {
        InputEvent e;
        e.kind = Kind::key;
        e.key = k;
        return e;
    }
    static InputEvent type(std::string utf8) {
        InputEvent e;
        e.kind = Kind::text;
        e.text = std::move(utf8);
        return e;
    }

private:
    static InputEvent at(Kind kind, std::int64_t x, std::int64_t y) {
        InputEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        return e;
    }
    static InputEvent withButton(Kind kind, Button b) {
        InputEvent e;
        e.kind = kind;
        e.button = b;
        return e;
    }
};

// Whether this desktop lets the application inject input, and why not.
enum class InputInjectionSupport {
    available,
    wayland,    // a Wayland session: X clients cannot reach other programs
    noXTest,    // the X server lacks the XTEST extension
    noDisplay,  // no X server could be reached
};

// Posts input events as if a local mouse and keyboard had been used. One thread at a time (the
// Remote Screen host's). Coordinates land inside the desktop: a point outside it is clamped to
// its edge first.
class InputInjector {
public:
    virtual ~InputInjector() = default;

    virtual InputInjectionSupport support() const = 0;
    // False when the event was dropped (injection not available, or the event could not be
    // made); nothing is queued for later.
    virtual bool inject(const InputEvent& event) = 0;
    // Where the pointer is with every event injected so far in effect, in desktop coordinates;
    // none when it cannot be read. A move computed from it builds on the moves before it, however
    // fast they came: read elsewhere (another X connection, which the server may serve first), a
    // position can predate the last injected move.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> pointerPosition() = 0;
};

}  // namespace ovistra::platform
