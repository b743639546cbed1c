#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovistra::platform {

// Identity of a display within the current arrangement (under RandR: the XID of the monitor's
// first output, or its name atom when it has none). Not stable across reconnects or restarts.
using DisplayId = std::uint32_t;

// A display mode. `id` is stable across server restarts (derived from size, refresh and flags,
// never from a server-side handle), so it can be stored in the settings.
struct DisplayMode {
    std::int64_t id = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    // Desktop units. X11 has no separate point grid, so the real backend reports the pixel size.
    std::int64_t pointWidth = 0;
    std::int64_t pointHeight = 0;
    // 0 when unknown.
    double refreshHz = 0.0;
    // The display's preferred mode.
    bool native = false;
    bool usableForDesktop = true;

    bool operator==(const DisplayMode&) const = default;
};

struct DisplayRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const DisplayRect&) const = default;
};

// What the system reports about one active display.
struct DisplayDescription {
    DisplayId id = 0;
    // The monitor's own name (EDID name, else the monitor's name); empty when it has none.
    std::string name;
    // EDID manufacturer, product and serial numbers; 0 when unknown.
    std::uint32_t vendor = 0;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
    DisplayRect bounds;
    // None when no current mode can be read; `bounds` then gives the size.
    std::optional<DisplayMode> currentMode;
    bool isMain = false;
    bool isBuiltin = false;
    // Part of a mirror set, as the mirroring or the mirrored side.
    bool isMirrored = false;

    bool operator==(const DisplayDescription&) const = default;
};

// The system's display list, modes and reconfiguration events. Main thread only.
class DisplayServices {
public:
    virtual ~DisplayServices() = default;

    // The active displays in the system's order, at most `maxCount`; none when the query failed
    // (an X error, a lost connection), which is not the same as an empty arrangement.
    virtual std::optional<std::vector<DisplayDescription>> activeDisplays(std::size_t maxCount) = 0;

    // Every mode of the display in the system's order; none when the system has no list for it.
    virtual std::optional<std::vector<DisplayMode>> allModes(DisplayId id) = 0;

    // The display's current mode; none when it cannot be read.
    virtual std::optional<DisplayMode> currentMode(DisplayId id) = 0;

    // The online (connected) displays, active or not, at most `maxCount`.
    virtual std::vector<DisplayId> onlineDisplays(std::size_t maxCount) = 0;

    // Whether some of at most `maxCount` online displays mirrors another.
    virtual bool mirroringPresent(std::size_t maxCount) = 0;

    // Called on the main thread for every reconfiguration event of any display (several per
    // change are normal; the receiver debounces). Replaces the previous callback; an empty
    // function removes it.
    virtual void setReconfigurationCallback(std::function<void()> callback) = 0;
};

}  // namespace ovistra::platform
