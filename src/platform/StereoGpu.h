#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/BgraView.h"

namespace ovistra::platform {

// Views of CPU images the caller owns for the duration of the call.
struct FloatPlaneView {
    const float* data = nullptr;  // row-major, row 0 at the top
    int width = 0;
    int height = 0;
};
struct BgraTarget {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

struct GpuSize {
    int width = 0;
    int height = 0;
    bool operator==(const GpuSize&) const = default;
};

// The eight floats the warp reads per eye, in the order the shader's uniform block declares them.
struct WarpUniforms {
    float eyeSign = 1.0f;
    float strength = 0.0f;
    float convergence = 0.0f;
    float invert = 0.0f;
    float edgeBand = 0.0f;
    float depthTexel = 1.0f;
    float fitX = 1.0f;
    float fitY = 1.0f;
    bool operator==(const WarpUniforms&) const = default;
};
static_assert(sizeof(WarpUniforms) == 32);

// The on-screen-display quad in one eye's normalised device coordinates, and its fade.
struct OsdUniforms {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float alpha = 0.0f;
    bool operator==(const OsdUniforms&) const = default;
};
static_assert(sizeof(OsdUniforms) == 20);

struct OsdDraw {
    std::uint64_t gen = 0;  // a new generation means a new image to upload
    BgraView image;         // premultiplied BGRA, row 0 at the top of the pill
    OsdUniforms quad;
};

// Everything one side-by-side picture needs besides its target.
struct PictureDraw {
    int colorSlot = 0;          // colour texture uploaded by uploadColor()
    bool refinedDepth = false;  // warp by the refined depth of refineDepth(), else by the flat 0.55
    WarpUniforms leftEye;       // drawn into the left half
    WarpUniforms rightEye;      // drawn into the right half
    std::optional<OsdDraw> osd;  // drawn over both eyes when present
    // Read before each pass and before the picture is presented or read back: once set, the
    // rest of the picture is dropped and the call returns false. A stopping render thread must
    // not wait for a whole picture on a slow GPU (a software rasteriser takes a second or more
    // for a wide output).
    const std::atomic<bool>* abandon = nullptr;

    bool abandoned() const { return abandon != nullptr && abandon->load(); }
};

// A window the GPU presents into (the output window). Made by StereoGpu::createWindowSurface;
// usable from the GPU's thread only, but may be destroyed on any thread.
class GlSurface {
public:
    GlSurface() : serial_(nextSerial()) {}
    virtual ~GlSurface() = default;
    GlSurface(const GlSurface&) = delete;
    GlSurface& operator=(const GlSurface&) = delete;

    // Size of the drawable the next picture gets, in pixels; {0, 0} when the window has none
    // (unmapped, destroyed, zero-sized).
    virtual GpuSize drawableSize() const = 0;

    // Identity of the surface, never reused within the process (addresses are).
    std::uint64_t serial() const { return serial_; }

private:
    static std::uint64_t nextSerial() {
        static std::atomic<std::uint64_t> counter{0};
        return ++counter;
    }
    std::uint64_t serial_;
};

// Construction failures, in the renderer's terms.
enum class GpuError { noDevice, shaderCompile, textureCache, bufferAlloc };

// The stereo renderer's GPU: colour slots, the depth refinement passes, the two-eye warp and the
// on-screen-display quad. Every call except cancelReadbacks() and createWindowSurface() runs on
// the one thread that owns the GPU at the time (the render thread); the first call on a thread
// takes the context, releaseThread() gives it back so another thread can take it.
class StereoGpu {
public:
    using ReadbackDone = std::function<void()>;

    virtual ~StereoGpu() = default;

    // Copies a captured frame into colour slot `slot`, remaking the slot's texture when its size
    // or mipmap choice differs; builds the mip chain when `mipmaps`. False: the slot is unusable.
    virtual bool uploadColor(int slot, const BgraView& frame, bool mipmaps) = 0;

    // Makes the refinement textures for a depth map of `depth` size and a refined map of `refined`
    // size when absent or of another size. `lowGroupRemade` tells that the depth-size group was
    // made again (what prepareDepth() computed is gone). False: a texture could not be made.
    virtual bool ensureIntermediates(GpuSize depth, GpuSize refined, bool& lowGroupRemade) = 0;
    virtual void dropIntermediates() = 0;

    // Uploads a depth map and smooths it (then dilates it when `dilate`).
    virtual bool prepareDepth(const FloatPlaneView& depth, bool dilate) = 0;
    // Void mask from the colour slot, bridge of the smoothed (`fromSmoothed`) or dilated map,
    // joint-bilateral upsample with the motion shift into the refined map.
    virtual bool refineDepth(int colorSlot, bool fromSmoothed, float shiftX, float shiftY) = 0;

    // Draws one picture into the window's next drawable and presents it.
    virtual bool drawToSurface(GlSurface& surface, const PictureDraw& draw) = 0;
    // Draws one picture of the target's size and reads it back without waiting; `done` runs on
    // the GPU thread (inside a later GPU call or pollReadbacks()) once the pixels are in `target`.
    // `done` owns whatever keeps `target` alive: dropping it releases the buffer.
    virtual bool drawToBuffer(const BgraTarget& target, const PictureDraw& draw,
                              ReadbackDone done) = 0;
    // Runs the completions of finished read-backs; with `wait`, waits for all of them first.
    virtual void pollReadbacks(bool wait) = 0;
    // Any thread: forgets the completions of read-backs still in flight (dropped at once, so
    // their buffers go back to their owners; they never run).
    virtual void cancelReadbacks() = 0;

    // Any thread: a surface over an X11 window (its XID).
    virtual std::unique_ptr<GlSurface> createWindowSurface(std::uint64_t x11Window) = 0;

    // Takes the context on the calling thread; false while another thread still holds it.
    virtual bool acquireThread() = 0;
    // Gives the context back so that another thread can take it.
    virtual void releaseThread() = 0;
};

// What making a GPU gave: the GPU, or why there is none.
struct StereoGpuResult {
    std::unique_ptr<StereoGpu> gpu;
    std::optional<GpuError> error;
    std::string detail;  // what the driver said, for the log
};
// Makes a GPU from the text of the stereo shader program; the composition root chooses the
// backend (OpenGL 4.3, `gl::GlStereoGpu::create`, which fails with noDevice when no core context
// with compute shaders can be made).
using StereoGpuFactory = std::function<StereoGpuResult(const std::string& shaderSource)>;

}  // namespace ovistra::platform
