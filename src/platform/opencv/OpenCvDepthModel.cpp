#include "platform/opencv/OpenCvDepthModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>
#include <system_error>

#include "platform/DepthError.h"
#include "platform/OnnxModelInfo.h"

namespace ovistra::platform::opencv {

namespace {

// "0.5,0.5,0.5" → three finite floats; anything else is refused.
bool parseTriple(const std::string& text, std::array<float, 3>& out) {
    std::istringstream in(text);
    std::array<float, 3> values{};
    for (int i = 0; i < 3; ++i) {
        if (!(in >> values[i]) || !std::isfinite(values[i])) {
            return false;
        }
        if (i < 2) {
            char comma = 0;
            if (!(in >> comma) || comma != ',') {
                return false;
            }
        }
    }
    in >> std::ws;
    if (!in.eof()) {
        return false;
    }
    out = values;
    return true;
}

}  // namespace

std::unique_ptr<OpenCvDepthModel> OpenCvDepthModel::load(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw DepthError(DepthError::Kind::modelNotFound, path.string());
    }

    OnnxModelInfo info;
    try {
        info = OnnxModelInfo::readFile(path);
    } catch (const std::exception& e) {
        throw DepthError(DepthError::Kind::badModelIO,
                         path.filename().string() + " is not a readable ONNX model: " + e.what());
    }
    if (info.inputElemType == OnnxModelInfo::kFloat16) {
        throw DepthError(DepthError::Kind::badModelIO,
                         "FP16 input: OpenCV 4.6 loads FP32 ONNX models only");
    }
    const auto& shape = info.inputShape;
    if (info.inputElemType != OnnxModelInfo::kFloat || shape.size() != 4 || shape[1] != 3 ||
        shape[2] <= 0 || shape[3] <= 0 || shape[0] > 1 || shape[2] > 8192 || shape[3] > 8192) {
        throw DepthError(DepthError::Kind::badModelIO,
                         "input '" + info.inputName + "' is not a fixed 1x3xHxW float tensor");
    }

    std::unique_ptr<OpenCvDepthModel> model(new OpenCvDepthModel());
    model->inputName_ = info.inputName;
    model->outputName_ = info.outputName;
    model->height_ = static_cast<int>(shape[2]);
    model->width_ = static_cast<int>(shape[3]);
    if (auto it = info.metadata.find("mean"); it != info.metadata.end() &&
                                              !parseTriple(it->second, model->normalization_.mean)) {
        throw DepthError(DepthError::Kind::badModelIO, "malformed 'mean' metadata: " + it->second);
    }
    if (auto it = info.metadata.find("std"); it != info.metadata.end()) {
        std::array<float, 3> s{};
        if (!parseTriple(it->second, s) || std::any_of(s.begin(), s.end(), [](float v) { return v <= 0; })) {
            throw DepthError(DepthError::Kind::badModelIO, "malformed 'std' metadata: " + it->second);
        }
        model->normalization_.std = s;
    }

    try {
        const int dims[4] = {1, 3, model->height_, model->width_};
        model->blob_.create(4, dims, CV_32F);
        model->blob_.setTo(0);
    } catch (const std::bad_alloc&) {
        throw DepthError(DepthError::Kind::bufferCreation, "input blob");
    } catch (const cv::Exception& e) {
        throw DepthError(DepthError::Kind::bufferCreation, e.what());
    }

    try {
        model->net_ = cv::dnn::readNetFromONNX(path.string());
        model->net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        model->net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    } catch (const cv::Exception& e) {
        throw DepthError(DepthError::Kind::badModelIO, std::string("OpenCV cannot load it: ") + e.err);
    }
    if (model->net_.empty()) {
        throw DepthError(DepthError::Kind::badModelIO, "OpenCV loaded an empty network");
    }

    // The output layout is only known once the network has run: one trial on a zero input.
    cv::Mat trial;
    try {
        trial = model->forwardBlob();
    } catch (const cv::Exception& e) {
        throw DepthError(DepthError::Kind::badModelIO, std::string("trial inference failed: ") + e.err);
    }
    std::vector<float> scratch(static_cast<std::size_t>(model->width_) * model->height_);
    if (!model->extract(trial, scratch)) {
        std::ostringstream shapeText;
        for (int i = 0; i < trial.dims; ++i) {
            shapeText << (i ? "x" : "") << trial.size[i];
        }
        throw DepthError(DepthError::Kind::badModelIO,
                         "output '" + model->outputName_ + "' of shape " + shapeText.str() + " has no " +
                             std::to_string(model->height_) + "x" + std::to_string(model->width_) +
                             " float plane");
    }
    return model;
}

cv::Mat OpenCvDepthModel::forwardBlob() {
    net_.setInput(blob_, inputName_);
    return net_.forward(outputName_);
}

void OpenCvDepthModel::fillBlob(const BgraView& input) {
    const std::size_t plane = static_cast<std::size_t>(width_) * height_;
    float* r = blob_.ptr<float>();
    float* g = r + plane;
    float* b = g + plane;
    // value / 255 − mean) / std folded into one multiply-add per channel
    const auto& n = normalization_;
    const float sr = 1.0f / (255.0f * n.std[0]), or_ = -n.mean[0] / n.std[0];
    const float sg = 1.0f / (255.0f * n.std[1]), og = -n.mean[1] / n.std[1];
    const float sb = 1.0f / (255.0f * n.std[2]), ob = -n.mean[2] / n.std[2];
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* px = input.data + static_cast<std::size_t>(y) * input.bytesPerRow;
        const std::size_t row = static_cast<std::size_t>(y) * width_;
        for (int x = 0; x < width_; ++x, px += 4) {
            b[row + x] = px[0] * sb + ob;
            g[row + x] = px[1] * sg + og;
            r[row + x] = px[2] * sr + or_;
        }
    }
}

bool OpenCvDepthModel::extract(const cv::Mat& output, std::span<float> out) const {
    const std::size_t plane = static_cast<std::size_t>(width_) * height_;
    if (output.dims < 2 || out.size() < plane || !output.isContinuous() ||
        output.size[output.dims - 2] != height_ || output.size[output.dims - 1] != width_) {
        return false;
    }
    if (output.depth() == CV_32F) {
        std::memcpy(out.data(), output.ptr<float>(), plane * sizeof(float));
        return true;
    }
    if (output.depth() == CV_16F) {
        cv::Mat half(height_, width_, CV_16F, const_cast<uchar*>(output.ptr()));
        cv::Mat full(height_, width_, CV_32F, out.data());
        half.convertTo(full, CV_32F);
        return true;
    }
    return false;
}

bool OpenCvDepthModel::predict(const BgraView& input, std::span<float> out) {
    if (!input.data || input.width != width_ || input.height != height_ || input.bytesPerRow < width_ * 4) {
        return false;
    }
    fillBlob(input);
    return predictFromPlanes(out);
}

std::span<float> OpenCvDepthModel::inputPlanes() {
    return {blob_.ptr<float>(), static_cast<std::size_t>(width_) * height_ * 3};
}

bool OpenCvDepthModel::predictFromPlanes(std::span<float> out) {
    try {
        return extract(forwardBlob(), out);
    } catch (const cv::Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace ovistra::platform::opencv
