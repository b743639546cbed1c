/*
 * Allocates image memory and recycles it: acquire() lends a buffer whose deleter hands it back to
 * recycle(), and the mutex guards the free list and the count of lent buffers.
 */
#include "engine/PixelBuffer.h"

namespace ovistra {

PixelBuffer::PixelBuffer(int w, int h) : PixelBuffer(w, h, nullptr) {}

PixelBuffer::PixelBuffer(int w, int h, std::unique_ptr<platform::FrameMemory> memory)
    : width(w), height(h), bytesPerRow(w * 4), memory_(std::move(memory)) {
    // Memory larger than needed is kept. A 1920 × 1080 image needs 7680 × 1080 = 8,294,400 bytes.
    if (!memory_ || memory_->size() < byteCount()) {
        memory_ = platform::makeHeapFrameMemory(byteCount());
    }
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height, int maxBuffers,
                                                         Allocator allocate) {
    return std::shared_ptr<PixelBufferPool>(
        new PixelBufferPool(width, height, maxBuffers, std::move(allocate)));
}

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(mutex_);
        if (outstanding_ >= max_) {
            return nullptr;
        }
        // The slot is taken under the lock, but allocation happens after it, so a slow allocator
        // blocks no other thread and the limit still holds.
        ++outstanding_;
        if (!free_.empty()) {
            // A reused buffer keeps its old pixels; the caller must overwrite them all.
            buffer = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (!buffer) {
        std::unique_ptr<platform::FrameMemory> memory;
        if (allocate_) {
            memory = allocate_(static_cast<std::size_t>(width_) * height_ * 4);
        }
        buffer = std::make_unique<PixelBuffer>(width_, height_, std::move(memory));
    }
    // A weak reference, so lent buffers do not keep the pool alive.
    std::weak_ptr<PixelBufferPool> pool = weak_from_this();
    return std::shared_ptr<PixelBuffer>(buffer.release(), [pool](PixelBuffer* b) {
        if (auto p = pool.lock()) {
            p->recycle(b);
        } else {
            delete b;
        }
    });
}

void PixelBufferPool::recycle(PixelBuffer* buffer) {
    std::lock_guard lock(mutex_);
    --outstanding_;
    free_.emplace_back(buffer);
}

int PixelBufferPool::buffersInUse() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
}

}  // namespace ovistra
