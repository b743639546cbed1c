#include "platform/opencv/OpenCvDepthModel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <opencv2/core/ocl.hpp>

#include "platform/CrashSignals.h"
#include "platform/DepthError.h"
#include "platform/OnnxModelInfo.h"
#include "platform/QuitSignals.h"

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

// "Node [Op@domain]:(onnx_node!name)" → {Op, name}; std::regex is avoided here because
// libstdc++'s NFA trips GCC 12's maybe-uninitialized analysis under the sanitizers.
std::optional<std::pair<std::string, std::string>> importerNode(const std::string& text) {
    for (auto at = text.find("Node ["); at != std::string::npos; at = text.find("Node [", at + 1)) {
        const auto opAt = at + 6;
        const auto close = text.find(']', opAt);
        if (close == std::string::npos) {
            return std::nullopt;
        }
        const auto atSign = text.find('@', opAt);
        if (atSign == std::string::npos || atSign >= close || atSign == opAt) {
            continue;
        }
        if (text.compare(close, 3, "]:(") != 0) {
            continue;
        }
        auto nameAt = close + 3;
        constexpr std::string_view kOnnxNode = "onnx_node!";
        if (text.compare(nameAt, kOnnxNode.size(), kOnnxNode) == 0) {
            nameAt += kOnnxNode.size();
        }
        const auto nameEnd = text.find(')', nameAt);
        if (nameEnd == std::string::npos) {
            continue;
        }
        return std::make_pair(text.substr(opAt, atSign - opAt),
                              text.substr(nameAt, nameEnd - nameAt));
    }
    return std::nullopt;
}

// OpenCV's importer wraps the reason for a refused node as "Node [Op@domain]:(onnx_node!name)
// parse error: OpenCV(4.6.0) file:line: error: (-2:Unspecified error) reason in function 'f'",
// often over several lines with "> " markers. What a user can act on is the node, the operator
// and the reason: "node /Expand (Expand): Could not be broadcast by axis: 2 [parseExpand]".
std::string openCvReason(const cv::Exception& e) {
    const std::string text = e.err.empty() ? e.msg : e.err;
    std::string node;
    if (auto nodeInfo = importerNode(text)) {
        node = "node " + nodeInfo->second + " (" + nodeInfo->first + "): ";
    }
    std::string reason = text;
    if (const auto at = text.rfind("error: ("); at != std::string::npos) {
        if (const auto close = text.find(") ", at); close != std::string::npos) {
            reason = text.substr(close + 2);
        }
    }
    std::string function;
    constexpr std::string_view kInFunction = "in function '";
    if (const auto at = reason.find(kInFunction); at != std::string::npos) {
        const auto nameAt = at + kInFunction.size();
        if (const auto quote = reason.find('\'', nameAt); quote != std::string::npos) {
            function = reason.substr(nameAt, quote - nameAt);
            function = function.substr(0, function.find('('));
            if (const auto colons = function.rfind("::"); colons != std::string::npos) {
                function = function.substr(colons + 2);
            }
            if (const auto space = function.rfind(' '); space != std::string::npos) {
                function = function.substr(space + 1);
            }
            reason.erase(at, quote + 1 - at);
        }
    }
    // one line: the "> " markers and runs of white space become single spaces
    std::string flat;
    for (std::size_t i = 0; i < reason.size(); ++i) {
        const char c = reason[i];
        const bool marker =
            c == '>' && (i == 0 || std::isspace(static_cast<unsigned char>(reason[i - 1])));
        if (marker || std::isspace(static_cast<unsigned char>(c))) {
            if (!flat.empty() && flat.back() != ' ') {
                flat += ' ';
            }
            continue;
        }
        flat += c;
    }
    while (!flat.empty() && flat.back() == ' ') {
        flat.pop_back();
    }
    if (flat.empty()) {
        flat = "unspecified error";
    }
    constexpr std::size_t kMaxReason = 300;
    if (flat.size() > kMaxReason) {
        flat = flat.substr(0, kMaxReason) + "…";
    }
    return node + flat + (function.empty() ? "" : " [" + function + "]");
}

