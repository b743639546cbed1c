#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "platform/gl/GlObjects.h"

namespace ovistra::platform::gl {

// The compiled stereo shader program (warp, the five depth kernels, the OSD quad) with the fixed
// objects it draws with: samplers, the warp mesh and the flat depth. Each call dispatches one
// kernel or draws into the framebuffer that is bound; the context must be current.
class StereoPrograms {
public:
    // The warp mesh: 1024 x 576 cells. Fine enough that a depth edge bends the picture within a
    // texel of a 1920-wide eye, coarse enough that three depth taps per vertex stay cheap.
    static constexpr int kMeshColumns = 1024;
    static constexpr int kMeshRows = 576;
    static constexpr int kIndexCount = kMeshColumns * kMeshRows * 6;
    // The warp is drawn as this many bands of mesh rows, one draw call each. A software
    // rasteriser runs the vertex work of a draw inside the call (about a third of a second per
    // eye on llvmpipe); between bands a stopping render thread is let go.
    static constexpr int kWarpBands = 8;
    static_assert(kMeshRows % kWarpBands == 0);

    StereoPrograms() = default;
    ~StereoPrograms();
    StereoPrograms(const StereoPrograms&) = delete;
    StereoPrograms& operator=(const StereoPrograms&) = delete;

    // Compiles every stage of `source` and makes the fixed objects. On failure returns the error
    // kind, with the driver's words in `detail`.
    std::optional<GpuError> build(const std::string& source, std::string& detail);

    void smoothDepth(const Texture& raw, const Texture& smoothed);
    void dilateDepth(const Texture& depth, const Texture& dilated);
    void voidMask(const Texture& color, const Texture& mask);
    void bridgeVoid(const Texture& depth, const Texture& mask, const Texture& bridged);
    void jbuUpsample(const Texture& lowDepth, const Texture& color, const Texture& refined,
                     float shiftX, float shiftY);

    // One eye's warp into the viewport (x, y, w, h) of the bound framebuffer (depth test "less").
    // `depth` null: the flat 0.55. False when `abandon` was set before the last band was drawn
    // (the eye is left unfinished).
    bool drawWarp(const Texture* depth, const Texture& color, const WarpUniforms& uniforms, int x,
                  int y, int w, int h, const std::atomic<bool>* abandon = nullptr);
    // The OSD quad over one eye's viewport (premultiplied blending, no depth test).
    void drawOsd(const Texture& pill, const OsdUniforms& uniforms, int x, int y, int w, int h);

    const Texture& flatDepth() const { return flatDepth_; }

private:
    // Called after each warp band is drawn: fences it and waits for the band drawn before it.
    void throttleBands(const std::atomic<bool>* abandon);

    GLuint warpProgram_ = 0;
    GLuint osdProgram_ = 0;
    GLuint smoothProgram_ = 0;
    GLuint dilateProgram_ = 0;
    GLuint voidMaskProgram_ = 0;
    GLuint bridgeProgram_ = 0;
    GLuint jbuProgram_ = 0;
    GLint jbuShiftLocation_ = -1;
    GLuint linearSampler_ = 0;  // depth and kernel reads
    GLuint colorSampler_ = 0;   // trilinear + anisotropic, for the warp's colour
    GLuint warpUniforms_ = 0;
    GLuint osdUniforms_ = 0;
    GLuint meshVao_ = 0;
    GLuint meshVertices_ = 0;
    GLuint meshIndices_ = 0;
    GLuint emptyVao_ = 0;  // the OSD quad takes its corners from the vertex id
    Texture flatDepth_;
    GLsync lastBand_ = nullptr;  // the fence after the last band drawn
};

}  // namespace ovistra::platform::gl
