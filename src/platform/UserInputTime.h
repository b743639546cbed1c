#pragma once

#include <cstdint>

namespace ovistra::platform {

// A moment on the window system's clock (X11: the server's milliseconds, which wrap around after
// about 49 days); 0 where none is known (X11's CurrentTime).
using ServerTime = std::uint32_t;

// Whether `later` comes after `earlier` on the wrapping clock: a time up to half the clock's
// range ahead counts as later, as X servers and window managers compare them.
constexpr bool serverTimeAfter(ServerTime later, ServerTime earlier) {
    return later != earlier && static_cast<ServerTime>(later - earlier) < 0x80000000u;
}

// The toolkit's note of when the user last acted for this application, which the window system
// compares with the user's last input elsewhere before it lets a window of ours take the focus.
// The toolkit keeps it from the input events it reads; an input that reaches the application
// another way (a global hotkey's own connection) must be told. GUI thread only.
class UserInputTime {
public:
    virtual ~UserInputTime() = default;
    // The user acted for this application at `time`: the windows shown or activated from now on
    // carry it. A time not after the one the toolkit already has is ignored (moved back, it would
    // make our windows older than the user's last input in them), and so is 0.
    virtual void advanceTo(ServerTime time) = 0;
};

}  // namespace ovistra::platform
