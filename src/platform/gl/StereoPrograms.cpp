/*
 * Builds the GL programs, samplers and buffers for a stereo picture from one shader source, then
 * runs them one pass at a time. build() must succeed before any other method is called, and each
 * pass leaves its result in a texture or in the bound framebuffer for the caller to hand on. The
 * kernels share one pattern: bind the inputs, bind the output as an image, dispatch over the
 * output's size, then issue a barrier so that the next pass sees the writes. drawWarp() sends the
 * mesh in bands, paced by a fence that outlives the call, and drawOsd() blends a quad on top. The
 * passes share the context's binding state, so each sets the samplers, programs and tests it
 * relies on.
 */
#include "platform/gl/StereoPrograms.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ovistra::platform::gl {

namespace {

constexpr GLenum kMaxAnisotropy = 0x84FE;       // GL_TEXTURE_MAX_ANISOTROPY
constexpr GLenum kMaxAnisotropyLimit = 0x84FF;  // GL_MAX_TEXTURE_MAX_ANISOTROPY
// Warp colour sampling: beyond 8 taps the picture gets no sharper at the angles a warp makes.
constexpr float kAnisotropy = 8.0f;
// The depth that places everything on the screen plane at the default convergence.
constexpr float kFlatDepth = 0.55f;
// A band's wait is cut into slices of this length, so a stopping render thread is let go soon.
constexpr GLuint64 kBandWaitNs = 50'000'000;

// A core context lists its extensions one by one, by index, not as a single string. Whole names
// are compared, so a name that merely begins with the wanted one does not match.
bool hasGlExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* ext =
            reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (ext != nullptr && std::strcmp(ext, name) == 0) {
            return true;
        }
    }
    return false;
}