bool environmentFlag(const char* name) {
    const char* value = std::getenv(name);
    if (!value) {
        return false;
    }
    std::string v(value);
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    return v == "1" || v == "true" || v == "on" || v == "yes";
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\n");
    const auto last = s.find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

std::string deviceLabel(const cv::ocl::Device& d) {
    const int type = d.type();
    const char* kind = (type & cv::ocl::Device::TYPE_GPU)           ? "GPU"
                       : (type & cv::ocl::Device::TYPE_CPU)         ? "CPU"
                       : (type & cv::ocl::Device::TYPE_ACCELERATOR) ? "accelerator"
                                                                    : "device";
    return std::string("OpenCL ") + kind + " " + trimmed(d.name());
}

// A picture-like trial input: every channel varies over the plane, inside the range a
// normalised photo covers, so a device that overflows in half precision shows it.
void fillTrialInput(cv::Mat& blob, int width, int height) {
    float* p = blob.ptr<float>();
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                *p++ = static_cast<float>((x * 7 + y * 13 + c * 50) % 256) / 64.0f - 2.0f;
            }
        }
    }
}

// The disposition of every standard signal, read once, to put back what a library changed.
class SignalDispositions {
public:
    SignalDispositions() {
        for (int signo = 1; signo < kCount; ++signo) {
            read_[signo] = sigaction(signo, nullptr, &saved_[signo]) == 0;
        }
    }

    void putBackWhatChanged() const {
        for (int signo = 1; signo < kCount; ++signo) {
            struct sigaction now {};
            if (read_[signo] && sigaction(signo, nullptr, &now) == 0 &&
                (now.sa_handler != saved_[signo].sa_handler ||
                 (now.sa_flags & SA_SIGINFO) != (saved_[signo].sa_flags & SA_SIGINFO))) {
                sigaction(signo, &saved_[signo], nullptr);
            }
        }
    }

private:
    static constexpr int kCount = SIGSYS + 1;
    std::array<struct sigaction, kCount> saved_{};
    std::array<bool, kCount> read_{};
};

}  // namespace

std::unique_ptr<OpenCvDepthModel> OpenCvDepthModel::load(const std::filesystem::path& path,
                                                         Devices devices) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw DepthError(DepthError::Kind::modelNotFound, path.string());
    }

    OnnxModelInfo info;
    try {
        info = OnnxModelInfo::readFile(path);
    } catch (const std::exception& e) {
        throw DepthError(DepthError::Kind::damagedModel, e.what());
    }
    if (info.inputElemType == OnnxModelInfo::kFloat16) {
        throw DepthError(DepthError::Kind::badModelIO,
                         "FP16 input: OpenCV 4.6 loads FP32 ONNX models only");
    }
    const auto& shape = info.inputShape;
    if (info.inputElemType != OnnxModelInfo::kFloat || shape.size() != 4 || shape[1] != 3 ||
        shape[2] <= 0 || shape[3] <= 0 || shape[0] > 1) {
        throw DepthError(DepthError::Kind::badModelIO,
                         "input '" + info.inputName + "' is not a fixed 1x3xHxW float tensor");
    }
    if (shape[2] > DepthError::maxInputSide || shape[3] > DepthError::maxInputSide) {
        throw DepthError(DepthError::Kind::inputTooLarge, "input '" + info.inputName + "' is 1x3x" +
                                                              std::to_string(shape[2]) + "x" +
                                                              std::to_string(shape[3]));
    }

    std::unique_ptr<OpenCvDepthModel> model(new OpenCvDepthModel());
    model->inputName_ = info.inputName;
    model->outputName_ = info.outputName;
    model->height_ = static_cast<int>(shape[2]);
    model->width_ = static_cast<int>(shape[3]);
    if (auto it = info.metadata.find("mean");
        it != info.metadata.end() && !parseTriple(it->second, model->normalization_.mean)) {
        throw DepthError(DepthError::Kind::badModelIO, "malformed 'mean' metadata: " + it->second);
    }
    if (auto it = info.metadata.find("std"); it != info.metadata.end()) {
        std::array<float, 3> s{};
        if (!parseTriple(it->second, s) ||
            std::any_of(s.begin(), s.end(), [](float v) { return v <= 0; })) {
            throw DepthError(DepthError::Kind::badModelIO,
                             "malformed 'std' metadata: " + it->second);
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
    } catch (const cv::Exception& e) {
        throw DepthError(DepthError::Kind::modelRefused, openCvReason(e));
    }
    if (model->net_.empty()) {
        throw DepthError(DepthError::Kind::badModelIO, "OpenCV loaded an empty network");
    }
    fillTrialInput(model->blob_, model->width_, model->height_);
    model->chooseDevice(devices);
    return model;
}

