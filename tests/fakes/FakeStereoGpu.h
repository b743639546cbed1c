#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/StereoGpu.h"

namespace ovistra::fakes {

// A GPU that records what it is asked to do. Read-backs complete when the test says so
// (completeReadbacks()) or on pollReadbacks(true); failures are switched on by hand.
class FakeStereoGpu final : public platform::StereoGpu {
public:
    struct Upload {
        int slot;
        int width;
        int height;
        bool mipmaps;
        std::uint8_t firstByte;  // identifies the frame in tests
    };
    struct Picture {
        std::uint64_t surfaceSerial;  // 0 for a buffer target
        platform::GpuSize size;
        platform::PictureDraw draw;
    };
    struct Prepare {
        int width;
        int height;
        bool dilate;
        float firstValue;
    };
    struct Refine {
        int colorSlot;
        bool fromSmoothed;
        float shiftX;
        float shiftY;
    };

    class Surface final : public platform::GlSurface {
    public:
        explicit Surface(platform::GpuSize size) : size(size) {}
        platform::GpuSize drawableSize() const override { return size; }
        platform::GpuSize size;
    };

    bool uploadColor(int slot, const platform::BgraView& frame, bool mipmaps) override;
    bool ensureIntermediates(platform::GpuSize depth, platform::GpuSize refined,
                             bool& lowGroupRemade) override;
    void dropIntermediates() override;
    bool prepareDepth(const platform::FloatPlaneView& depth, bool dilate) override;
    bool refineDepth(int colorSlot, bool fromSmoothed, float shiftX, float shiftY) override;
    bool drawToSurface(platform::GlSurface& surface, const platform::PictureDraw& draw) override;
    bool drawToBuffer(const platform::BgraTarget& target, const platform::PictureDraw& draw,
                      ReadbackDone done) override;
    void pollReadbacks(bool wait) override;
    void cancelReadbacks() override;
    std::unique_ptr<platform::GlSurface> createWindowSurface(std::uint64_t x11Window) override;
    bool acquireThread() override {
        ++acquires;
        return !failAcquire;
    }
    void releaseThread() override { ++releases; }

    // Completes the read-backs in flight (fills their targets with 0x7F).
    void completeReadbacks();
    std::size_t readbacksInFlight() const;

    // Recorded calls.
    std::vector<Upload> uploads;
    std::vector<Prepare> prepares;
    std::vector<Refine> refines;
    std::vector<Picture> pictures;
    int intermediatesMade = 0;
    int intermediatesDropped = 0;
    int acquires = 0;
    int releases = 0;

    // Failure switches.
    bool failIntermediates = false;
    bool failDraw = false;
    bool failAcquire = false;
    bool failSurface = false;

private:
    platform::GpuSize depthSize_;
    platform::GpuSize refinedSize_;
    mutable std::mutex mutex_;  // guards pending_ (cancelled from any thread)
    std::vector<std::pair<platform::BgraTarget, ReadbackDone>> pending_;
};

}  // namespace ovistra::fakes
