#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/NamedThread.h"
#include "engine/DepthPlane.h"
#include "engine/PixelBuffer.h"
#include "platform/Clock.h"
#include "platform/FrameClock.h"

namespace ovistra {

// The render thread "vantor.render": once per frame of the output display it eases the
// automatic convergence, hands the newest depth map to the renderer and has it draw one
// side-by-side picture into the output window or into a Remote Screen buffer.
class RenderLoop {
public:
    // The depth map a tick renders with.
    struct DepthInput {
        DepthPlaneRef depth;  // null: flat depth
        std::uint64_t generation = 0;
        std::array<float, 2> shift{0, 0};
    };

    // What the loop drives of the stereo renderer. Called on the render thread only, except
    // where noted.
    class Renderer {
    public:
        virtual ~Renderer() = default;
        // First and last calls on the render thread (the GL context is made current there).
        virtual void attachToRenderThread() = 0;
        virtual void detachFromRenderThread() = 0;
        virtual bool hasColorFrame() = 0;
        virtual void setConvergenceOverride(std::optional<float> value) = 0;
        virtual void setMotionDepthScale(float scale) = 0;
        // Draws into the output window and swaps; true when it presented through a swap that
        // waited for the vertical blank (the swap then paced the loop).
        virtual bool renderToWindow(const DepthInput& depth) = 0;
        // Draws into a Remote Screen buffer; `completion` runs once the picture is in it.
        virtual void renderInto(const DepthInput& depth, std::shared_ptr<PixelBuffer> target,
                                std::function<void()> completion) = 0;
    };

    // What the loop reads of the depth estimator (each under the estimator's own locks).
    class Estimator {
    public:
        virtual ~Estimator() = default;
        virtual double meanDepthEMA() = 0;
        virtual float motionDepthScaleNow() = 0;
        virtual DepthInput latestDepth() = 0;
    };

    // The Remote Screen stream's buffers.
    class RemoteTarget {
    public:
        virtual ~RemoteTarget() = default;
        virtual std::shared_ptr<PixelBuffer> dequeueRenderTarget() = 0;  // null: none free
        virtual void frameReady(std::shared_ptr<PixelBuffer> buffer) = 0;
    };

    struct Target {
        enum class Kind { window, remote };
        Kind kind = Kind::window;
        std::shared_ptr<RemoteTarget> remote;  // for Kind::remote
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

    // `refreshHz` is the output display's refresh (0 when unknown).
    RenderLoop(std::shared_ptr<Renderer> renderer, Target target, double refreshHz,
               std::optional<platform::FrameRateRange> frameRange, double periodMs,
               platform::Clock& clock);
    ~RenderLoop();  // stop()

    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    // Main thread. Starts the render thread; returns when it is ready to tick or after 1.0 s.
    void start();
    // Main thread. Returns when the thread has ended or after 2.0 s; a thread that has not
    // ended is left running on its own state and a log line says so.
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
