#pragma once

#include <cstdint>
#include <optional>

#include "platform/DisplayGamma.h"

namespace ovistra {

// Darkens the source display while a session converts it. On X11 a grab cannot leave a window
// out, so a black window over the source would black out the capture itself: the display goes
// dark through its gamma ramps alone, and no window is mapped. Main thread only.
class BlankoutWindow {
public:
    explicit BlankoutWindow(platform::DisplayGamma& gamma);
    ~BlankoutWindow();  // restores the gamma (quit and teardown paths)

    BlankoutWindow(const BlankoutWindow&) = delete;
    BlankoutWindow& operator=(const BlankoutWindow&) = delete;

    // Replaces any earlier blank-out. A refused gamma change writes one log line; the session
    // then runs with the source lit. A scan-out that also shows `outputDisplayID` stays lit (and
    // is logged): darkening it would black out the 3D picture too.
    void show(std::uint32_t displayID, std::optional<std::uint32_t> outputDisplayID = std::nullopt);
    // Restores the gamma this object blackened; safe when nothing is shown.
    void close();

    bool isShown() const { return shownDisplay_.has_value(); }
    bool gammaBlacked() const { return gammaBlacked_; }

private:
    platform::DisplayGamma& gamma_;
    std::optional<std::uint32_t> shownDisplay_;
    bool gammaBlacked_ = false;
};

}  // namespace ovistra
