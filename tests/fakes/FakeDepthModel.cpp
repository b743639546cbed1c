/*
 * Computes a predictable depth map from pixels instead of running a real model. The plane-based
 * calls turn their normalized input back into a BGRA picture in runOn() and pass it to predict(),
 * so both routes give comparable output. runOn() also marks the planes as consumed, which lets a
 * test detect a prediction made without fresh input.
 */
#include "fakes/FakeDepthModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovistra::fakes {

namespace {
// Left in the planes by each prediction: a preparation overwrites it.
constexpr float kConsumed = std::numeric_limits<float>::quiet_NaN();
}  // namespace

FakeDepthModel::FakeDepthModel(int width, int height, bool takePlanes)
    : width_(width), height_(height) {
    if (takePlanes) {
        // Left empty otherwise, which makes both plane-based calls return false.
        planes_.assign(static_cast<std::size_t>(width) * height * 3, kConsumed);
    }
}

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
        // Copied so that the hook runs without the mutex and may call the setters; what it sets
        // applies from the next prediction.
        output = output_;
        hook = hook_;
    }
    // Failed predictions count too.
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
            // By default the mean of the three colour bytes, alpha ignored: 10, 20 and 60 give 30.
            out[static_cast<std::size_t>(y) * width_ + x] =
                output ? output(x, y, px) : (px[0] + px[1] + px[2]) / 3.0f;
        }
    }
    return true;
}

bool FakeDepthModel::predictFromPlanes(std::span<float> out) {
    return runOn(planes_, out);
}

bool FakeDepthModel::predictOnPlanes(std::span<float> planes, std::span<float> out) {
    if (planes_.empty() || planes.size() != planes_.size()) {
        return false;
    }
    return runOn(planes, out);
}

bool FakeDepthModel::runOn(std::span<float> in, std::span<float> out) {
    if (in.empty()) {
        return false;
    }
    // Must be read before the marker is written below; only the first value is examined.
    inputFresh_ = !std::isnan(in[0]);
    // back into a BGRA picture, then the same output as predict()
    const std::size_t plane = static_cast<std::size_t>(width_) * height_;
    std::vector<std::uint8_t> bgra(plane * 4, 255);
    for (std::size_t i = 0; i < plane; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Undoes the normalization: with mean 0.5 and std 0.25, an input of 1 becomes 0.75 *
            // 255 = 191.25, stored as 191.
            const float v = (in[plane * static_cast<std::size_t>(c) + i] * normalization_.std[c] +
                             normalization_.mean[c]) *
                            255.0f;
            // R, G, B planes into B, G, R bytes; a consumed value reads as black
            bgra[i * 4 + static_cast<std::size_t>(2 - c)] =
                std::isfinite(v) ? static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L))
                                 : 0;
        }
    }
    // Written before predict(), so a failing prediction consumes the planes as well.
    in[0] = kConsumed;
    return predict({bgra.data(), width_, height_, width_ * 4}, out);
}

}  // namespace ovistra::fakes
