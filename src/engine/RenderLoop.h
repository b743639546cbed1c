#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/NamedThread.h"
#include "engine/DepthPlane.h"
#include "engine/FrameDepth.h"
#include "engine/MotionShift.h"
#include "engine/PixelBuffer.h"
#include "platform/Clock.h"
#include "platform/FrameClock.h"
#include "platform/StereoGpu.h"

namespace ovistra {

// The render thread "vantor.render": once per frame of the output display it eases the
// automatic convergence, hands the newest depth map to the renderer and has it draw one
// side-by-side picture into the output window or into a Remote Screen buffer.
class RenderLoop {
public:
    // What the loop drives of the stereo renderer (StereoRenderer). Called on the render thread
    // only.
    class Renderer {
    public:
        using RemoteCompletion = std::function<void(std::shared_ptr<PixelBuffer>)>;
        virtual ~Renderer() = default;
        // The first call of the render thread: takes the GPU for it; false when another thread
        // still holds it (the loop then ends at once).
        virtual bool attachToRenderThread() = 0;
        // The last call of a render thread that took the GPU: finishes the read-backs in flight
        // and hands the GPU back.
        virtual void finishRenderThread() = 0;
        // Any thread, when the loop stops: the picture being drawn may be dropped between its
        // passes and left unpresented, so the thread ends within a pass rather than a picture.
        // Holds until the next attachToRenderThread() that takes the GPU.
        virtual void abandonFrames() {}
        virtual bool hasLatestColor() const = 0;
        virtual void setConvergenceOverride(std::optional<float> value) = 0;
        virtual void setMotionDepthScale(float scale) = 0;
        // One picture into the window surface, presented; true when one was presented.
        virtual bool render(DepthPlaneRef lowDepth, std::uint64_t depthGen, DepthShift depthShift,
                            platform::GlSurface& layer) = 0;
        // One picture into a Remote Screen buffer; `completion` gets the buffer once the pixels
        // are in it.
        virtual void render(DepthPlaneRef lowDepth, std::uint64_t depthGen, DepthShift depthShift,
                            std::shared_ptr<PixelBuffer> target, RemoteCompletion completion) = 0;
    };

    // What the loop reads of the depth estimator (DepthEstimator), each under its own locks.
    class Estimator {
    public:
        virtual ~Estimator() = default;
        virtual float meanDepthEMA() const = 0;
        virtual float motionDepthScaleNow() const = 0;
        virtual PublishedDepth latest() const = 0;
        virtual DepthShift currentDepthShift() const = 0;
    };

    // The Remote Screen stream's buffers.
    class RemoteTarget {
    public:
        virtual ~RemoteTarget() = default;
        virtual std::shared_ptr<PixelBuffer> dequeueRenderTarget() = 0;  // null: none free
        virtual void frameReady(std::shared_ptr<PixelBuffer> buffer) = 0;
    };

    // Where each picture goes: the output window's surface or the Remote Screen stream.
    struct Target {
        enum class Kind { window, remote };
        Kind kind = Kind::window;
        std::shared_ptr<platform::GlSurface> layer;  // Kind::window
        std::shared_ptr<RemoteTarget> remote;        // Kind::remote

        static Target window(std::shared_ptr<platform::GlSurface> layer) {
            return {Kind::window, std::move(layer), nullptr};
        }
        static Target remoteStream(std::shared_ptr<RemoteTarget> remote) {
            return {Kind::remote, nullptr, std::move(remote)};
        }
    };

    struct Stats {
        int ticks = 0;
        int tickLate = 0;
        double tickMaxGapMs = 0;
        int poolStarved = 0;
    };

    // The frame-rate range a frame-rate cap asks for: none without a cap (0), 24-30 below 60,
    // 48-60 from 60 on.
    static std::optional<platform::FrameRateRange> frameRangeFor(int maxFPS);
    // The expected time between ticks for the late-tick count.
    static double periodMsFor(int maxFPS);

    // `refreshHz` is the refresh of the display that paces the loop (the output display, or the
    // source in Remote Screen mode; 0 when unknown). The creator passes frameRangeFor(maxFPS)
    // and periodMsFor(maxFPS) of the session's frame-rate cap.
    RenderLoop(std::shared_ptr<Renderer> renderer, Target target, double refreshHz,
               std::optional<platform::FrameRateRange> frameRange, double periodMs,
               platform::Clock& clock);
    ~RenderLoop();  // stop()

    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    // Main thread. Starts the render thread; returns when it is ready to tick or after 1.0 s.
    // False when the thread could not take the GPU (it has ended then).
    bool start();
    // Main thread. Has the renderer drop the picture in progress, then returns when the thread
    // has ended or after 2.0 s; a thread that has not ended is left running on its own state and
    // a log line says so.
    void stop();

    void setEstimator(std::shared_ptr<Estimator> estimator);
    void setAutoConvergence(bool on);
    void setAutoConvValue(double value);
    double autoConvValue() const;
    // Reads and zeroes the statistics.
    Stats takeStats();
    // Zeroes the statistics and forgets the previous tick's time.
    void resetStats();

    // The frame rate the loop ticks at (the display's refresh within the range).
    double tickRate() const;

    static constexpr std::chrono::milliseconds kStartBound{1000};
    static constexpr std::chrono::milliseconds kStopBound{2000};

private:
    struct Core;
    std::shared_ptr<Core> core_;
    NamedThread thread_;
};

}  // namespace ovistra
