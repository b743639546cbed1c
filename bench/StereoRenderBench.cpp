#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <variant>

#include <benchmark/benchmark.h>

#include "BenchApplication.h"
#include "GlBench.h"
#include "engine/StereoRenderer.h"

namespace {

using namespace ovistra;

// Software GL: a picture takes seconds and the first ones compile shader variants and size the
// buffers, so every benchmark here draws untimed pictures first and then times a fixed count.
constexpr int kWarmup = 2;
constexpr int kIterations = 6;

struct Scene {
    std::unique_ptr<StereoRenderer> renderer;
    platform::gl::GlStereoGpu* gl = nullptr;  // the renderer's GPU, for its pass timing
    PixelBufferRef frame;
    std::shared_ptr<DepthPlane> depth;
    std::shared_ptr<PixelBuffer> target;
    std::uint64_t seq = 0;

    // Empty: ready. A `frameW` x `frameH` frame shown in 1920x1080 eyes of a 3840x1080 target,
    // a 518x294 depth map, and the OSD pill of a value.
    std::string make(int frameW, int frameH) {
        (void)bench::application();  // OSD text needs fonts
        if (std::string error = bench::makeGlRenderer(renderer, gl); !error.empty()) {
            return error;
        }
        renderer->setPresentEyeSize({1920, 1080});
        auto f = std::make_shared<PixelBuffer>(frameW, frameH);
        const std::span<std::uint8_t> bytes = f->bytes();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        }
        frame = std::move(f);
        depth = std::make_shared<DepthPlane>(518, 294, 0.5f);
        for (int x = 0; x < 518; ++x) {
            for (int y = 0; y < 294; ++y) {
                depth->values[static_cast<std::size_t>(y) * 518 + x] =
                    static_cast<float>(x) / 518.0f;
            }
        }
        // A long-lived message: it stays on screen for every picture of the run.
        renderer->showOSD("Depth 1.5", OSDStyle::hint, 0.3);
        target = std::make_shared<PixelBuffer>(3840, 1080);
        return {};
    }

    // One full picture as the output sees it: a new frame uploaded, a new depth map through every
    // refinement pass, both eye warps, the OSD pill, and the read-back waited for.
    void picture() {
        ++seq;
        renderer->ingest(frame, seq);
        // A new plane each picture: the smoothing and dilation passes run every time.
        auto fresh = std::make_shared<DepthPlane>(*depth);
        renderer->render(fresh, seq, {}, target, [](std::shared_ptr<PixelBuffer>) {});
        renderer->finishRenderThread();
    }
};

// Whole pictures, timed. Under Mesa's software renderer (llvmpipe, as in CI) the figure is
// only a tracking number for regressions of our own; it says nothing about a real GPU.
void BM_StereoFullPicture(benchmark::State& state) {
    Scene scene;
    if (const std::string error = scene.make(1920, 1080); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < kWarmup; ++i) {
        scene.picture();
    }
    for (auto _ : state) {
        scene.picture();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StereoFullPicture)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->UseRealTime();

// The renderer's cost per pass: every pass of the pictures bracketed by GL timestamp queries
// (and waited for, so each is measured alone), averaged per picture and printed as a table with
// its share of the whole. Args: the captured frame's size (a frame larger than the eye gets the
// mip chain).
void BM_StereoPasses(benchmark::State& state) {
    const int fw = static_cast<int>(state.range(0)), fh = static_cast<int>(state.range(1));
    Scene scene;
    if (const std::string error = scene.make(fw, fh); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < kWarmup; ++i) {
        scene.picture();
    }
    (void)scene.gl->takePassTimes();
    scene.gl->setPassTiming(true);
    for (auto _ : state) {
        scene.picture();
    }
    scene.gl->setPassTiming(false);
    scene.renderer->attachToRenderThread();
    const auto passes = scene.gl->takePassTimes();
    scene.renderer->finishRenderThread();
    bench::reportPasses(state, passes, static_cast<double>(state.iterations()),
                        "Renderer passes, " + std::to_string(fw) + "x" + std::to_string(fh) +
                            " frame -> 3840x1080 Full-SBS read back");
}
BENCHMARK(BM_StereoPasses)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
