#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "platform/DepthModel.h"

namespace ovistra::platform::opencv {

// A depth network run by OpenCV DNN from an FP32 ONNX file. Input: one 1×3×H×W float tensor of
// normalised RGB; output: the first graph output, any tensor whose last two dimensions are H and
// W (its first H×W plane is read).
class OpenCvDepthModel final : public DepthModel {
public:
    // Throws DepthError: modelNotFound when the file is missing; badModelIO when it is not a
    // readable ONNX model, its input is not a fixed 1×3×H×W FP32 tensor, its normalisation
    // metadata is malformed or its output has no H×W plane; bufferCreation when the input blob
    // cannot be allocated.
    static std::unique_ptr<OpenCvDepthModel> load(const std::filesystem::path& path);

    int inputWidth() const override { return width_; }
    int inputHeight() const override { return height_; }
    const InputNormalization& normalization() const override { return normalization_; }
    bool predict(const BgraView& input, std::span<float> out) override;
    // The input blob itself: what is written there is what the next predictFromPlanes() runs on.
    std::span<float> inputPlanes() override;
    bool predictFromPlanes(std::span<float> out) override;

    // The bare network call the bench compares the depth path against: forward() on the blob
    // as it stands.
    cv::Mat forwardBlob();

private:
    OpenCvDepthModel() = default;
    void fillBlob(const BgraView& input);
    bool extract(const cv::Mat& output, std::span<float> out) const;

    cv::dnn::Net net_;
    std::string inputName_;
    std::string outputName_;
    int width_ = 0;
    int height_ = 0;
    InputNormalization normalization_;
    cv::Mat blob_;  // 1×3×H×W, allocated once
};

}  // namespace ovistra::platform::opencv
