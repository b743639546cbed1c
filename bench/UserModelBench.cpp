// The depth networks users bring, at full size (a ViT-S/14 encoder with a DPT head at 518x294
// and a MiDaS-small-style CNN at 256x256; random weights, exported by torch and prepared by
// scripts/prepare-depth-model.py; scripts/run-bench.sh makes them once): one forward pass on
// the CPU against the same network on the OpenCL device, in the same run, and one whole depth
// step of the estimator against the bare forward pass on the CPU (`ratio`; aim: <= 1.15).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/DepthEstimator.h"
#include "platform/DepthError.h"
#include "platform/opencv/OpenCvDepthModel.h"

namespace {

using namespace ovistra;
using platform::opencv::OpenCvDepthModel;
using Devices = OpenCvDepthModel::Devices;

struct UserNetwork {
    const char* file;
    int iterations;  // a ViT-S forward takes seconds on a CPU
};
const UserNetwork kNetworks[] = {{"vit-s-dpt.onnx", 4}, {"cnn-small.onnx", 10}};

std::unique_ptr<OpenCvDepthModel> loadNetwork(benchmark::State& state, const char* file,
                                              Devices devices) {
    const char* dir = std::getenv("OVISTRA_BENCH_NETWORKS");
    const std::filesystem::path path = std::filesystem::path(dir ? dir : "") / file;
    try {
        return OpenCvDepthModel::load(path, devices);
    } catch (const DepthError& e) {
        state.SkipWithError(
            (path.string() + ": " + e.what() + " (scripts/run-bench.sh prepares it)").c_str());
        return nullptr;
    }
}

double msOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The same network, the same input blob, on the CPU and on the device the application picks.
void forwardCpuAgainstOpenCl(benchmark::State& state, const char* file) {
    auto cpu = loadNetwork(state, file, Devices::cpuOnly);
    auto device = cpu ? loadNetwork(state, file, Devices::any) : nullptr;
    if (!cpu || !device) {
        return;
    }
    const bool opencl = device->deviceName() != "CPU";
    state.SetLabel(opencl ? device->deviceName() : "no OpenCL device OpenCV DNN takes: CPU only");
    (void)cpu->forwardBlob();
    if (opencl) {
        (void)device->forwardBlob();
    }
    double cpuMs = 0, openclMs = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        cpuMs += msOf([&] { benchmark::DoNotOptimize(cpu->forwardBlob()); });
        if (opencl) {
            openclMs += msOf([&] { benchmark::DoNotOptimize(device->forwardBlob()); });
        }
        ++n;
    }
    state.counters["cpu_ms"] = cpuMs / static_cast<double>(n);
    if (opencl) {
        state.counters["opencl_ms"] = openclMs / static_cast<double>(n);
        state.counters["cpu_per_opencl"] = openclMs > 0 ? cpuMs / openclMs : 0;
    }
}

// A 1080p picture of soft diagonal bands with a bright square whose place depends on `phase`,
// so that two phases differ in most of the estimator's change-test blocks.
PixelBufferRef bandedFrame(int phase) {
    auto frame = std::make_shared<PixelBuffer>(1920, 1080);
    for (int y = 0; y < frame->height; ++y) {
        std::uint8_t* px = frame->row(y);
        for (int x = 0; x < frame->width; ++x, px += 4) {
            const bool square = std::abs(x - 480 - phase * 960) < 300 && std::abs(y - 540) < 300;
            const auto band = static_cast<std::uint8_t>(((x + y + phase * 97) / 3) & 0xff);
            px[0] = square ? 240 : band;
            px[1] = square ? 250 : static_cast<std::uint8_t>(255 - band);
            px[2] = static_cast<std::uint8_t>((band * 3 + phase * 50) & 0xff);
            px[3] = 255;
        }
    }
    return frame;
}

// Each iteration: a new captured frame, one estimator step on it (downscale, network,
// post-processing, publishing), then a bare forward pass of a second instance of the network.
void stepAgainstForward(benchmark::State& state, const char* file) {
    auto bare = loadNetwork(state, file, Devices::cpuOnly);
    auto model = bare ? loadNetwork(state, file, Devices::cpuOnly) : nullptr;
    if (!bare || !model) {
        return;
    }
    auto estimator = std::make_shared<DepthEstimator>(std::move(model), platform::Clock::system());
    const PixelBufferRef frames[2] = {bandedFrame(0), bandedFrame(1)};
    std::uint64_t seq = 0;
    estimator->setFrameSource([&]() -> std::optional<DepthEstimator::SourceFrame> {
        return DepthEstimator::SourceFrame{frames[seq % 2], seq};
    });
    // Every step comes at least one forward pass (far above 32 ms for these networks) after the
    // last, so the estimator's spacing never holds a frame back; a warm-up step fills its pools
    // and temporal state.
    const auto newFrame = [&] {
        ++seq;
        estimator->noteFrame(frames[seq % 2], seq);
    };
    newFrame();
    (void)estimator->processLatestIfNew();
    (void)bare->forwardBlob();
    double stepMs = 0, forwardMs = 0;
    // On a shared machine the fastest of each is the steadier figure: other processes only ever
    // add time.
    double fastestStep = INFINITY, fastestForward = INFINITY;
    std::int64_t steps = 0;
    for (auto _ : state) {
        newFrame();
        bool computed = false;
        const double step = msOf([&] { computed = estimator->processLatestIfNew(); });
        const double forward = msOf([&] { benchmark::DoNotOptimize(bare->forwardBlob()); });
        stepMs += step;
        forwardMs += forward;
        fastestStep = std::min(fastestStep, step);
        fastestForward = std::min(fastestForward, forward);
        if (!computed) {
            state.SkipWithError("a step published nothing");
            return;
        }
        ++steps;
    }
    state.counters["step_ms"] = stepMs / static_cast<double>(steps);
    state.counters["forward_ms"] = forwardMs / static_cast<double>(steps);
    state.counters["ratio"] = forwardMs > 0 ? stepMs / forwardMs : 0;
    state.counters["ratio_fastest"] = fastestForward > 0 ? fastestStep / fastestForward : 0;
}

const bool kRegistered = [] {
    for (const UserNetwork& n : kNetworks) {
        const std::string name = std::filesystem::path(n.file).stem().string();
        benchmark::RegisterBenchmark(("BM_UserModelForward/" + name).c_str(),
                                     forwardCpuAgainstOpenCl, n.file)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(n.iterations);
        benchmark::RegisterBenchmark(("BM_UserModelStep/" + name).c_str(), stepAgainstForward,
                                     n.file)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(n.iterations);
    }
    return true;
}();

}  // namespace
