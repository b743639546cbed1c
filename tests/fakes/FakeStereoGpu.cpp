/*
 * Writes down each upload, depth pass and draw instead of rendering, so a test can read back what
 * was asked. Draws to a buffer also queue their target and callback in a pending list under a
 * mutex. Completing that list fills the targets and runs the callbacks, while cancelling empties
 * it and runs none. A failure switch makes its call return before anything is recorded.
 */
#include "fakes/FakeStereoGpu.h"

#include <cstring>

namespace ovistra::fakes {

bool FakeStereoGpu::uploadColor(int slot, const platform::BgraView& frame, bool mipmaps) {
    uploads.push_back(
        {slot, frame.width, frame.height, mipmaps, frame.data ? frame.data[0] : std::uint8_t{0}});
    return true;
}

bool FakeStereoGpu::ensureIntermediates(platform::GpuSize depth, platform::GpuSize refined,
                                        bool& lowGroupRemade) {
    lowGroupRemade = false;
    if (failIntermediates) {
        return false;
    }
    // Only a change of the depth size counts as a remake; a new refined size alone is stored
    // without setting the flag.
    if (depthSize_ != depth) {
        depthSize_ = depth;
        lowGroupRemade = true;
        ++intermediatesMade;
    }
    refinedSize_ = refined;
    return true;
}

void FakeStereoGpu::dropIntermediates() {
    depthSize_ = {};
    refinedSize_ = {};
    ++intermediatesDropped;
}

bool FakeStereoGpu::prepareDepth(const platform::FloatPlaneView& depth, bool dilate) {
    prepares.push_back({depth.width, depth.height, dilate, depth.data ? depth.data[0] : 0.0f});
    return true;
}

bool FakeStereoGpu::refineDepth(int colorSlot, bool fromSmoothed, float shiftX, float shiftY) {
    refines.push_back({colorSlot, fromSmoothed, shiftX, shiftY});
    return true;
}

bool FakeStereoGpu::drawToSurface(platform::GlSurface& surface, const platform::PictureDraw& draw) {
    if (failDraw) {
        return false;
    }
    pictures.push_back({surface.serial(), surface.drawableSize(), draw});
    return true;
}

bool FakeStereoGpu::drawToBuffer(const platform::BgraTarget& target,
                                 const platform::PictureDraw& draw, ReadbackDone done) {
    if (failDraw) {
        return false;
    }
    pictures.push_back({0, {target.width, target.height}, draw});
    std::lock_guard lock(mutex_);
    pending_.emplace_back(target, std::move(done));
    return true;
}

void FakeStereoGpu::completeReadbacks() {
    std::vector<std::pair<platform::BgraTarget, ReadbackDone>> ready;
    {
        // Taking the list out under the lock lets a callback queue another draw without
        // deadlocking; that draw waits for the next completion.
        std::lock_guard lock(mutex_);
        ready.swap(pending_);
    }
    for (auto& [target, done] : ready) {
        for (int y = 0; y < target.height; ++y) {
            // Rows start bytesPerRow apart but only width * 4 bytes are filled: with width 2 and a
            // stride of 16, bytes 8 to 15 of each row keep their value.
            std::memset(target.data + static_cast<std::size_t>(target.bytesPerRow) * y, 0x7F,
                        static_cast<std::size_t>(target.width) * 4);
        }
        done();
    }
}

void FakeStereoGpu::pollReadbacks(bool wait) {
    if (wait) {
        completeReadbacks();
    }
}

void FakeStereoGpu::cancelReadbacks() {
    // Declared before the lock, so the dropped callbacks are destroyed after the mutex is
    // released.
    std::vector<std::pair<platform::BgraTarget, ReadbackDone>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(pending_);
}

std::size_t FakeStereoGpu::readbacksInFlight() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::unique_ptr<platform::GlSurface> FakeStereoGpu::createWindowSurface(std::uint64_t) {
    if (failSurface) {
        return nullptr;
    }
    return std::make_unique<Surface>(platform::GpuSize{1920, 1080});
}

}  // namespace ovistra::fakes
