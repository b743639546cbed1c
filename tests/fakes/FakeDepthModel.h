#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DepthModel.h"

namespace ovistra::fakes {

// A deterministic depth model: by default each output value is the mean of the input pixel's
// B, G and R bytes (so a test controls the "depth" through the frame it feeds). A test may
// replace the output function, make predictions fail, or run a hook inside predict (to advance
// a FakeClock and so give the inference a duration).
//
// With `takePlanes` it takes its input as a network does, through inputPlanes() and
// predictFromPlanes() (predict() still works); the bytes the output function sees are then the
// planes' values turned back into rounded bytes. Whether the planes were written since the
// previous prediction can be read from the hook (inputFresh()), to give a run that follows a
// new input a different cost than one on the input it already ran on.
class FakeDepthModel final : public platform::DepthModel {
public:
    using OutputFn = std::function<float(int x, int y, const std::uint8_t* bgra)>;

    FakeDepthModel(int width, int height, bool takePlanes = false);

    int inputWidth() const override { return width_; }
    int inputHeight() const override { return height_; }
    const platform::InputNormalization& normalization() const override { return normalization_; }
    bool predict(const platform::BgraView& input, std::span<float> out) override;
    std::span<float> inputPlanes() override { return planes_; }
    bool predictFromPlanes(std::span<float> out) override;
    // Runs on the caller's planes as on its own (and marks them consumed the same way).
    bool predictOnPlanes(std::span<float> planes, std::span<float> out) override;
    std::vector<std::string> deviceNotes() const override { return deviceNotes_; }
    std::string deviceName() const override { return deviceName_; }

    void setOutput(OutputFn fn);
    void setFailing(bool failing) { failing_ = failing; }
    void setHook(std::function<void()> hook);
    int predictions() const { return predictions_; }
    // Inside a prediction of the planes: whether they were written since the one before.
    bool inputFresh() const { return inputFresh_; }
    // Set before the model is handed over.
    void setDeviceNotes(std::vector<std::string> notes) { deviceNotes_ = std::move(notes); }
    void setDeviceName(std::string name) { deviceName_ = std::move(name); }

private:
    int width_;
    int height_;
    platform::InputNormalization normalization_;
    std::mutex mutex_;  // guards output_ and hook_
    OutputFn output_;
    std::function<void()> hook_;
    std::atomic<bool> failing_{false};
    std::atomic<int> predictions_{0};
    bool runOn(std::span<float> planes, std::span<float> out);

    std::vector<float> planes_;  // 3 × width × height when it takes planes, else empty
    std::atomic<bool> inputFresh_{false};
    std::vector<std::string> deviceNotes_;
    std::string deviceName_ = "CPU";
};

}  // namespace ovistra::fakes