void OpenCvDepthModel::loadComputeRuntime() {
    // As pocl starts, LLVM puts handlers of its own on the quit signals, the fatal ones and
    // SIGQUIT, SIGTRAP, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ and SIGSYS, recording what was there,
    // and pocl its own on SIGFPE over LLVM's. On the first quit signal LLVM's handler put back
    // every disposition it had recorded and raised the signal again: a crash after one SIGHUP
    // (ignored, under `nohup`) had no handler, and SIGTERM's whole quit ran without one. Every
    // disposition the load changed goes back as it was, which is safe here only because no other
    // thread runs yet to change one meanwhile. LLVM wanted its handlers only to delete its
    // temporary files when a signal ends the process (a crash may now leave one in pocl's kernel
    // cache folder), and pocl its SIGFPE handler to step over an integer division by zero in a
    // kernel, which is now a crash like any other. LLVM still counts its handlers as installed,
    // so it does not install them again as it compiles; only its own handler, run by a signal,
    // would have cleared that count.
    const SignalDispositions before;
    try {
        if (cv::ocl::haveOpenCL()) {
            // Makes the default context and device; the calls of a later load only read them.
            (void)cv::ocl::useOpenCL();
        }
    } catch (const cv::Exception&) {
        // The model's load tries again and says what failed.
    }
    before.putBackWhatChanged();
}

