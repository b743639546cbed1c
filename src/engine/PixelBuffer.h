#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/FrameMemory.h"

namespace ovistra {

// One BGRA image in CPU memory (8 bits a channel, rows of `bytesPerRow` bytes). Captured frames
// travel as `PixelBufferRef`: shared, and read-only once handed on, so the capture queue, the
// depth thread and the render thread can hold the same frame without copies. Captured frames
// are opaque pictures whose fourth byte carries no meaning (a full-size grab lands as the
// window system stores it, and a 24-bit screen leaves that byte undefined): readers use B, G
// and R only.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;

    PixelBuffer() = default;
    // Zero-filled heap memory.
    PixelBuffer(int w, int h);
    // The pixels live in `memory` (heap memory instead when it is null or too small).
    PixelBuffer(int w, int h, std::unique_ptr<platform::FrameMemory> memory);

    std::span<std::uint8_t> bytes() {
        return memory_ ? std::span<std::uint8_t>(memory_->data(), byteCount())
                       : std::span<std::uint8_t>();
    }
    std::span<const std::uint8_t> bytes() const {
        return memory_ ? std::span<const std::uint8_t>(memory_->data(), byteCount())
                       : std::span<const std::uint8_t>();
    }
    std::uint8_t* row(int y) { return bytes().data() + static_cast<std::size_t>(y) * bytesPerRow; }
    const std::uint8_t* row(int y) const {
        return bytes().data() + static_cast<std::size_t>(y) * bytesPerRow;
    }

    // The memory the pixels live in, for a capture source to grab into directly.
    platform::FrameMemory* memory() { return memory_.get(); }

private:
    std::size_t byteCount() const { return static_cast<std::size_t>(bytesPerRow) * height; }

    std::unique_ptr<platform::FrameMemory> memory_;
};

using PixelBufferRef = std::shared_ptr<const PixelBuffer>;

// A pool of equally sized buffers: a buffer whose last reference is dropped goes back to the
// pool instead of being freed, so a steady stream of frames allocates nothing. A pool may be
// dropped while its buffers are still in use; they are then simply freed.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    // Makes the memory of a new buffer (`bytes` long); null for plain heap memory.
    using Allocator = std::function<std::unique_ptr<platform::FrameMemory>(std::size_t bytes)>;

    // `allocate` runs on the thread that calls acquire(), while it makes a new buffer.
    static std::shared_ptr<PixelBufferPool> create(int width, int height, int maxBuffers,
                                                   Allocator allocate = {});

    int width() const { return width_; }
    int height() const { return height_; }

    // A writable buffer, or null when `maxBuffers` are all in use (the caller drops the frame:
    // a slow consumer never makes the producer wait or the memory grow).
    std::shared_ptr<PixelBuffer> acquire();

    int buffersInUse() const;

private:
    PixelBufferPool(int width, int height, int maxBuffers, Allocator allocate)
        : width_(width), height_(height), max_(maxBuffers), allocate_(std::move(allocate)) {}
    void recycle(PixelBuffer* buffer);

    int width_;
    int height_;
    int max_;
    Allocator allocate_;
    mutable std::mutex mutex_;  // guards free_ and outstanding_
    std::vector<std::unique_ptr<PixelBuffer>> free_;
    int outstanding_ = 0;
};

}  // namespace ovistra
