// ovistra-check-depth-model MODEL.onnx [--cpu] [--input IN.f32 --expect OUT.f32 [--tolerance T]]
//
// Loads a depth network exactly as the application does (same checks, same device choice, same
// trial inference) and says whether it would run: "ok" with the input size, the device and the
// output range, or the reason it is refused. With --input and --expect it also runs the network
// on the given 1x3xHxW input (raw float32) and compares the first HxW output plane with the
// expected one. An output with NaN or infinite values is refused. Exit status: 0 ok, 1 refused
// or different, 2 usage.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/DepthError.h"
#include "platform/opencv/OpenCvDepthModel.h"

namespace {

using ovistra::DepthError;
using ovistra::platform::opencv::OpenCvDepthModel;

bool readFloats(const std::string& path, std::vector<float>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() % sizeof(float) != 0) {
        return false;
    }
    out.resize(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

int refused(const DepthError& e) {
    const bool detail = !e.detail().empty() && !e.describesDetail();
    std::printf("refused: %s%s%s\n", e.what(), detail ? ": " : "",
                detail ? e.detail().c_str() : "");
    return 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: ovistra-check-depth-model MODEL.onnx [--cpu] "
                 "[--input IN.f32 --expect OUT.f32 [--tolerance T]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string model, input, expect;
    double tolerance = 1e-4;
    auto devices = OpenCvDepthModel::Devices::any;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--cpu") {
            devices = OpenCvDepthModel::Devices::cpuOnly;
        } else if (arg == "--input" && hasValue) {
            input = argv[++i];
        } else if (arg == "--expect" && hasValue) {
            expect = argv[++i];
        } else if (arg == "--tolerance" && hasValue) {
            tolerance = std::atof(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && model.empty()) {
            model = arg;
        } else {
            return usage();
        }
    }
    if (model.empty() || input.empty() != expect.empty()) {
        return usage();
    }

    std::unique_ptr<OpenCvDepthModel> net;
    try {
        net = OpenCvDepthModel::load(model, devices);
    } catch (const DepthError& e) {
        return refused(e);
    }
    for (const auto& note : net->deviceNotes()) {
        std::printf("note: %s\n", note.c_str());
    }
    const int w = net->inputWidth(), h = net->inputHeight();
    std::vector<float> out(static_cast<std::size_t>(w) * h);
    auto planes = net->inputPlanes();
    if (!input.empty()) {
        std::vector<float> in;
        if (!readFloats(input, in) || in.size() != planes.size()) {
            std::printf("refused: %s is not a 1x3x%dx%d float32 input\n", input.c_str(), h, w);
            return 1;
        }
        std::copy(in.begin(), in.end(), planes.begin());
    }
    if (!net->predictFromPlanes(out)) {
        std::printf("refused: the network failed to run on %s\n", net->deviceName().c_str());
        return 1;
    }
    // The given input may drive a network into NaN where the loader's trial input did not.
    if (const std::string nonFinite = OpenCvDepthModel::nonFiniteCount(out); !nonFinite.empty()) {
        return refused(DepthError(DepthError::Kind::nonFiniteOutput, nonFinite));
    }
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    std::printf("ok: input %dx%d, device %s, output %g..%g\n", w, h, net->deviceName().c_str(), *lo,
                *hi);
    if (!expect.empty()) {
        std::vector<float> want;
        if (!readFloats(expect, want) || want.size() < out.size()) {
            std::printf("different: %s holds fewer than %dx%d floats\n", expect.c_str(), h, w);
            return 1;
        }
        double worst = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double d = std::fabs(static_cast<double>(out[i]) - want[i]);
            worst = std::isfinite(d) ? std::max(worst, d) : INFINITY;
        }
        std::printf("%s: largest difference %.3g (tolerance %.3g)\n",
                    worst <= tolerance ? "same" : "different", worst, tolerance);
        return worst <= tolerance ? 0 : 1;
    }
    return 0;
}
