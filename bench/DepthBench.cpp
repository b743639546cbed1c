// Per captured frame: the estimator's noteFrame (thumbnail + motion search) at 1080p and 2160p.
// Per computed map: the post-processing at the model size, and a whole depth step against a
// bare cv::dnn::Net::forward on the same packaged model (reported as `ratio`; aim: ≤ 1.15).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PairedTimes.h"
#include "engine/AreaDownscaler.h"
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

// The three packaged models, by the index the benchmarks take as their first argument.
constexpr DepthQuality kQualities[] = {DepthQuality::high, DepthQuality::balanced,
                                       DepthQuality::fast};

// On the CPU, where the application runs them on a machine without a GPU: run-bench.sh lets
// OpenCV DNN take any OpenCL device (a CPU driver here) for the user-network benchmarks, and a
// packaged model loaded for any device would take it too and measure that driver instead.
std::unique_ptr<platform::opencv::OpenCvDepthModel> packagedModel(
    DepthQuality quality = DepthQuality::high) {
    const auto path = DepthModelCache::locatePackage(DepthModelCache::packageName(quality));
    return path ? platform::opencv::OpenCvDepthModel::load(
                      *path, platform::opencv::OpenCvDepthModel::Devices::cpuOnly)
                : nullptr;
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

// The post-processing of one map at the balanced model's size (smoothing against the moved
// previous map, then the adjustments; args: edge-refinement passes and the foreground emphasis
// in tenths — 0, 0 is what a step does with the default knobs), on two model outputs made before
// the timing, taken in turns; the timing includes copying one into the plane (what the model's
// output copy costs in a step).
void BM_PostProcess(benchmark::State& state) {
    const int w = 518, h = 294;
    const int edge = static_cast<int>(state.range(0));
    const float emphasis = static_cast<float>(state.range(1)) / 10.0f;
    DepthSmoother smoother(w, h);
    DepthAdjuster adjuster;
    std::vector<float> outputs[2], plane(static_cast<std::size_t>(w) * h);
    for (int k = 0; k < 2; ++k) {
        outputs[k].resize(plane.size());
        for (std::size_t i = 0; i < plane.size(); ++i) {
            outputs[k][i] = static_cast<float>((i * 2654435761u + k * 7u) % 1000) / 997.0f;
        }
    }
    int n = 0;
    for (auto _ : state) {
        std::copy(outputs[n % 2].begin(), outputs[n % 2].end(), plane.begin());
        smoother.process(plane, {0.01, 0}, false, false, [](float, float) { return 0.5f; });
        adjuster.apply(plane, w, h, edge, emphasis);
        benchmark::DoNotOptimize(plane.data());
        ++n;
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_PostProcess)
    ->ArgNames({"edge", "emphasis"})
    ->Args({0, 0})
    ->Args({0, 15})
    ->Args({3, 15})
    ->Args({10, 15})
    ->Unit(benchmark::kMillisecond);

// The step's own first stage: a 1080p frame shrunk by area into the balanced model's input
// planes, against cv::resize(INTER_AREA) of the same frame to the same size (BGRA), alternating.
void BM_DownscaleToModel(benchmark::State& state) {
    const PixelBufferRef frame = texturedFrame(1920, 1080, 0);
    const int w = 518, h = 294;
    AreaDownscaler downscaler;
    std::vector<float> planes(static_cast<std::size_t>(w) * h * 3);
    const cv::Mat in(1080, 1920, CV_8UC4, const_cast<std::uint8_t*>(frame->bytes().data()),
                     static_cast<std::size_t>(frame->bytesPerRow));
    cv::Mat out(h, w, CV_8UC4);
    const platform::InputNormalization norm;
    bench::PairedTimes times;
    for (int i = 0; i < 3; ++i) {
        downscaler.resizeToPlanes(*frame, w, h, norm, planes);
        cv::resize(in, out, out.size(), 0, 0, cv::INTER_AREA);
    }
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        downscaler.resizeToPlanes(*frame, w, h, norm, planes);
        auto t1 = std::chrono::steady_clock::now();
        cv::resize(in, out, out.size(), 0, 0, cv::INTER_AREA);
        auto t2 = std::chrono::steady_clock::now();
        times.add(t1 - t0, t2 - t1);
        benchmark::DoNotOptimize(planes.data());
        benchmark::DoNotOptimize(out.data);
    }
    times.report(state, "planes_ms", "cv_area_ms");
}
BENCHMARK(BM_DownscaleToModel)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same downscale with its destination rows shared out to the worker threads against all of
// them on the calling thread: what the split gains while the forward leaves the cores idle.
void BM_DownscaleSplit(benchmark::State& state) {
    const PixelBufferRef frame = texturedFrame(1920, 1080, 0);
    const int w = 518, h = 294;
    AreaDownscaler threaded;
    AreaDownscaler oneThread(false);
    std::vector<float> a(static_cast<std::size_t>(w) * h * 3), b(a.size());
    const platform::InputNormalization norm;
    bench::PairedTimes times;
    for (int i = 0; i < 3; ++i) {
        threaded.resizeToPlanes(*frame, w, h, norm, a);
        oneThread.resizeToPlanes(*frame, w, h, norm, b);
    }
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        threaded.resizeToPlanes(*frame, w, h, norm, a);
        auto t1 = std::chrono::steady_clock::now();
        oneThread.resizeToPlanes(*frame, w, h, norm, b);
        auto t2 = std::chrono::steady_clock::now();
        times.add(t1 - t0, t2 - t1);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    times.report(state, "split_ms", "one_thread_ms");
}
BENCHMARK(BM_DownscaleSplit)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The real clock, moved on by hand as well: each step of the normal path lands past the 32 ms
// spacing however fast the machine is, so every timed call is a step in both modes.
// The capture queue's hand-over of the next frame while a step runs, on a thread of its own as
// in the application: noted (motion tracking), then offered to be prepared ahead. Started by
// the step itself when it takes its frame (from the frame source), so the step is past its
// frame checks when the hand-over comes.
class CaptureHandOver {
public:
    explicit CaptureHandOver(std::function<void()> handOver)
        : handOver_(std::move(handOver)), thread_([this] { run(); }) {}
    ~CaptureHandOver() {
        quit_ = true;
        go_.release();
        thread_.join();
    }
    void start() { go_.release(); }
    // Waits for the hand-over to end; its time.
    std::chrono::steady_clock::duration finish() {
        done_.acquire();
        return time_;
    }

private:
    void run() {
        for (;;) {
            go_.acquire();
            if (quit_) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto t0 = std::chrono::steady_clock::now();
            handOver_();
            time_ = std::chrono::steady_clock::now() - t0;
            done_.release();
        }
    }
    std::function<void()> handOver_;
    std::binary_semaphore go_{0}, done_{0};
    std::atomic<bool> quit_{false};
    std::chrono::steady_clock::duration time_{};
    std::thread thread_;
};

class SteppedClock final : public platform::Clock {
public:
    time_point now() const override { return platform::Clock::system().now() + offset_; }
    std::unique_ptr<platform::Timer> createTimer() override {
        return platform::Clock::system().createTimer();
    }
    void sleepUntil(time_point deadline) override {
        platform::Clock::system().sleepUntil(deadline - offset_);
    }
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   time_point deadline, const std::function<bool()>& pred) override {
        return platform::Clock::system().waitUntil(cv, lock, deadline - offset_, pred);
    }
    void skip(duration d) { offset_ += d; }

private:
    duration offset_{};
};

