#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// The place and mode of one display inside a configuration transaction.
struct DisplayPlacement {
    DisplayId id = 0;
    // None keeps the current mode.
    std::optional<DisplayMode> mode;
    // Top-left corner in desktop coordinates; none keeps the current one.
    std::optional<std::pair<std::int64_t, std::int64_t>> origin;
    // Show a picture of its own instead of mirroring another display.
    bool unmirror = true;

    bool operator==(const DisplayPlacement&) const = default;
};

// One configuration change that the system applies as a whole (under X11: one RandR
// transaction under a server grab). A change lasts for the running session of the window
// system; nothing is written to the system's own stored layout.
struct DisplayConfiguration {
    std::vector<DisplayPlacement> placements;
    // The display to make the main one; none keeps the current main display.
    std::optional<DisplayId> main;

    bool operator==(const DisplayConfiguration&) const = default;
};

enum class ConfigureResult {
    // The transaction could not begin (the server grab failed); nothing was changed.
    notBegun,
    applied,
    // Begun but refused part-way; the previous arrangement was put back where possible.
    failed,
};

// What the working screen of single-glasses mode is made from. The 2x entries describe a HiDPI
// screen; the window system has no separate point grid, so the screen it makes uses `width` x
// `height` pixels.
struct WorkingScreenSpec {
    std::string name;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t serial = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t maxPixelsWide = 0;
    std::int64_t maxPixelsHigh = 0;
    std::int64_t widthMillimeters = 0;
    std::int64_t heightMillimeters = 0;
    // Pixel sizes at 60 Hz, the preferred one first.
    std::vector<std::pair<std::int64_t, std::int64_t>> modes;

    bool operator==(const WorkingScreenSpec&) const = default;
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

    // The bounds of an online display in desktop coordinates; none when it is not online.
    virtual std::optional<DisplayRect> displayBounds(DisplayId id) = 0;

    // Applies one configuration transaction. `error` receives the reason of a failure.
    virtual ConfigureResult configure(const DisplayConfiguration& config, std::string* error) = 0;

    // Sets a display's mode on its own, outside any transaction (no origin, no un-mirroring).
    virtual bool setDisplayMode(DisplayId id, const DisplayMode& mode, std::string* error) = 0;

    // Makes the working screen over desktop space that no other display shows; its id, or none
    // with the reason in `error`. Only one exists at a time: an earlier one is removed first.
    virtual std::optional<DisplayId> createWorkingScreen(const WorkingScreenSpec& spec,
                                                         std::string* error) = 0;
    // Removes the working screen and gives back the desktop space it took. Nothing to remove is
    // not an error.
    virtual void removeWorkingScreen(DisplayId id) = 0;
    // Whether the display is part of the active arrangement.
    virtual bool isActive(DisplayId id) = 0;

    // The system's own record of its main display, in a form that can be stored and put back
    // after the main display was changed (under X11 the primary output's name, empty when no
    // output is primary); none when it cannot be read.
    virtual std::optional<std::string> mainDisplayRecord() = 0;
    // Makes the recorded main display main again (verified); false with the reason in `error`.
    virtual bool restoreMainDisplay(const std::string& record, std::string* error) = 0;

    // Called on the main thread for every reconfiguration event of any display (several per
    // change are normal; the receiver debounces). Replaces the previous callback; an empty
    // function removes it.
    virtual void setReconfigurationCallback(std::function<void()> callback) = 0;
};

}  // namespace ovistra::platform
