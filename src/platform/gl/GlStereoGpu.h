#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/StereoGpu.h"
#include "platform/gl/GlContext.h"
#include "platform/gl/GlObjects.h"
#include "platform/gl/StereoPrograms.h"

namespace ovistra::platform::gl {

// StereoGpu on OpenGL 4.3: colour slots uploaded through a pixel-buffer object, the refinement
// intermediates, one framebuffer (colour + 32-bit float depth) per target size, window
// presentation by a blit into the window's back buffer, and asynchronous read-backs
// (pixel-buffer object + fence) for buffer targets.
class GlStereoGpu final : public StereoGpu {
public:
    static StereoGpuResult create(const std::string& shaderSource);
    ~GlStereoGpu() override;

    bool uploadColor(int slot, const BgraView& frame, bool mipmaps) override;
    bool ensureIntermediates(GpuSize depth, GpuSize refined, bool& lowGroupRemade) override;
    void dropIntermediates() override;
    bool prepareDepth(const FloatPlaneView& depth, bool dilate) override;
    bool refineDepth(int colorSlot, bool fromSmoothed, float shiftX, float shiftY) override;
    bool drawToSurface(GlSurface& surface, const PictureDraw& draw) override;
    bool drawToBuffer(const BgraTarget& target, const PictureDraw& draw,
                      ReadbackDone done) override;
    void pollReadbacks(bool wait) override;
    void cancelReadbacks() override;
    std::unique_ptr<GlSurface> createWindowSurface(std::uint64_t x11Window) override;
    bool acquireThread() override { return bind(); }
    void releaseThread() override;

    // Inspection for tests: the refinement textures of the last pictures.
    const Texture& smoothedDepth() const { return smoothed_; }
    const Texture& dilatedDepth() const { return dilated_; }
    const Texture& voidMaskTexture() const { return voidMask_; }
    const Texture& bridgedDepth() const { return bridged_; }
    const Texture& refinedDepth() const { return refined_; }
    int colorLevels(int slot) const;

    // Measurement for the benchmarks: with timing on, every pass (upload, mip chain, each kernel,
    // each eye's warp, the OSD, the present) is bracketed by GL timestamp queries and waited for
    // before and after (so it costs what it costs alone; never on in the application).
    struct PassTime {
        std::string name;
        int count = 0;      // passes summed into the figures
        double gpuMs = 0;   // between the pass's two GL timestamps
        double wallMs = 0;  // on the calling thread, the pass finished
    };
    void setPassTiming(bool on);
    // The times summed per pass name since the last call, in the order the passes first ran.
    std::vector<PassTime> takePassTimes();

private:
    GlStereoGpu() = default;
    bool bind(void* surface = nullptr);
    bool ensureTarget(GpuSize size);
    bool drawPicture(GpuSize size, const PictureDraw& draw);

    struct Readback {
        GLuint pbo = 0;
        GLsync fence = nullptr;
        BgraTarget target;
        GLsizeiptr bytes = 0;
        std::uint64_t id = 0;  // key of its completion in pendingDone_
    };
    void finishReadback(Readback& readback);

    class PassScope;  // one timed pass
    struct PendingPass {
        const char* name;
        GLuint queries[2];
        double wallMs;
    };
    bool passTiming_ = false;
    std::vector<PendingPass> pendingPasses_;

    std::unique_ptr<GlContext> context_;
    StereoPrograms programs_;
    std::vector<Texture> colorSlots_;
    GLuint uploadPbo_ = 0;
    GLsizeiptr uploadPboBytes_ = 0;  // size of its storage
    Texture rawDepth_, smoothed_, dilated_, bridged_, voidMask_, refined_;
    Texture osdTexture_;
    std::uint64_t osdGen_ = 0;
    GLuint framebuffer_ = 0;
    GLuint colorBuffer_ = 0;
    GLuint depthBuffer_ = 0;  // the warp's 32-bit float depth
    GpuSize targetSize_;
    std::deque<Readback> readbacks_;         // render thread only
    std::vector<GLuint> spareReadbackPbos_;  // of finished read-backs, all spareReadbackBytes_ long
    GLsizeiptr spareReadbackBytes_ = 0;
    std::uint64_t nextReadbackId_ = 0;
    std::mutex readbackMutex_;  // guards pendingDone_ (cancelled from any thread)
    std::map<std::uint64_t, ReadbackDone> pendingDone_;
};

}  // namespace ovistra::platform::gl
