#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ovistra {

// One BGRA image in CPU memory (8 bits a channel, rows of `bytesPerRow` bytes). Captured frames
// travel as `PixelBufferRef`: shared, and read-only once handed on, so the capture queue, the
// depth thread and the render thread can hold the same frame without copies.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<std::uint8_t> bytes;

    PixelBuffer() = default;
    PixelBuffer(int w, int h) : width(w), height(h), bytesPerRow(w * 4), bytes(static_cast<std::size_t>(w) * h * 4) {}

    std::uint8_t* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * bytesPerRow; }
    const std::uint8_t* row(int y) const { return bytes.data() + static_cast<std::size_t>(y) * bytesPerRow; }
};

using PixelBufferRef = std::shared_ptr<const PixelBuffer>;

// A pool of equally sized buffers: a buffer whose last reference is dropped goes back to the
// pool instead of being freed, so a steady stream of frames allocates nothing. A pool may be
// dropped while its buffers are still in use; they are then simply freed.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> create(int width, int height, int maxBuffers);

    int width() const { return width_; }
    int height() const { return height_; }

    // A writable buffer, or null when `maxBuffers` are all in use (the caller drops the frame:
    // a slow consumer never makes the producer wait or the memory grow).
    std::shared_ptr<PixelBuffer> acquire();

    int buffersInUse() const;

private:
    PixelBufferPool(int width, int height, int maxBuffers) : width_(width), height_(height), max_(maxBuffers) {}
    void recycle(PixelBuffer* buffer);

    int width_;
    int height_;
    int max_;
    mutable std::mutex mutex_;  // guards free_ and outstanding_
    std::vector<std::unique_ptr<PixelBuffer>> free_;
    int outstanding_ = 0;
};

}  // namespace ovistra
