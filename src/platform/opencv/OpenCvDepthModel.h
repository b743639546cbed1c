#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "platform/DepthModel.h"

namespace ovistra::platform::opencv {

// A depth network run by OpenCV DNN from an FP32 ONNX file. Input: one 1×3×H×W float tensor of
// normalised RGB; output: the first graph output, any tensor whose last two dimensions are H and
// W (its first H×W plane is read).
//
// It runs on OpenCV's OpenCL device when there is one that OpenCV DNN accepts (a GPU; any
// device with OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES=1), in half precision where the device has it
// and the output of a trial inference stays finite, else on the CPU. A device whose trial
// inference fails or gives a non-finite output is dropped for the next one; `deviceNotes()`
// says why, for the log. A network whose output is not finite on the CPU either is refused.
class OpenCvDepthModel final : public DepthModel {
public:
    enum class Devices { any, cpuOnly };

    // Throws DepthError: modelNotFound when the file is missing; damagedModel, naming the
    // damage, when it is not a readable ONNX model; badModelIO when its input is not a fixed
    // 1×3×H×W FP32 tensor, its normalisation metadata is malformed or its output has no H×W
    // plane; inputTooLarge when an input side is above DepthError::maxInputSide; modelRefused,
    // with OpenCV's reason (the node and operator it refused), when OpenCV cannot import or run
    // the network on the CPU; nonFiniteOutput when the CPU's trial output holds NaN or ±Inf;
    // bufferCreation when the input blob cannot be allocated.
    static std::unique_ptr<OpenCvDepthModel> load(const std::filesystem::path& path,
                                                  Devices devices = Devices::any);

    // Loads OpenCV's OpenCL runtime, the driver behind it and its default device, as a model's
    // load would. Their first load changes the process environment (pocl sets
    // HWLOC_PLUGINS_PATH as it starts), and a change of the environment beside another thread's
    // getenv is undefined (it crashed libproxy's proxy lookup at launch): main calls this before
    // it starts any thread, and a model's load finds it done. The signal handlers the driver's
    // compiler puts in as it loads (LLVM's) are taken off again: afterwards every signal's
    // disposition is what it was before the call. A model's load puts the quit and crash
    // handlers back too (QuitSignals, CrashSignals), for a compiler that comes with a device.
    // Never throws; a runtime that fails to load leaves the CPU, as it would at the model's load.
    static void loadComputeRuntime();

    // "N of M values are NaN or infinite", or empty when every value is finite.
    static std::string nonFiniteCount(std::span<const float> values);

    std::string deviceName() const override { return deviceName_; }
    std::vector<std::string> deviceNotes() const override { return deviceNotes_; }

    int inputWidth() const override { return width_; }
    int inputHeight() const override { return height_; }
    const InputNormalization& normalization() const override { return normalization_; }
    bool predict(const BgraView& input, std::span<float> out) override;
    // The input blob itself: what is written there is what the next predictFromPlanes() runs on.
    std::span<float> inputPlanes() override;
    bool predictFromPlanes(std::span<float> out) override;
    // The caller's planes go straight into the network's input (setInput copies them there, as
    // it copies the blob): no copy into the blob first.
    bool predictOnPlanes(std::span<float> planes, std::span<float> out) override;

    // The bare network call the bench compares the depth path against: forward() on the blob
    // as it stands.
    cv::Mat forwardBlob();

private:
    OpenCvDepthModel() = default;
    void fillBlob(const BgraView& input);
    bool extract(const cv::Mat& output, std::span<float> out) const;
    void chooseDevice(Devices devices);

    cv::dnn::Net net_;
    std::string inputName_;
    std::string outputName_;
    int width_ = 0;
    int height_ = 0;
    InputNormalization normalization_;
    cv::Mat blob_;  // 1×3×H×W, allocated once
    std::string deviceName_ = "CPU";
    std::vector<std::string> deviceNotes_;
};

// The loader the application hands to the engine: any device, as load() picks it.
std::unique_ptr<DepthModel> loadOpenCvDepthModel(const std::filesystem::path& path);

}  // namespace ovistra::platform::opencv
