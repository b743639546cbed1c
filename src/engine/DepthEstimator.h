#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/WakeEvent.h"
#include "engine/AreaDownscaler.h"
#include "engine/DepthAdjuster.h"
#include "engine/DepthPlane.h"
#include "engine/DepthPlanePool.h"
#include "engine/DepthReuseGate.h"
#include "engine/DepthSmoother.h"
#include "engine/DepthStatistics.h"
#include "engine/DepthTuning.h"
#include "engine/FrameDepth.h"
#include "engine/GlobalMotionTracker.h"
#include "engine/LumaThumbnail.h"
#include "engine/MotionShift.h"
#include "engine/PixelBuffer.h"
#include "engine/RenderLoop.h"
#include "engine/ShiftHistory.h"
#include "platform/Clock.h"
#include "platform/DepthModel.h"

namespace ovistra {

// Turns captured frames into depth maps: one loaded depth model and everything around it that
// makes it usable in real time. On the capture queue it tracks the global motion of every frame
// (noteFrame); on the depth thread it picks the newest frame, reuses the newest map when the
// picture has not changed, else runs the model, smooths the result over time and publishes an
// immutable map with a generation number; the render thread reads what was published.
//
// Locks, each guarding the fields named at its declaration. They are taken one at a time, with
// one nesting inside this class: `stepMutex_` (the depth step and resetTemporal) is outermost
// and may be held while any of the others is taken. No lock is held while calling another
// object (the frame source runs before the step lock is taken).
class DepthEstimator final : public RenderLoop::Estimator {
public:
    struct SourceFrame {
        PixelBufferRef frame;
        std::uint64_t seq = 0;
    };
    // Where the depth thread takes the newest captured frame: the renderer's newest colour frame
    // and its number. Installed by the model load; it must hold the renderer weakly.
    using FrameSource = std::function<std::optional<SourceFrame>()>;

    using Published = PublishedDepth;
    using FrameDepth = ovistra::FrameDepth;

    // At most one inference per this span outside movie sync: about 30 maps a second, which the
    // motion shift and the temporal blend carry to any display rate.
    static constexpr platform::Clock::duration kMinSpacing = std::chrono::milliseconds(32);
    static constexpr std::size_t kLumaRingSize = 4;
    // Movie sync keeps this many per-frame maps: enough for the renderer's pairing to find the
    // map of a colour frame several frames behind capture.
    static constexpr std::size_t kMaxPublishedDepths = 8;

    // Throws DepthError::badModelIO when the model reports no usable input size.
    DepthEstimator(std::unique_ptr<platform::DepthModel> model, platform::Clock& clock);
    ~DepthEstimator() override;
    DepthEstimator(const DepthEstimator&) = delete;
    DepthEstimator& operator=(const DepthEstimator&) = delete;

    // Loads a cached FP32 ONNX model through `openModel`. Throws DepthError (and logs what went
    // wrong); no loader is a badModelIO.
    static std::shared_ptr<DepthEstimator> load(const std::filesystem::path& compiledModel,
                                                const platform::DepthModelLoader& openModel,
                                                platform::Clock& clock = platform::Clock::system());

    int inputWidth() const { return w_; }
    int inputHeight() const { return h_; }
    // The device the model runs on, as the model-ready line names it.
    std::string deviceName() const;

    // The typical time of one inference of the warm network as the depth step runs it: after
    // kWarmupRuns untimed runs, the median of `runs` (at least 1) timed predictions, each after
    // the step's own untimed preparation of a frame of kEstimateFrameWidth × kEstimateFrameHeight.
    static constexpr int kWarmupRuns = 2;
    // What capture most often hands the depth thread: a frame fitted to a 1080p eye.
    static constexpr int kEstimateFrameWidth = 1920;
    static constexpr int kEstimateFrameHeight = 1080;
    double measureInferenceMs(int runs);

    void setFrameSource(FrameSource source);
    // Written by the knob push on the main thread; read once per depth step as one snapshot.
    void setTuning(const DepthTuning& tuning);
    DepthTuning tuning() const;

    // Capture queue: motion tracking, the luma ring and the wake-up of the depth thread.
    void noteFrame(const PixelBufferRef& frame, std::uint64_t seq);
    // Capture queue, once the renderer has the frame: the model's input made from `frame` ahead
    // of the depth thread, when that thread will come to this frame later (a step is computing an
    // earlier frame, or the spacing holds the next step back). The step that takes this frame
    // then runs the model on it at once. A frame the depth thread takes up at once, and a model
    // without input planes, are left to the step. True when it prepared the frame.
    //
    // On by default only for a model that runs on another device than the processor: there the
    // processor is free during the forward. A forward on the processor already keeps every core
    // busy, so the preparation would only move there and slow the forward by as much (measured:
    // no gain), and in the normal path some frames prepared ahead are never used.
    bool prepareAhead(const PixelBufferRef& frame, std::uint64_t seq);
    void setPrepareAhead(bool on) { prepareAheadOn_ = on && !aheadWork_.empty(); }
    bool preparesAhead() const { return prepareAheadOn_; }
    // Computed steps whose input had been prepared ahead, since the estimator was made.
    std::uint64_t stepsPreparedAhead() const { return stepsPreparedAhead_.load(); }
    // The motion since the frame of the last computed map, each component within −0.3 … 0.3.
    DepthShift currentDepthShift() const override;

