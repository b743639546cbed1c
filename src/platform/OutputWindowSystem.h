#pragma once

#include <cstdint>
#include <string>

namespace ovistra::platform {

// What the toolkit cannot say about our own windows to the window system. Main thread only.
class OutputWindowSystem {
public:
    virtual ~OutputWindowSystem() = default;

    // Dresses a created, not yet mapped native window (an X11 window id) as the output window:
    // the window system paints it black by itself (before the first picture and wherever it is
    // exposed) and shows it on every virtual desktop. False with a reason when the window system
    // refused; the window then works without these.
    virtual bool prepareOutputWindow(std::uint64_t window, std::string* error) = 0;
};

}  // namespace ovistra::platform