// The output layout is only known once the network has run, so every device gets a trial
// inference; the last one tried is the CPU, whose failure is the model's.
void OpenCvDepthModel::chooseDevice(Devices devices) {
    // The OpenCL runtime starts here when main did not load it, and each device compiles for its
    // trial: a driver's compiler may put its signal handlers over the application's on the way
    // (LLVM under pocl did, when the runtime loaded with the first model). Other threads run by
    // now, and a recorded disposition put back could undo what one of them set meanwhile: each
    // owner puts its own handlers back instead.
    struct ReclaimSignals {
        ~ReclaimSignals() {
            QuitSignals::reclaim();
            CrashSignals::reclaim();
        }
    } reclaimSignals;
    struct Candidate {
        int target;
        std::string name;
    };
    std::vector<Candidate> candidates;
    if (devices == Devices::any && cv::ocl::haveOpenCL() && cv::ocl::useOpenCL()) {
        const cv::ocl::Device& device = cv::ocl::Device::getDefault();
        const std::string label = deviceLabel(device);
        // OpenCV DNN itself runs only on GPUs, and in half precision only on Intel's, unless
        // told to take any device; asking for more would silently give the CPU or FP32.
        const bool allowAll = environmentFlag("OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES");
        if (device.available() && ((device.type() & cv::ocl::Device::TYPE_GPU) || allowAll)) {
            if (device.isExtensionSupported("cl_khr_fp16") && (device.isIntel() || allowAll)) {
                candidates.push_back({cv::dnn::DNN_TARGET_OPENCL_FP16, label + ", FP16"});
            }
            candidates.push_back({cv::dnn::DNN_TARGET_OPENCL, label});
        } else if (device.available()) {
            deviceNotes_.push_back(label +
                                   " is not a GPU: OpenCV DNN uses it only with "
                                   "OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES=1");
        }
    }
    candidates.push_back({cv::dnn::DNN_TARGET_CPU, "CPU"});

    std::vector<float> scratch(static_cast<std::size_t>(width_) * height_);
    for (const Candidate& candidate : candidates) {
        const bool cpu = candidate.target == cv::dnn::DNN_TARGET_CPU;
        cv::Mat trial;
        try {
            net_.setPreferableTarget(candidate.target);
            trial = forwardBlob();
        } catch (const cv::Exception& e) {
            if (cpu) {
                throw DepthError(DepthError::Kind::modelRefused,
                                 "the trial inference failed: " + openCvReason(e));
            }
            deviceNotes_.push_back(candidate.name +
                                   " failed its trial inference: " + openCvReason(e));
            continue;
        } catch (const std::exception& e) {  // out of memory, on the device or here
            if (cpu) {
                throw DepthError(DepthError::Kind::modelRefused,
                                 std::string("the trial inference failed: ") + e.what());
            }
            deviceNotes_.push_back(candidate.name + " failed its trial inference: " + e.what());
            continue;
        }
        if (!extract(trial, scratch)) {
            std::ostringstream shapeText;
            for (int i = 0; i < trial.dims; ++i) {
                shapeText << (i ? "x" : "") << trial.size[i];
            }
            throw DepthError(DepthError::Kind::badModelIO,
                             "output '" + outputName_ + "' of shape " + shapeText.str() +
                                 " has no " + std::to_string(height_) + "x" +
                                 std::to_string(width_) + " float plane");
        }
        // A depth map with NaN or infinities in it is no depth map: the device is dropped, and
        // on the CPU the network itself computes it.
        if (const std::string nonFinite = nonFiniteCount(scratch); !nonFinite.empty()) {
            if (cpu) {
                throw DepthError(
                    DepthError::Kind::nonFiniteOutput,
                    "output '" + outputName_ + "': " + nonFinite + " in the trial inference");
            }
            deviceNotes_.push_back(candidate.name +
                                   " gave a non-finite output in its trial inference");
            continue;
        }
        std::string name = candidate.name;
        // What OpenCV really used: it moves a device it does not trust to the CPU or FP32.
        const auto layers = net_.getLayerNames();
        const int used =
            layers.empty() ? candidate.target : net_.getLayer(layers.front())->preferableTarget;
        if (used == cv::dnn::DNN_TARGET_CPU && !cpu) {
            deviceNotes_.push_back("OpenCV DNN ran " + candidate.name +
                                   "'s trial inference on the CPU");
            name = "CPU";
        } else if (used == cv::dnn::DNN_TARGET_OPENCL &&
                   candidate.target == cv::dnn::DNN_TARGET_OPENCL_FP16) {
            name = name.substr(0, name.size() - std::string(", FP16").size());
        }
        deviceName_ = name;
        return;
    }
}

std::string OpenCvDepthModel::nonFiniteCount(std::span<const float> values) {
    const auto bad =
        std::count_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); });
    if (bad == 0) {
        return {};
    }
    return std::to_string(bad) + " of " + std::to_string(values.size()) +
           " values are NaN or infinite";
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
    if (!input.data || input.width != width_ || input.height != height_ ||
        input.bytesPerRow < width_ * 4) {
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

bool OpenCvDepthModel::predictOnPlanes(std::span<float> planes, std::span<float> out) {
    if (planes.size() != static_cast<std::size_t>(width_) * height_ * 3) {
        return false;
    }
    try {
        const int dims[4] = {1, 3, height_, width_};
        net_.setInput(cv::Mat(4, dims, CV_32F, planes.data()), inputName_);
        return extract(net_.forward(outputName_), out);
    } catch (const cv::Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::unique_ptr<DepthModel> loadOpenCvDepthModel(const std::filesystem::path& path) {
    return OpenCvDepthModel::load(path);
}

}  // namespace ovistra::platform::opencv