    // One depth step: true when a map was published or reused for a new frame.
    bool processLatestIfNew();
    // When the last step that got past the frame checks started; none before the first.
    std::optional<platform::Clock::time_point> lastProcessTime() const;
    // Sleeps until a frame was noted (or wake() called) or the clock reaches `deadline`; consumes
    // the wake-up.
    void waitForWake(platform::Clock::time_point deadline);
    void wake();

    // Session start: clears the per-session state (waits for a running step to end).
    void resetTemporal();
    DepthStatistics::InferStats readInferStats();

    // Render thread.
    Published latest() const override;
    std::optional<FrameDepth> depthFor(std::uint64_t frame) const;
    std::uint64_t latestDepthSeq() const;  // newest movie-sync map's frame, 0 when none
    float meanDepthEMA() const override;
    float motionDepthScaleNow() const override;
    float autoSmoothingNow() const;

private:
    // The model's input made from `frame`: shrunk straight into its input planes when it exposes
    // them (one pass, no intermediate picture), else into a picture of its input size.
    bool prepareInput(const PixelBuffer& frame);
    // The input prepareAhead() made of frame `seq`, taken as the step's input; false when there is
    // none of that frame.
    bool takePreparedAhead(std::uint64_t seq);
    // One inference on what prepareInput() left, into `out`: the call whose time is reported.
    bool runModel(std::span<float> out);
    // Replaces non-finite model output in place; false when nothing finite is left.
    bool sanitize(std::span<float> work);
    // `pure` (movie sync only): the unblended map of the same frame, kept by its frame number.
    void publish(std::uint64_t seq, const DepthTuning& knobs, std::shared_ptr<DepthPlane> plane,
                 std::shared_ptr<DepthPlane> pure);
    MotionShift shiftAtLocked(std::uint64_t seq) const { return shifts_.at(seq); }

    platform::Clock& clock_;
    const int w_;
    const int h_;

    mutable std::mutex tuningLock_;  // guards tuning_
    DepthTuning tuning_;

    mutable std::mutex sourceLock_;  // guards frameSource_
    FrameSource frameSource_;

    // Capture queue only.
    GlobalMotionTracker tracker_;

    mutable std::mutex ringLock_;  // guards ringSeq_, ringData_, ringNext_
    std::array<std::uint64_t, kLumaRingSize> ringSeq_{};
    std::array<LumaThumbnail, kLumaRingSize> ringData_{};
    std::size_t ringNext_ = 0;

    mutable std::mutex ingestLock_;  // guards lastProcessedSeq_, shifts_, shiftAtLastPublish_
    std::uint64_t lastProcessedSeq_ = 0;
    ShiftHistory shifts_;
    MotionShift shiftAtLastPublish_;

    // Nanoseconds of the clock's epoch; kNever before the first step.
    static constexpr std::int64_t kNever = INT64_MIN;
    std::atomic<std::int64_t> lastProcessTime_{kNever};

    WakeEvent wake_;

    mutable std::mutex statsLock_;  // guards stats_
    DepthStatistics stats_;

    mutable std::mutex publishLock_;  // guards latest_, generation_, publishedDepths_, lastPure_
    DepthPlaneRef latest_;
    std::uint64_t generation_ = 0;
    std::deque<std::pair<std::uint64_t, DepthPlaneRef>> publishedDepths_;
    DepthPlaneRef lastPure_;

    // Depth-thread state, under stepMutex_ (the step, resetTemporal, measureInferenceMs).
    std::mutex stepMutex_;
    std::unique_ptr<platform::DepthModel> model_;
    AreaDownscaler downscaler_;
    PixelBuffer input_;
    // The model's input planes when it takes planes (3 × W × H), else empty; swapped with
    // aheadReady_ when a step takes a prepared input.
    std::vector<float> stepPlanes_;
    const platform::InputNormalization norm_;  // the model's, read on both threads
    LumaThumbnail candidate_{};
    DepthReuseGate gate_;
    DepthSmoother smoother_;
    DepthAdjuster adjuster_;
    std::shared_ptr<DepthPlanePool> pool_;
    bool nonFiniteLogged_ = false;

    // Input prepared ahead. The frame a computing step works on (0 when none) and the newest
    // frame a step started on tell the capture queue whether the depth thread will come to a
    // frame later.
    std::atomic<std::uint64_t> computingSeq_{0};
    std::atomic<std::uint64_t> startedSeq_{0};
    std::atomic<std::uint64_t> stepsPreparedAhead_{0};
    std::atomic<bool> prepareAheadOn_{false};
    // Capture queue only. In one thread: the forward it overlaps has the worker threads.
    AreaDownscaler aheadDownscaler_{false};
    std::vector<float> aheadWork_;
    mutable std::mutex aheadLock_;  // guards aheadReady_, aheadSeq_
    std::vector<float> aheadReady_;
    std::uint64_t aheadSeq_ = 0;  // the frame aheadReady_ holds, 0 when none
};

}  // namespace ovistra
