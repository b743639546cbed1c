// Per captured frame: the estimator's noteFrame (thumbnail + motion search) at 1080p and 2160p.
// Per computed map: the post-processing at the model size, and a whole depth step against a
// bare cv::dnn::Net::forward on the same packaged model (reported as `ratio`; aim: ≤ 1.15).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "engine/DepthAdjuster.h"
#include "engine/DepthEstimator.h"
#include "engine/DepthModelCache.h"
#include "engine/DepthSmoother.h"
#include "platform/opencv/OpenCvDepthModel.h"

namespace {

using namespace ovistra;

PixelBufferRef texturedFrame(int w, int h, int shift) {
    auto b = std::make_shared<PixelBuffer>(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b->row(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = static_cast<std::uint32_t>((x - shift) / 7) * 2654435761u ^
                                    static_cast<std::uint32_t>(y / 5) * 40503u;
            row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = static_cast<std::uint8_t>(v >> 24);
            row[x * 4 + 3] = 255;
        }
    }
    return b;
}

std::unique_ptr<platform::opencv::OpenCvDepthModel> packagedModel() {
    const auto path = DepthModelCache::locatePackage("DepthCoreF16.onnx");
    return path ? platform::opencv::OpenCvDepthModel::load(*path) : nullptr;
}

void BM_NoteFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto model = packagedModel();
    if (!model) {
        state.SkipWithError("packaged model missing");
        return;
    }
    DepthEstimator estimator(std::move(model), platform::Clock::system());
    // alternate two frames scrolled against each other, so every call runs both searches
    const PixelBufferRef frames[2] = {texturedFrame(w, h, 0), texturedFrame(w, h, w / 40)};
    std::uint64_t seq = 0;
    for (auto _ : state) {
        estimator.noteFrame(frames[seq % 2], seq + 1);
        ++seq;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(seq));
}
BENCHMARK(BM_NoteFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

void BM_PostProcess(benchmark::State& state) {
    const int w = 518, h = 518;
    const int edge = static_cast<int>(state.range(0));
    DepthSmoother smoother(w, h);
    DepthAdjuster adjuster;
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    int n = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < plane.size(); ++i) {
            plane[i] = static_cast<float>((i * 2654435761u + n) % 1000) / 997.0f;
        }
        smoother.process(plane, {0.01, 0}, false, false, [](float, float) { return 0.5f; });
        adjuster.apply(plane, w, h, edge, 1.5f);
        ++n;
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_PostProcess)->Arg(0)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

// A whole depth step on a new 1080p frame (downscale, inference, post-processing, publishing)
// against the bare forward pass of the same network.
void BM_EstimatorOverhead(benchmark::State& state) {
    auto bare = packagedModel();
    auto model = packagedModel();
    if (!bare || !model) {
        state.SkipWithError("packaged model missing");
        return;
    }
    auto estimator = std::make_shared<DepthEstimator>(std::move(model), platform::Clock::system());
    DepthTuning t;
    t.syncEveryFrame = true;  // no spacing: every call is a step
    estimator->setTuning(t);
    const PixelBufferRef frames[2] = {texturedFrame(1920, 1080, 0), texturedFrame(1920, 1080, 300)};
    std::uint64_t seq = 0;
    estimator->setFrameSource([&] { return std::optional<DepthEstimator::SourceFrame>({frames[seq % 2], seq}); });

    double stepSeconds = 0, forwardSeconds = 0;
    for (auto _ : state) {
        ++seq;
        estimator->noteFrame(frames[seq % 2], seq);
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(estimator->processLatestIfNew());
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bare->forwardBlob());
        auto t2 = std::chrono::steady_clock::now();
        stepSeconds += std::chrono::duration<double>(t1 - t0).count();
        forwardSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["step_ms"] = benchmark::Counter(stepSeconds * 1000 / static_cast<double>(seq));
    state.counters["forward_ms"] = benchmark::Counter(forwardSeconds * 1000 / static_cast<double>(seq));
    state.counters["ratio"] = benchmark::Counter(forwardSeconds > 0 ? stepSeconds / forwardSeconds : 0);
    state.SetItemsProcessed(static_cast<std::int64_t>(seq));
}
BENCHMARK(BM_EstimatorOverhead)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
