#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FrameMemory.h"

namespace ovistra::platform {

// One display that can be captured: a monitor of the window system, in framebuffer pixels.
struct CaptureDisplay {
    std::uint32_t id = 0;
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The pointer as it is drawn over the display: premultiplied ARGB pixels (0xAARRGGBB, the
// window system's cursor format), placed with its top-left corner at (x, y) relative to the
// grabbed rectangle. `serial` changes whenever the image does.
struct CaptureCursor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::uint32_t serial = 0;
    std::vector<std::uint32_t> argb;
};

// What one grab of a source produced. Pixels written into the grab's target belong to the
// target's owner; others stay valid until the next grab or until the source is destroyed, and
// the caller copies what it keeps.
struct GrabResult {
    enum class Kind {
        frame,      // new pixels (`data` is set)
        unchanged,  // neither the picture nor the pointer changed since the previous frame
        skipped,    // nothing could be read this time (a transient failure); try again later
        lost,       // the display or the connection is gone; `error` says why, the source is dead
    };
    Kind kind = Kind::skipped;
    const std::uint8_t* data = nullptr;  // BGRA, `bytesPerRow` apart
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    bool intoTarget = false;  // the pixels were written into the target memory (no copy needed)
    std::optional<CaptureCursor> cursor;  // absent when the pointer is outside the rectangle
    std::string error;
};

// Memory a grab may write its pixels into directly, as an image of `width` × `height` with rows
// of `width * 4` bytes. Used only when the grabbed rectangle has exactly that size and the
// memory is the source's own (from allocateFrameMemory()); otherwise the pixels land in the
// source's own buffer, as without a target.
struct GrabTarget {
    FrameMemory* memory = nullptr;
    int width = 0;
    int height = 0;
};

// A grabber of one display's rectangle. Used by one thread at a time (the capture thread).
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    // Frame memory that grabs can fill directly (`bytes` long), or null when this source has
    // none to offer (frames then use heap memory and get a copy). Call on the grabbing thread;
    // the memory may outlive the source.
    virtual std::unique_ptr<FrameMemory> allocateFrameMemory(std::size_t bytes) = 0;

    virtual GrabResult grab(const GrabTarget& target) = 0;
};

// The screen-capture facility: the displays that can be captured and a grabber per display.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // The current displays; an error text when the window system cannot be asked.
    virtual std::vector<CaptureDisplay> displays(std::string* error) = 0;

    // A grabber for the display with this id, null with an error text when it cannot be made
    // (the display went away in between, no shared memory, ...).
    virtual std::unique_ptr<CaptureSource> openSource(std::uint32_t displayID,
                                                      std::string* error) = 0;
};

}  // namespace ovistra::platform
