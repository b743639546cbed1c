#pragma once

#include <cstdint>
#include <optional>

#include "displays/DisplayInfo.h"

namespace ovistra {

class StereoRenderer;

// What a session needs of the full-screen output window on the output display: open it, know
// the size the picture is drawn at, close it. GUI thread only.
class OutputPresenter {
public:
    struct DrawableSize {
        int width = 0;
        int height = 0;
        bool operator==(const DrawableSize&) const = default;
    };

    virtual ~OutputPresenter() = default;

    // Opens (or moves) the window full-screen on `output`; false when the display has no screen.
    virtual bool show(const DisplayInfo& output, StereoRenderer& renderer) = 0;
    virtual void close() = 0;
    // The pixel size of the picture surface; none while no surface exists.
    virtual std::optional<DrawableSize> drawableSize() const = 0;
    // The window system's number of the window (0 when none), left out of the capture.
    virtual std::int64_t windowNumber() const = 0;
    // The output display's refresh rate in Hz (0 when unknown), for the render loop.
    virtual double refreshHz() const = 0;
    virtual bool isShown() const = 0;
};

}  // namespace ovistra
