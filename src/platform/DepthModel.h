#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/BgraView.h"

namespace ovistra::platform {

// How a model wants its colour input: RGB planes of (value / 255 − mean) / std. The default is
// the ImageNet normalisation that trained monocular depth networks expect.
struct InputNormalization {
    std::array<float, 3> mean{0.485f, 0.456f, 0.406f};
    std::array<float, 3> std{0.229f, 0.224f, 0.225f};

    bool operator==(const InputNormalization&) const = default;
};

// One loaded depth network with a fixed input size. It is used from one thread at a time (the
// depth thread once wired in; the model load before that).
class DepthModel {
public:
    virtual ~DepthModel() = default;

    virtual int inputWidth() const = 0;
    virtual int inputHeight() const = 0;
    virtual const InputNormalization& normalization() const = 0;
    // The compute device the network runs on, as the model-ready line names it ("CPU", or an
    // OpenCL device such as "OpenCL GPU Intel(R) UHD Graphics 620, FP16").
    virtual std::string deviceName() const { return "CPU"; }
    // Why devices tried before the one in use were dropped, for the log; empty when the first
    // one served.
    virtual std::vector<std::string> deviceNotes() const { return {}; }

    // Runs the network on an image of exactly the input size and writes inputWidth × inputHeight
    // floats, row-major, top row first, into `out` (a relative inverse depth: larger is nearer).
    // False on any failure; `out` is then undefined.
    virtual bool predict(const BgraView& input, std::span<float> out) = 0;

    // Where a caller that prepares the input itself writes it, ready for the network: three planes
    // (R, G, B) of inputWidth × inputHeight floats, each value (byte / 255 − mean) / std. Empty
    // when the model takes its input through predict() only.
    virtual std::span<float> inputPlanes() { return {}; }
    // Runs the network on what inputPlanes() holds; the output and failures are predict()'s.
    virtual bool predictFromPlanes(std::span<float> out) {
        (void)out;
        return false;
    }
    // Runs the network on `planes`, laid out as inputPlanes() is, held by the caller: a caller
    // that prepares inputs in buffers of its own hands one over without a copy where the backend
    // takes it as it is. The planes may be left overwritten. The default copies them into
    // inputPlanes(); false when the model has no input planes or `planes` is of another size.
    virtual bool predictOnPlanes(std::span<float> planes, std::span<float> out) {
        const std::span<float> own = inputPlanes();
        if (own.empty() || planes.size() != own.size()) {
            return false;
        }
        std::copy(planes.begin(), planes.end(), own.begin());
        return predictFromPlanes(out);
    }
};

// Opens the depth network of a model file. Throws DepthError when the file cannot serve; the
// composition root chooses the backend.
using DepthModelLoader = std::function<std::unique_ptr<DepthModel>(const std::filesystem::path&)>;

}  // namespace ovistra::platform