// A whole depth step on a new 1080p frame (downscale, inference, post-processing, publishing)
// against the bare forward pass of a second instance of the same network, fed the same picture
// at the same input size, alternating in the same run (aim: ≤ 1.15). Args: the packaged model
// (0 high, 1 balanced, 2 fast), the path (1 = movie sync, two maps published a step; 0 = the
// normal path) and how the next frame comes (`handover`): 0 = between steps, untimed, so each
// step works alone and prepares its own input; 1 = while a step runs, as from a capture faster
// than the depth steps: a capture thread notes it 1 ms into the step (motion tracking), and the
// next step prepares it; 2 = the same, and the capture thread also prepares it ahead
// (prepareAhead), so the step on it starts with the model. With 1 and 2 the step's time includes
// what the concurrent capture work costs the forward; `prepared_ahead` is the share of timed
// steps whose input was prepared ahead and `handover_ms` the capture thread's median time.
// Both run a few untimed steps first, so pools, tables and the temporal state are warm.
void BM_EstimatorOverhead(benchmark::State& state) {
    const DepthQuality quality = kQualities[state.range(0)];
    auto bare = packagedModel(quality);
    auto model = packagedModel(quality);
    if (!bare || !model) {
        state.SkipWithError("packaged model missing");
        return;
    }
    SteppedClock clock;
    state.SetLabel(model->deviceName());
    auto estimator = std::make_shared<DepthEstimator>(std::move(model), clock);
    DepthTuning t;
    t.syncEveryFrame = state.range(1) != 0;
    estimator->setTuning(t);
    const PixelBufferRef frames[2] = {texturedFrame(1920, 1080, 0), texturedFrame(1920, 1080, 300)};
    const bool handOverDuringStep = state.range(2) != 0;
    const bool prepareAhead = state.range(2) == 2;
    // on a model that runs on the processor it is off in the application (no gain there): on
    // here, to measure that
    estimator->setPrepareAhead(prepareAhead);
    std::uint64_t seq = 0;
    std::unique_ptr<CaptureHandOver> capture;
    if (handOverDuringStep) {
        capture = std::make_unique<CaptureHandOver>([&] {
            const std::uint64_t next = seq + 1;
            estimator->noteFrame(frames[next % 2], next);
            if (prepareAhead) {
                (void)estimator->prepareAhead(frames[next % 2], next);
            }
        });
    }
    bool handing = false;
    estimator->setFrameSource([&] {
        if (capture && !handing) {
            handing = true;
            capture->start();
        }
        return std::optional<DepthEstimator::SourceFrame>({frames[seq % 2], seq});
    });

    // the bare network's input blob holds a real picture, not zeros
    PixelBuffer input(bare->inputWidth(), bare->inputHeight());
    AreaDownscaler().resize(*frames[0], input);
    std::vector<float> scratch(static_cast<std::size_t>(input.width) * input.height);
    (void)bare->predict({input.bytes().data(), input.width, input.height, input.bytesPerRow},
                        scratch);

    // the capture side of a new frame, untimed; with a hand-over during the step it was noted
    // (and prepared ahead) during the step before
    std::vector<double> handOverMs;
    const auto nextFrame = [&] {
        if (handing) {
            handing = false;
            handOverMs.push_back(
                std::chrono::duration<double, std::milli>(capture->finish()).count());
        }
        ++seq;
        clock.skip(std::chrono::milliseconds(40));
        if (!capture || seq == 1) {
            estimator->noteFrame(frames[seq % 2], seq);
        }
    };
    // Enough untimed steps for the plane pool to reach its steady state (movie sync keeps eight
    // maps and the newest): a plane made during the timing would count its allocation.
    for (int i = 0; i < 16; ++i) {
        nextFrame();
        (void)estimator->processLatestIfNew();
        (void)bare->forwardBlob();
    }
    const std::uint64_t aheadBefore = estimator->stepsPreparedAhead();
    handOverMs.clear();

    bench::PairedTimes times;
    bool stepFirst = true;
    for (auto _ : state) {
        nextFrame();
        bool computed = false;
        const auto timed = [](const auto& work) {
            const auto t0 = std::chrono::steady_clock::now();
            work();
            return std::chrono::steady_clock::now() - t0;
        };
        const auto step = [&] { computed = estimator->processLatestIfNew(); };
        const auto forward = [&] { benchmark::DoNotOptimize(bare->forwardBlob()); };
        // Each goes first every other time: neither always finds the caches and the worker
        // threads as the other left them.
        std::chrono::steady_clock::duration stepTime, forwardTime;
        if (stepFirst) {
            stepTime = timed(step);
            forwardTime = timed(forward);
        } else {
            forwardTime = timed(forward);
            stepTime = timed(step);
        }
        stepFirst = !stepFirst;
        if (!computed) {
            state.SkipWithError("a step published nothing");
            break;
        }
        times.add(stepTime, forwardTime);
    }
    nextFrame();  // the last hand-over ends
    times.report(state, "step_ms", "forward_ms");
    state.SetItemsProcessed(static_cast<std::int64_t>(times.count()));
    if (capture && times.count() > 0) {
        std::sort(handOverMs.begin(), handOverMs.end());
        state.counters["prepared_ahead"] =
            static_cast<double>(estimator->stepsPreparedAhead() - aheadBefore) /
            static_cast<double>(times.count());
        state.counters["handover_ms"] = handOverMs.empty() ? 0 : handOverMs[handOverMs.size() / 2];
    }
}
// The "model ready" estimate (measureInferenceMs(4) right after the load, as the model load
// calls it) against the mean inference time the statistics then report for the 12 real depth
// steps on new 1080p frames that follow it, one pair per load, reported as the ratio of the
// medians (aim: within 30 %). Beside it, as the reference the estimate once was, the median of
// 4 predictions run back to back on the same input after the steps (`back_to_back_ratio`: warm
// caches, no frame shrunk in between). Arg: the packaged model.
void BM_InferenceEstimate(benchmark::State& state) {
    const DepthQuality quality = kQualities[state.range(0)];
    if (!packagedModel(quality)) {
        state.SkipWithError("packaged model missing");
        return;
    }
    const PixelBufferRef frames[2] = {texturedFrame(1920, 1080, 0), texturedFrame(1920, 1080, 300)};
    bench::PairedTimes estimate, backToBack;
    for (auto _ : state) {
        SteppedClock clock;
        auto model = packagedModel(quality);
        state.SetLabel(model->deviceName());
        platform::opencv::OpenCvDepthModel* network = model.get();
        auto estimator = std::make_shared<DepthEstimator>(std::move(model), clock);
        const double estimateMs = estimator->measureInferenceMs(4);
        std::uint64_t seq = 0;
        estimator->setFrameSource([&] {
            return std::optional<DepthEstimator::SourceFrame>({frames[seq % 2], seq});
        });
        for (int i = 0; i < 12; ++i) {
            ++seq;
            clock.skip(std::chrono::milliseconds(40));
            estimator->noteFrame(frames[seq % 2], seq);
            (void)estimator->processLatestIfNew();
        }
        const auto stats = estimator->readInferStats();
        if (stats.n < 12) {
            state.SkipWithError("a step ran no inference");
            break;
        }
        std::vector<float> out(static_cast<std::size_t>(network->inputWidth()) *
                               network->inputHeight());
        std::vector<double> warm;
        for (int i = 0; i < 4; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            (void)network->predictFromPlanes(out);
            warm.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
        std::sort(warm.begin(), warm.end());
        estimate.addMs(estimateMs, stats.ms);
        backToBack.addMs(warm[2], stats.ms);
    }
    backToBack.report(state, "back_to_back_ms", "steps_ms");
    state.counters["back_to_back_ratio"] = state.counters["ratio"];
    estimate.report(state, "estimate_ms", "steps_ms");
}
BENCHMARK(BM_InferenceEstimate)
    ->ArgName("model")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

BENCHMARK(BM_EstimatorOverhead)
    ->ArgNames({"model", "sync", "handover"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0}})
    ->ArgsProduct({{1}, {0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

}  // namespace
