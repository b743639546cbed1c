#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ovistra::platform {

// A block of memory one frame's pixels live in. Most are plain heap memory; a capture source
// can hand out blocks the window system writes its grabs into directly, so a captured frame
// needs no copy. Owned by one frame at a time; may be freed on any thread, also after the
// source that made it is gone.
class FrameMemory {
public:
    virtual ~FrameMemory() = default;
    virtual std::uint8_t* data() = 0;
    virtual const std::uint8_t* data() const = 0;
    virtual std::size_t size() const = 0;
};

// Zero-filled heap memory.
std::unique_ptr<FrameMemory> makeHeapFrameMemory(std::size_t bytes);

}  // namespace ovistra::platform
