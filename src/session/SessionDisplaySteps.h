#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "displays/DisplayInfo.h"
#include "platform/DisplayServices.h"

namespace ovistra {

// What a session does to the displays around the capture: the output's mode and the main
// display, the working screen of single-glasses mode, the cursor fence and window herding.
// The steps run inside the operations of the chain (GUI thread); each awaits its own settles.
class SessionDisplaySteps {
public:
    struct Size {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const Size&) const = default;
    };

    virtual ~SessionDisplaySteps() = default;

    // Puts the output into its target mode, saving the mode it had.
    virtual QCoro::Task<> configureOutputMode(DisplayInfo output) = 0;
    // Makes the display the main one and un-mirrors the displays.
    virtual QCoro::Task<> enforceMain(std::uint32_t displayId) = 0;
    // Puts back the saved output mode (verified); nothing without a saved mode.
    virtual QCoro::Task<> restoreDisplayMode() = 0;
    // The output vanished: its saved mode is dropped instead of restored.
    virtual void forgetSavedMode() = 0;
    // The current mode of a display; none when it cannot be read.
    virtual std::optional<platform::DisplayMode> currentMode(std::uint32_t displayId) = 0;
    // Desktop rectangle of a display; none when it is not online.
    virtual std::optional<platform::DisplayRect> bounds(std::uint32_t displayId) = 0;

    // The working screen's size for a glasses panel of that many pixels.
    virtual Size workingScreenSize(std::int64_t panelWidth, std::int64_t panelHeight) = 0;
    // Makes (or keeps) the working screen; its id, none when it could not be made.
    virtual QCoro::Task<std::optional<std::uint32_t>> ensureWorkingScreen(Size size) = 0;
    // Why the last ensureWorkingScreen() made none; empty when it is not known.
    virtual std::string workingScreenError() const { return {}; }
    virtual std::optional<std::uint32_t> workingScreen() const = 0;
    // Takes the working screen away; false when there was none.
    virtual bool removeWorkingScreen() = 0;

    virtual void engageFence(const platform::DisplayRect& bounds) = 0;
    virtual void disengageFence() = 0;

    // Herding onto `target`, never moving `excluded`; resets the herd's per-session state.
    virtual void setHerdTarget(const platform::DisplayRect& target,
                               std::set<std::int64_t> excluded) = 0;
    virtual void clearHerdTarget() = 0;
    // Whether the desktop lets us move other programs' windows; `prompt` asks the user once.
    virtual bool herdTrusted(bool prompt) = 0;
    virtual void sweep(std::string_view reason) = 0;
};

}  // namespace ovistra
