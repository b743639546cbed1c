#include "fakes/FakeDepthModel.h"

namespace ovistra::fakes {

void FakeDepthModel::setOutput(OutputFn fn) {
    std::lock_guard lock(mutex_);
    output_ = std::move(fn);
}

void FakeDepthModel::setHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

bool FakeDepthModel::predict(const platform::BgraView& input, std::span<float> out) {
    OutputFn output;
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        output = output_;
        hook = hook_;
    }
    ++predictions_;
    if (hook) {
        hook();
    }
    if (failing_ || input.width != width_ || input.height != height_ ||
        out.size() < static_cast<std::size_t>(width_) * height_) {
        return false;
    }
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* row = input.data + static_cast<std::size_t>(y) * input.bytesPerRow;
        for (int x = 0; x < width_; ++x) {
            const std::uint8_t* px = row + x * 4;
            out[static_cast<std::size_t>(y) * width_ + x] =
                output ? output(x, y, px) : (px[0] + px[1] + px[2]) / 3.0f;
        }
    }
    return true;
}

}  // namespace ovistra::fakes