// Returns a shader the caller owns, or 0 with the entry's name and the driver's log in `detail`.
// All stages live in one source: the define, for example STAGE_warpVertex, switches on the part to
// compile.
GLuint compileStage(GLenum kind, const std::string& source, const char* entry,
                    std::string& detail) {
    const std::string header =
        std::string("#version 430 core\n#define STAGE_") + entry + " 1\n#line 1\n";
    const char* parts[] = {header.c_str(), source.c_str()};
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        detail = std::string(entry) + ": " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Takes over the shaders: they are deleted whether or not the link succeeds, so a caller must not
// use or delete them afterwards.
GLuint linkProgram(std::initializer_list<GLuint> shaders, const char* name, std::string& detail) {
    GLuint program = glCreateProgram();
    for (GLuint s : shaders) {
        glAttachShader(program, s);
    }
    glLinkProgram(program);
    for (GLuint s : shaders) {
        // A shader that is still attached is only marked for deletion and lives as long as the
        // program, hence the detach first.
        glDetachShader(program, s);
        glDeleteShader(s);
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        detail = std::string(name) + ": " + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Rounds up so that a partial group covers the right and top edges: 1920 x 1080 gives 120 x 68
// groups, which reach 1088 rows. Image writes beyond the texture's edge are dropped by GL.
void dispatchOver(int width, int height) {
    // 16 x 16 groups: the local size every kernel declares.
    glDispatchCompute(static_cast<GLuint>((width + 15) / 16),
                      static_cast<GLuint>((height + 15) / 16), 1);
    // Image writes are not ordered against later reads by themselves. Without this barrier the
    // next pass could sample or load old texels.
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
}

}  // namespace

// Needs the context current. Every name is 0 until build() makes it, so an object whose build
// stopped halfway releases just what it had got.
StereoPrograms::~StereoPrograms() {
    if (lastBand_ != nullptr) {
        glDeleteSync(lastBand_);
    }
    for (GLuint p : {warpProgram_, osdProgram_, smoothProgram_, dilateProgram_, voidMaskProgram_,
                     bridgeProgram_, jbuProgram_}) {
        if (p != 0) {
            glDeleteProgram(p);
        }
    }
    for (GLuint s : {linearSampler_, colorSampler_}) {
        if (s != 0) {
            glDeleteSamplers(1, &s);
        }
    }
    for (GLuint b : {warpUniforms_, osdUniforms_, meshVertices_, meshIndices_}) {
        if (b != 0) {
            glDeleteBuffers(1, &b);
        }
    }
    for (GLuint v : {meshVao_, emptyVao_}) {
        if (v != 0) {
            glDeleteVertexArrays(1, &v);
        }
    }
}

// Call it once per object, as new names are stored over the members without deleting earlier ones.
// After a failure the objects already made stay in the members for the destructor.
std::optional<GpuError> StereoPrograms::build(const std::string& source, std::string& detail) {
    // Every entry point must be in the source before anything is compiled.
    const char* entries[] = {"warpVertex",  "warpFragment", "dilateDepth",
                             "voidMask",    "bridgeVoid",   "jbuUpsample",
                             "smoothDepth", "osdVertex",    "osdFragment"};
    for (const char* entry : entries) {
        // A plain text search, so a missing stage is reported by name and not as a puzzling driver
        // message about an empty shader.
        if (source.find(std::string("STAGE_") + entry) == std::string::npos) {
            detail = std::string("missing entry point ") + entry;
            return GpuError::shaderCompile;
        }
    }
    auto renderProgram = [&](const char* vertex, const char* fragment) -> GLuint {
        GLuint vs = compileStage(GL_VERTEX_SHADER, source, vertex, detail);
        if (vs == 0) {
            return 0;
        }
        GLuint fs = compileStage(GL_FRAGMENT_SHADER, source, fragment, detail);
        if (fs == 0) {
            // linkProgram() is not reached on this path, so the vertex shader has to be released
            // here.
            glDeleteShader(vs);
            return 0;
        }
        return linkProgram({vs, fs}, vertex, detail);
    };
    auto computeProgram = [&](const char* entry) -> GLuint {
        GLuint cs = compileStage(GL_COMPUTE_SHADER, source, entry, detail);
        return cs == 0 ? 0 : linkProgram({cs}, entry, detail);
    };
    // The chain stops at the first program that comes out as 0, so `detail` keeps the words of
    // that failure.
    if ((osdProgram_ = renderProgram("osdVertex", "osdFragment")) == 0 ||
        (warpProgram_ = renderProgram("warpVertex", "warpFragment")) == 0 ||
        (dilateProgram_ = computeProgram("dilateDepth")) == 0 ||
        (voidMaskProgram_ = computeProgram("voidMask")) == 0 ||
        (bridgeProgram_ = computeProgram("bridgeVoid")) == 0 ||
        (jbuProgram_ = computeProgram("jbuUpsample")) == 0 ||
        (smoothProgram_ = computeProgram("smoothDepth")) == 0) {
        return GpuError::shaderCompile;
    }
    // The location is -1 if the linked program has no active "shift"; GL silently ignores a write
    // to -1, so jbuUpsample() then still runs.
    jbuShiftLocation_ = glGetUniformLocation(jbuProgram_, "shift");

    // Sampler objects override the textures' own filter and wrap settings. This one uses no mip
    // levels, so a texture with a single level can be read through it, and taps past the border
    // repeat the edge texel.
    glGenSamplers(1, &linearSampler_);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenSamplers(1, &colorSampler_);
    // Minifying reads the colour texture's mip levels too, so those it has must be filled before
    // drawWarp().
    glSamplerParameteri(colorSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(colorSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(colorSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(colorSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (hasGlExtension("GL_EXT_texture_filter_anisotropic") ||
        hasGlExtension("GL_ARB_texture_filter_anisotropic")) {
        // Stays at 1, meaning no anisotropy, if the query writes nothing. A driver limit of 16
        // gives 8 here, a limit of 4 gives 4.
        GLfloat limit = 1.0f;
        glGetFloatv(kMaxAnisotropyLimit, &limit);
        glSamplerParameterf(colorSampler_, kMaxAnisotropy, std::min(kAnisotropy, limit));
    }

    // Only the storage is made here; each draw writes its own fields. They are copied as raw
    // bytes, so the struct's layout must match the uniform block in the shader.
    glGenBuffers(1, &warpUniforms_);
    glBindBuffer(GL_UNIFORM_BUFFER, warpUniforms_);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(WarpUniforms), nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &osdUniforms_);
    glBindBuffer(GL_UNIFORM_BUFFER, osdUniforms_);
    // std140 rounds a block up to 16 bytes: 20 bytes of fields take 32.
    glBufferData(GL_UNIFORM_BUFFER, 32, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    // The mesh: row by row from the bottom (row 0 at NDC y = -1), column by column from the left.
    std::vector<float> vertices;
    vertices.reserve(static_cast<std::size_t>(kMeshColumns + 1) * (kMeshRows + 1) * 2);
    for (int row = 0; row <= kMeshRows; ++row) {
        for (int col = 0; col <= kMeshColumns; ++col) {
            // Maps the column to NDC: column 0 gives -1, column 256 gives -0.5 and column 1024
            // gives 1.
            vertices.push_back(static_cast<float>(col) / kMeshColumns * 2.0f - 1.0f);
            vertices.push_back(static_cast<float>(row) / kMeshRows * 2.0f - 1.0f);
        }
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(kIndexCount);
    // One more vertex than cells in a row. The whole mesh has 1025 x 577 = 591,425 vertices, too
    // many for 16-bit indices.
    constexpr std::uint32_t stride = kMeshColumns + 1;
    for (std::uint32_t r = 0; r < kMeshRows; ++r) {
        for (std::uint32_t c = 0; c < kMeshColumns; ++c) {
            const std::uint32_t b = r * stride + c;
            // Two counter-clockwise triangles per cell: the first cell gives 0, 1, 1025 and 1,
            // 1026, 1025. Cells are stored row by row, which lets drawWarp() pick a band as one
            // unbroken run of indices.
            indices.insert(indices.end(),
                           {b, b + 1, b + stride, b + 1, b + stride + 1, b + stride});
        }
    }
    glGenVertexArrays(1, &meshVao_);
    glGenVertexArrays(1, &emptyVao_);
    // The vertex array records the attribute's buffer and the index buffer while it is bound, so
    // both are set up before it is unbound. drawWarp() then binds this object alone.
    glBindVertexArray(meshVao_);
    glGenBuffers(1, &meshVertices_);
    glBindBuffer(GL_ARRAY_BUFFER, meshVertices_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glGenBuffers(1, &meshIndices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshIndices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    // GL keeps an error until it is asked for, so this check also catches errors left by the
    // sampler and uniform buffer calls above.
    if (glGetError() != GL_NO_ERROR) {
        detail = "mesh buffers";
        return GpuError::bufferAlloc;
    }

    // One texel is enough: with linear filtering and clamping, every coordinate reads the same
    // value, so the warp needs no separate path for a missing depth.
    flatDepth_ = Texture(GL_R32F, 1, 1);
    if (!flatDepth_) {
        detail = "flat depth texture";
        return GpuError::bufferAlloc;
    }
    flatDepth_.uploadFloats(&kFlatDepth);
    return std::nullopt;
}

// Input on texture unit 0, output on image unit 1, which must agree with the bindings in the
// shader source. As in the other kernels, input and output must be different textures, since
// sampling a texture while writing it gives undefined results.
void StereoPrograms::smoothDepth(const Texture& raw, const Texture& smoothed) {
    glUseProgram(smoothProgram_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, raw.id());
    glBindSampler(0, linearSampler_);
    glBindImageTexture(1, smoothed.id(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    dispatchOver(smoothed.width(), smoothed.height());
}

void StereoPrograms::dilateDepth(const Texture& depth, const Texture& dilated) {
    glUseProgram(dilateProgram_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, depth.id());
    glBindSampler(0, linearSampler_);
    glBindImageTexture(1, dilated.id(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    dispatchOver(dilated.width(), dilated.height());
}

void StereoPrograms::voidMask(const Texture& color, const Texture& mask) {
    glUseProgram(voidMaskProgram_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, color.id());
    glBindSampler(0, linearSampler_);
    // An 8-bit normalised format: what the kernel stores is clamped to 0..1 and rounded to one of
    // 256 levels.
    glBindImageTexture(1, mask.id(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R8);
    dispatchOver(mask.width(), mask.height());
}

// The second input takes unit 1, so the output moves to image unit 2. This leaves linearSampler_
// on unit 1 after the call.
void StereoPrograms::bridgeVoid(const Texture& depth, const Texture& mask, const Texture& bridged) {
    glUseProgram(bridgeProgram_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, depth.id());
    glBindSampler(0, linearSampler_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, mask.id());
    glBindSampler(1, linearSampler_);
    glBindImageTexture(2, bridged.id(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    dispatchOver(bridged.width(), bridged.height());
    // Makes unit 0 active again, so that later code binding a texture without choosing a unit does
    // not replace the one on unit 1.
    glActiveTexture(GL_TEXTURE0);
}

void StereoPrograms::jbuUpsample(const Texture& lowDepth, const Texture& color,
                                 const Texture& refined, float shiftX, float shiftY) {
    glUseProgram(jbuProgram_);
    // The shift is kept in the program between dispatches, so it is set on every call.
    glProgramUniform2f(jbuProgram_, jbuShiftLocation_, shiftX, shiftY);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, lowDepth.id());
    glBindSampler(0, linearSampler_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, color.id());
    glBindSampler(1, linearSampler_);
    // Half floats here, where the other depth kernels write 32-bit ones; `refined` must have a
    // matching format.
    glBindImageTexture(2, refined.id(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R16F);
    dispatchOver(refined.width(), refined.height());
    glActiveTexture(GL_TEXTURE0);
}

// Does not clear anything: the bound framebuffer needs a depth buffer the caller has cleared, or
// old depths would reject parts of the new picture.
bool StereoPrograms::drawWarp(const Texture* depth, const Texture& color,
                              const WarpUniforms& uniforms, int x, int y, int w, int h,
                              const std::atomic<bool>* abandon) {
    glViewport(x, y, w, h);
    glDisable(GL_BLEND);
    // A warped mesh can fold over itself. The depth test keeps the nearest surface there whatever
    // the order of the triangles, and drawOsd() leaves the comparison at GL_ALWAYS, so it is set
    // anew.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glUseProgram(warpProgram_);
    glBindBuffer(GL_UNIFORM_BUFFER, warpUniforms_);
    // GL keeps commands in order, so an eye drawn earlier still uses the values it was given even
    // if the GPU has not reached it yet.
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, warpUniforms_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, (depth != nullptr ? *depth : flatDepth_).id());
    glBindSampler(0, linearSampler_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, color.id());
    // The kernels put linearSampler_ on this unit, so the choice has to be made on each draw.
    glBindSampler(1, colorSampler_);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(meshVao_);
    // Row r's cells use the vertices of rows r and r + 1 and hold 6 indices per column.
    constexpr int kBandRows = kMeshRows / kWarpBands;
    constexpr GLuint kStride = kMeshColumns + 1;
    constexpr std::size_t kBandIndices = static_cast<std::size_t>(kBandRows) * kMeshColumns * 6;
    bool whole = true;
    for (int band = 0; band < kWarpBands; ++band) {
        // Tested before each band but not after the last: a flag raised during the eighth band
        // still gives true, as the eye is complete. Raised during the third, it leaves the lowest
        // 216 mesh rows drawn.
        if (abandon != nullptr && abandon->load()) {
            whole = false;
            break;
        }
        const auto firstRow = static_cast<GLuint>(band * kBandRows);
        // The range tells the driver which vertices a band can touch. With 72 rows per band, band
        // 0 uses vertices 0 to 74,824 and band 1 starts at 73,800, since the two share a row. Band
        // 1's indices start at 442,368, a byte offset of 1,769,472.
        glDrawRangeElements(
            GL_TRIANGLES, firstRow * kStride, (firstRow + kBandRows) * kStride + kMeshColumns,
            static_cast<GLsizei>(kBandIndices), GL_UNSIGNED_INT,
            // GL takes the offset into the bound index buffer in a pointer's clothing.
            reinterpret_cast<const void*>(  // NOLINT(performance-no-int-to-ptr)
                band * kBandIndices * sizeof(std::uint32_t)));
        // Runs after the last band too, so the first band of the next drawWarp() waits for the
        // final one of this call.
        throttleBands(abandon);
    }
    glBindVertexArray(0);
    return whole;
}

// llvmpipe bins a band (150,000 triangles) into scenes of up to 36 MB faster than its threads
// raster them on a busy machine, and the memory of every scene queued at once stayed with the
// process: unthrottled, a session grew in steps of 37 MB (485 to 807 MB in 10 minutes) each time
// the render thread got further ahead. With one band rastered while the next is binned, at most
// two bands' scenes exist (a session stayed at 474 MB for 12 minutes) and whole pictures take as
// long as before (make bench, within its noise); on a hardware GPU the wait is a formality.
void StereoPrograms::throttleBands(const std::atomic<bool>* abandon) {
    GLsync drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Null only before the first band ever drawn. Just a timeout repeats the wait; a signalled
    // fence or a failed wait ends it.
    if (lastBand_ != nullptr) {
        // The flush sends the band just drawn to the rasteriser while this waits for the one
        // before it; a stopping render thread is let go.
        while (glClientWaitSync(lastBand_, GL_SYNC_FLUSH_COMMANDS_BIT, kBandWaitNs) ==
                   GL_TIMEOUT_EXPIRED &&
               (abandon == nullptr || !abandon->load())) {
        }
        // After an abandoned wait the fence may be unsignalled still; GL allows deleting it in
        // that state.
        glDeleteSync(lastBand_);
    }
    lastBand_ = drawn;
}

// Meant to follow the warp, as it blends with what the framebuffer already holds.
void StereoPrograms::drawOsd(const Texture& pill, const OsdUniforms& uniforms, int x, int y, int w,
                             int h) {
    glViewport(x, y, w, h);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // The colour is already multiplied by its alpha, so it is added as it is: half-transparent
    // white, stored as 0.5, over 0.2 gives 0.5 + 0.2 x 0.5 = 0.6.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glUseProgram(osdProgram_);
    glBindBuffer(GL_UNIFORM_BUFFER, osdUniforms_);
    // The struct must fit the 32 bytes set aside in build(); GL rejects a larger write and the old
    // fields would remain.
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, osdUniforms_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, pill.id());
    glBindSampler(0, linearSampler_);
    // A core context refuses to draw with no vertex array bound, even when the shader reads no
    // attributes.
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    // Clearing the depth buffer obeys this mask, so leaving it off would make the next clear do
    // nothing.
    glDepthMask(GL_TRUE);
}

}  // namespace ovistra::platform::gl
