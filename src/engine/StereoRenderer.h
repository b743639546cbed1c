#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <QString>

#include "engine/DepthPlane.h"
#include "engine/FrameDepth.h"
#include "engine/FrameSink.h"
#include "engine/MotionShift.h"
#include "engine/OSDStyle.h"
#include "engine/PixelBuffer.h"
#include "engine/RenderLoop.h"
#include "platform/Clock.h"
#include "platform/StereoGpu.h"

namespace ovistra {

// The GPU stage of the conversion engine: keeps the newest captured frames (a ring of eight),
// refines the newest depth map, warps the frame by it into a left-eye and a right-eye view side
// by side, overlays the on-screen display and presents the picture (output window) or reads it
// back (Remote Screen). Pairs each shown frame with the depth of that very frame in movie sync.
//
// Threads: the capture queue calls ingest(); the render thread calls render(),
// setMotionDepthScale() and finishRenderThread(); the main thread sets parameters and providers,
// shows messages, takes the counters and resets between sessions (while no render loop runs). The
// depth thread reads the newest colour frame through latestColorFrame(). Only the render thread
// touches the GPU.
class StereoRenderer final : public RenderLoop::Renderer, public FrameSink {
public:
    struct Params {
        float strength = 0.012f;    // maximum disparity as a fraction of the eye's width
        float convergence = 0.55f;  // depth (0 far ... 1 near) on the screen plane
        bool invertDepth = false;
        bool swapEyes = false;
        float cropStrength = 0.015f;  // drives the width of the side-border disparity fade
        bool movieSync = false;       // pair each shown frame with the depth map of that frame
        std::int64_t ratioMode = 0;   // 0 fit keeping the aspect, 1 stretch
        bool operator==(const Params&) const = default;
    };

    struct Counters {
        int fresh = 0;
        int syncExact = 0;
        int syncFallback = 0;
        int idleSkip = 0;
        bool operator==(const Counters&) const = default;
    };

    enum class RendererError { noDevice, shaderCompile, textureCache, bufferAlloc };

    using DepthShift = ovistra::DepthShift;
    using FrameDepth = ovistra::FrameDepth;
    // The published depth map of a frame number, if still kept (movie sync).
    using DepthProvider = std::function<std::optional<FrameDepth>(std::uint64_t frame)>;
    // The frame number of the newest published depth map, 0 when none.
    using LatestDepthSeq = std::function<std::uint64_t()>;

    struct EyeSize {
        int w = 0;
        int h = 0;
        bool operator==(const EyeSize&) const = default;
    };

    struct ColorFrame {
        PixelBufferRef frame;
        std::uint64_t seq = 0;
    };

    static constexpr int kRingSize = 8;

    // The renderer on the GPU `makeGpu` makes, its shader program read from the resource folder.
    // The error detail (the driver's words) goes to `detail` when given.
    static std::variant<std::unique_ptr<StereoRenderer>, RendererError> create(
        platform::Clock& clock, const platform::StereoGpuFactory& makeGpu,
        std::string* detail = nullptr);

    StereoRenderer(std::unique_ptr<platform::StereoGpu> gpu, platform::Clock& clock);
    ~StereoRenderer() override;
    StereoRenderer(const StereoRenderer&) = delete;
    StereoRenderer& operator=(const StereoRenderer&) = delete;

    // Capture queue: makes `frame` the newest colour frame under number `seq`.
    void ingest(const PixelBufferRef& frame, std::uint64_t seq) override;

    // Render thread: one picture into the window's next drawable. True when one was presented.
    bool render(DepthPlaneRef lowDepth, std::uint64_t depthGen, DepthShift depthShift,
                platform::GlSurface& layer) override;
    // Render thread: one picture of `target`'s size into `target`; `completion` gets the buffer
    // once the pixels are in it (on the render thread, at a later render or
    // pollCompletedReadbacks()). Never skipped for an unchanged picture. When nothing is drawn the
    // completion never runs and the buffer is released at once.
    void render(DepthPlaneRef lowDepth, std::uint64_t depthGen, DepthShift depthShift,
                std::shared_ptr<PixelBuffer> target, RemoteCompletion completion) override;
    // Render thread: runs the completions of finished read-backs.
    void pollCompletedReadbacks();
    // Render thread, when the render loop begins: takes the GPU. False, with a log line, when
    // another thread (one left running past its stop bound) still holds it.
    bool attachToRenderThread() override;
    // Render thread, when the render loop ends: finishes the read-backs in flight and hands the
    // GPU back so another thread may take it.
    void finishRenderThread() override;
    // Any thread, when the render loop stops: the picture in progress is dropped before its next
    // GPU pass and nothing more is presented or read back, until a render thread takes the GPU
    // again.
    void abandonFrames() override;
    // Any thread: a render thread holds the GPU (between the two calls above). A session start
    // waits for this to clear before it touches the renderer's per-session state.
    bool renderThreadAttached() const { return threadAttached_.load(); }

    Counters takeCounters();
    // Main thread: puts a message on the output; it shows with the next rendered picture.
    void showOSD(const QString& text, OSDStyle style, std::optional<double> level);
    // Main thread, while no render loop runs: forgets everything that belongs to one session.
    void resetForNewSession();

    // Field access for the session and the depth path.
    Params params() const;
    void setParams(const Params& params);
    void setDepthProviders(DepthProvider depthProvider, LatestDepthSeq latestDepthSeq);
    void setConvergenceOverride(std::optional<float> value) override;
    std::optional<float> convergenceOverride() const;
    EyeSize presentEyeSize() const;
    void setPresentEyeSize(EyeSize size);
    void setMotionDepthScale(float scale) override { motionDepthScale_ = scale; }  // render thread
    bool hasLatestColor() const override;
    // The newest colour frame and its number; nothing until the first frame or after a reset.
    std::optional<ColorFrame> latestColorFrame() const;
    // Any thread: a surface over the output window (an X11 window id) to render into.
    std::unique_ptr<platform::GlSurface> createWindowSurface(std::uint64_t x11Window);

    // The rules, exposed for their tests.
    // The ring needs mipmaps when the eye is smaller than four fifths of the frame either way
    // (the warp then minifies), or while the eye size is unknown.
    static bool needsMipmaps(EyeSize eye, int frameWidth, int frameHeight);
    static platform::WarpUniforms warpUniforms(const Params& params, float motionDepthScale,
                                               bool leftHalf, platform::GpuSize target,
                                               int colorWidth, int colorHeight, int depthWidth);
    static platform::OsdUniforms osdQuad(platform::GpuSize target, int pillWidth, int pillHeight,
                                         float alpha);

private:
    struct OSDItem {
        PixelBufferRef image;
        OSDStyle style = OSDStyle::status;
        std::optional<platform::Clock::time_point> shownAt;
        std::uint64_t gen = 0;
    };
    struct OSDFrame {
        PixelBufferRef image;
        float alpha = 0.0f;
        std::uint64_t gen = 0;
    };
    struct RenderKey {
        std::uint64_t layer = 0;
        std::uint64_t shownSeq = 0;
        std::uint64_t color = 0;
        DepthPlaneRef depth;  // held, so its address cannot be reused while the key lives
        DepthShift shift;
        Params params;
        std::optional<float> convergenceOverride;
        float motionDepthScale = 1.0f;
        std::uint64_t osdGen = 0;
        int osdAlpha = 0;
        bool operator==(const RenderKey& o) const {
            return layer == o.layer && shownSeq == o.shownSeq && color == o.color &&
                   depth.get() == o.depth.get() && shift == o.shift && params == o.params &&
                   convergenceOverride == o.convergenceOverride &&
                   motionDepthScale == o.motionDepthScale && osdGen == o.osdGen &&
                   osdAlpha == o.osdAlpha;
        }
    };
    // What one render draws, chosen under the locks and drawn after them.
    struct Choice {
        Params params;  // convergence = the effective convergence
        std::optional<float> convergenceOverride;
        PixelBufferRef color;
        int slot = 0;
        bool mipmaps = false;
        std::uint64_t ringGeneration = 0;
        std::uint64_t shownSeq = 0;
        bool exactHit = false;
        DepthPlaneRef depth;
        std::uint64_t depthGen = 0;
        DepthShift shift;
        std::optional<OSDFrame> osd;
    };
    struct Target {
        platform::GlSurface* layer = nullptr;
        platform::GpuSize size;
        std::shared_ptr<PixelBuffer> buffer;
        RemoteCompletion completion;
    };

    std::optional<Choice> choose(DepthPlaneRef lowDepth, std::uint64_t depthGen,
                                 DepthShift depthShift);
    bool encode(Choice& choice, Target& target);
    std::optional<OSDFrame> osdFrame();

    std::unique_ptr<platform::StereoGpu> gpu_;
    platform::Clock& clock_;

    mutable std::mutex paramsLock_;  // guards params_, depthProvider_, latestDepthSeq_,
                                     // convergenceOverride_, presentEyeSize_
    Params params_;
    DepthProvider depthProvider_;
    LatestDepthSeq latestDepthSeq_;
    std::optional<float> convergenceOverride_;
    EyeSize presentEyeSize_;

    std::mutex statsLock_;  // guards the counters and lastShownSeq_
    int syncExactCount_ = 0;
    int syncFallbackCount_ = 0;
    int freshFrameCount_ = 0;
    int idleSkipCount_ = 0;
    std::uint64_t lastShownSeq_ = 0;

    std::mutex osdLock_;  // guards osd_ and osdGen_
    std::optional<OSDItem> osd_;
    std::uint64_t osdGen_ = 0;

    mutable std::mutex colorLock_;  // guards colorRing_, colorRingSeqs_, ringGeneration_, the
                                    // ring's frame size and mip choice, latestSlot_, latestSeq_
    std::vector<PixelBufferRef> colorRing_;
    std::vector<std::uint64_t> colorRingSeqs_;
    std::uint64_t ringGeneration_ = 0;  // +1 per rebuild: the identity of the ring's slots
    int ringWidth_ = 0;
    int ringHeight_ = 0;
    bool ringMipmaps_ = false;
    std::optional<int> latestSlot_;
    std::uint64_t latestSeq_ = 0;

    // Capture queue only.
    int colorRingIndex_ = 0;

    // Render thread only (and resetForNewSession() while no render loop runs).
    float motionDepthScale_ = 1.0f;
    std::optional<RenderKey> lastRenderKey_;
    struct Uploaded {
        std::uint64_t ringGeneration = 0;
        std::uint64_t seq = 0;
        bool mipmaps = false;
    };
    std::vector<Uploaded> uploaded_;  // what each GPU colour slot holds
    struct Prepared {
        DepthPlaneRef depth;
        std::uint64_t gen = 0;
        bool movieSync = false;
    };
    std::optional<Prepared> preparedDepth_;
    // Set by resetForNewSession(), applied by the next render: the GPU belongs to the render
    // thread, so the reset does not touch it.
    std::atomic<bool> dropIntermediates_{false};
    std::atomic<bool> threadAttached_{false};
    std::atomic<bool> abandon_{false};
};

}  // namespace ovistra
