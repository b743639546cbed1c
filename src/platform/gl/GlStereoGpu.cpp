/*
 * Turns colour frames and depth planes into side-by-side stereo pictures with one GL context. A
 * picture needs a colour slot filled by uploadColor(); for warping by depth,
 * ensureIntermediates(), prepareDepth() and refineDepth() run before it and leave their result in
 * refined_. drawPicture() then warps the colour once per eye into a shared off-screen framebuffer,
 * which is either blitted to a window or read back through a pixel buffer and a fence. Read-backs
 * are finished by later calls, on the thread that holds the context; only the map of their
 * completions is shared with other threads, under readbackMutex_.
 */
#include "platform/gl/GlStereoGpu.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

namespace ovistra::platform::gl {

namespace {

// Read-backs in flight before a new one waits for the oldest: three pictures cover the GPU's
// latency on a real device; more would only queue memory behind a stalled consumer.
constexpr std::size_t kMaxReadbacksInFlight = 3;
// A fence that is not signalled within this is a hung GPU; the wait gives up and tries again
// on the next call instead of blocking the render thread for good.
constexpr GLuint64 kFenceWaitNs = 1'000'000'000;

}  // namespace

// Times the GL commands issued during its lifetime, so the enclosing block decides what a pass
// covers. With timing off gpu_ is null and both ends return at once. The name is kept as a bare
// pointer until takePassTimes(), so it must be a string literal or live as long.
class GlStereoGpu::PassScope {
public:
    PassScope(GlStereoGpu& gpu, const char* name)
        : gpu_(gpu.passTiming_ ? &gpu : nullptr), name_(name) {
        if (gpu_ == nullptr) {
            return;
        }
        // Drains earlier work first, so that neither clock counts commands issued before the pass.
        glFinish();
        glGenQueries(2, queries_);
        glQueryCounter(queries_[0], GL_TIMESTAMP);
        start_ = std::chrono::steady_clock::now();
    }
    ~PassScope() {
        if (gpu_ == nullptr) {
            return;
        }
        // The end timestamp is queued behind the pass's own commands; the finish after it makes
        // the wall time include their execution.
        glQueryCounter(queries_[1], GL_TIMESTAMP);
        glFinish();
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
                .count();
        gpu_->pendingPasses_.push_back({name_, {queries_[0], queries_[1]}, wallMs});
    }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    GlStereoGpu* gpu_;
    const char* name_;
    GLuint queries_[2] = {0, 0};
    std::chrono::steady_clock::time_point start_;
};

void GlStereoGpu::setPassTiming(bool on) {
    passTiming_ = on;
}

// Empties pendingPasses_, merging entries of equal name and deleting their queries. When the
// context cannot be bound the entries stay for a later call.
std::vector<GlStereoGpu::PassTime> GlStereoGpu::takePassTimes() {
    std::vector<PassTime> out;
    if (!bind()) {
        return out;
    }
    for (const PendingPass& pass : pendingPasses_) {
        GLuint64 t0 = 0, t1 = 0;
        glGetQueryObjectui64v(pass.queries[0], GL_QUERY_RESULT, &t0);
        glGetQueryObjectui64v(pass.queries[1], GL_QUERY_RESULT, &t1);
        glDeleteQueries(2, pass.queries);
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const PassTime& p) { return p.name == pass.name; });
        if (it == out.end()) {
            out.push_back({pass.name});
            // push_back may have moved the elements, so the iterator is taken afresh.
            it = out.end() - 1;
        }
        ++it->count;
        // Timestamps are in nanoseconds: a difference of 2,500,000 adds 2.5 ms. The comparison
        // keeps the unsigned subtraction from wrapping when the second is not later.
        it->gpuMs += t1 > t0 ? static_cast<double>(t1 - t0) / 1e6 : 0.0;
        it->wallMs += pass.wallMs;
    }
    pendingPasses_.clear();
    return out;
}

// Each failure returns a null GPU with an error and a text; whatever was built by then is freed by
// the destructor as gpu goes out of scope.
StereoGpuResult GlStereoGpu::create(const std::string& shaderSource) {
    auto context = GlContext::create();
    if (!context.context) {
        return {nullptr, GpuError::noDevice, context.error};
    }
    std::unique_ptr<GlStereoGpu> gpu(new GlStereoGpu());
    gpu->context_ = std::move(context.context);
    if (!gpu->bind()) {
        return {nullptr, GpuError::noDevice, "the OpenGL context cannot be made current"};
    }
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Compute shaders are core from 4.3 on: 4.2 is refused, 4.3 passes.
    if (major < 4 || (major == 4 && minor < 3)) {
        return {nullptr, GpuError::noDevice,
                "OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                    " has no compute shaders"};
    }
    std::string detail;
    if (auto error = gpu->programs_.build(shaderSource, detail)) {
        return {nullptr, *error, detail};
    }
    glGenBuffers(1, &gpu->uploadPbo_);
    if (gpu->uploadPbo_ == 0) {
        return {nullptr, GpuError::textureCache, "upload buffer"};
    }
    glFinish();
    // Built on the constructing thread, used on the render thread.
    gpu->releaseThread();
    return {std::move(gpu), std::nullopt, {}};
}

GlStereoGpu::~GlStereoGpu() {
    // Comes before the bind so that waiting completions are let go even when the context cannot be
    // had.
    cancelReadbacks();
    if (!bind()) {
        // Another thread still holds the context: destroying the context frees the objects.
        return;
    }
    // These raw names have no owner object. The textures delete themselves after this body, while
    // the context still exists, because context_ is declared before them and so destroyed later.
    for (auto& readback : readbacks_) {
        glDeleteSync(readback.fence);
        glDeleteBuffers(1, &readback.pbo);
    }
    if (uploadPbo_ != 0) {
        glDeleteBuffers(1, &uploadPbo_);
    }
    if (!spareReadbackPbos_.empty()) {
        glDeleteBuffers(static_cast<GLsizei>(spareReadbackPbos_.size()), spareReadbackPbos_.data());
    }
    if (framebuffer_ != 0) {
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteRenderbuffers(1, &colorBuffer_);
        glDeleteRenderbuffers(1, &depthBuffer_);
    }
}

// Without a surface, a context already current here is left as it is, including any window surface
// bound to it. That lets the methods called inside drawToSurface() bind again without losing the
// window. A given surface is always passed on to makeCurrent().
bool GlStereoGpu::bind(void* surface) {
    if (surface == nullptr && context_->isCurrent()) {
        return true;
    }
    return context_->makeCurrent(surface);
}

// A context can be current on only one thread at a time, so this must run before another thread
// can take it. Does nothing when the context is not current here.
void GlStereoGpu::releaseThread() {
    if (context_->isCurrent()) {
        glFlush();
        context_->release();
    }
}

// Gives 0 for a slot out of range and for one that has had no upload yet.
int GlStereoGpu::colorLevels(int slot) const {
    return slot >= 0 && slot < static_cast<int>(colorSlots_.size()) ? colorSlots_[slot].levels()
                                                                    : 0;
}

bool GlStereoGpu::uploadColor(int slot, const BgraView& frame, bool mipmaps) {
    // Rows may be padded but not shorter than width * 4 bytes. All checks come before bind(), so a
    // bad frame leaves the context alone.
    if (slot < 0 || frame.data == nullptr || frame.width < 1 || frame.height < 1 ||
        frame.bytesPerRow < frame.width * 4 || !bind()) {
        return false;
    }
    if (slot >= static_cast<int>(colorSlots_.size())) {
        // Growing moves the textures, so references into colorSlots_ taken before this are
        // invalid. Slots skipped over stay empty and test false, which the drawing methods check.
        colorSlots_.resize(static_cast<std::size_t>(slot) + 1);
    }
    Texture& texture = colorSlots_[slot];
    const int levels = mipmaps ? fullMipLevels(frame.width, frame.height) : 1;
    // A change of the mipmaps flag alone also replaces the texture, since the level count is fixed
    // with its storage.
    if (!texture || texture.width() != frame.width || texture.height() != frame.height ||
        texture.levels() != levels) {
        texture = Texture(GL_RGBA8, frame.width, frame.height, levels);
        if (!texture) {
            return false;
        }
    }
    // Through a pixel-buffer object: the copy into GPU memory runs without stalling on the
    // texture while the previous picture still reads it. The buffer's storage is made once per
    // frame size (fresh storage every frame costs a large allocation and its page faults each
    // time); mapping with "invalidate" lets a driver whose copy is still in flight hand out other
    // memory instead of waiting.
    std::optional<PassScope> pass(std::in_place, *this, "upload");
    const auto rowBytes = static_cast<std::size_t>(frame.width) * 4;
    const auto bytes = static_cast<GLsizeiptr>(rowBytes * frame.height);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, uploadPbo_);
    if (uploadPboBytes_ != bytes) {
        glBufferData(GL_PIXEL_UNPACK_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        uploadPboBytes_ = bytes;
    }
    auto* mapped = static_cast<std::uint8_t*>(glMapBufferRange(
        GL_PIXEL_UNPACK_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    if (mapped == nullptr) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        // Forgetting the size makes the next upload allocate the storage anew.
        uploadPboBytes_ = 0;
        return false;
    }
    if (static_cast<std::size_t>(frame.bytesPerRow) == rowBytes) {
        std::memcpy(mapped, frame.data, rowBytes * frame.height);
    } else {
        // Drops the padding row by row: at width 1918 a row holds 7672 bytes, so with 7680 bytes
        // per source row, row 2 is read at 15360 and written at 15344.
        for (int y = 0; y < frame.height; ++y) {
            std::memcpy(mapped + rowBytes * y,
                        frame.data + static_cast<std::size_t>(frame.bytesPerRow) * y, rowBytes);
        }
    }
    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, texture.id());
    // With the unpack buffer bound, the null pointer means offset 0 in that buffer.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Ends the timed upload here, so the mip chain is measured as a pass of its own.
    pass.reset();
    if (levels > 1) {
        PassScope mips(*this, "mip chain");
        // Works on the texture still bound from the upload above; levels 1 and up are stale until
        // this has run.
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    return glGetError() == GL_NO_ERROR;
}

// Keeps two groups: five textures at depth size, judged by dilated_ alone, and refined_ at its own
// size. A new refined size therefore leaves the prepared depth in place. When lowGroupRemade comes
// back true the depth textures are fresh and hold no depth, so prepareDepth() has to run again
// before refineDepth().
bool GlStereoGpu::ensureIntermediates(GpuSize depth, GpuSize refined, bool& lowGroupRemade) {
    lowGroupRemade = false;
    if (depth.width < 1 || depth.height < 1 || refined.width < 1 || refined.height < 1 || !bind()) {
        return false;
    }
    if (!dilated_ || dilated_.size() != depth) {
        lowGroupRemade = true;
        rawDepth_ = Texture(GL_R32F, depth.width, depth.height);
        smoothed_ = Texture(GL_R32F, depth.width, depth.height);
        dilated_ = Texture(GL_R32F, depth.width, depth.height);
        bridged_ = Texture(GL_R32F, depth.width, depth.height);
        voidMask_ = Texture(GL_R8, depth.width, depth.height);
    }
    if (!refined_ || refined_.size() != refined) {
        refined_ = Texture(GL_R16F, refined.width, refined.height);
    }
    return rawDepth_ && smoothed_ && dilated_ && bridged_ && voidMask_ && refined_;
}

// Afterwards prepareDepth() and refineDepth() return false until ensureIntermediates() has made
// the textures again, and drawPicture() passes no depth to the warp.
void GlStereoGpu::dropIntermediates() {
    if (!bind()) {
        return;
    }
    rawDepth_.reset();
    smoothed_.reset();
    dilated_.reset();
    bridged_.reset();
    voidMask_.reset();
    refined_.reset();
}

// Uploads the plane to rawDepth_, smooths it into smoothed_ and, if asked, dilates that into
// dilated_. The plane must have exactly the size given to ensureIntermediates(). Without dilate,
// dilated_ keeps its earlier content, so refineDepth() should then be called with fromSmoothed
// set.
bool GlStereoGpu::prepareDepth(const FloatPlaneView& depth, bool dilate) {
    if (!bind() || !rawDepth_ || depth.data == nullptr ||
        rawDepth_.size() != GpuSize{depth.width, depth.height}) {
        return false;
    }
    {
        PassScope pass(*this, "depth upload");
        rawDepth_.uploadFloats(depth.data);
    }
    {
        PassScope pass(*this, "smoothDepth");
        programs_.smoothDepth(rawDepth_, smoothed_);
    }
    if (dilate) {
        PassScope pass(*this, "dilateDepth");
        programs_.dilateDepth(smoothed_, dilated_);
    }
    return true;
}

// Three passes, each reading the one before: the mask comes from the colour slot, the bridged
// depth from the mask and the chosen depth, and refined_ from the bridged depth and the colour
// again. It can be repeated with another colour slot without preparing the depth anew, as
// smoothed_ and dilated_ are only inputs here.
bool GlStereoGpu::refineDepth(int colorSlot, bool fromSmoothed, float shiftX, float shiftY) {
    if (!bind() || colorSlot < 0 || colorSlot >= static_cast<int>(colorSlots_.size()) ||
        !colorSlots_[colorSlot] || !refined_ || !voidMask_) {
        return false;
    }
    const Texture& color = colorSlots_[colorSlot];
    {
        PassScope pass(*this, "voidMask");
        programs_.voidMask(color, voidMask_);
    }
    {
        PassScope pass(*this, "bridgeVoid");
        programs_.bridgeVoid(fromSmoothed ? smoothed_ : dilated_, voidMask_, bridged_);
    }
    PassScope pass(*this, "jbuUpsample");
    programs_.jbuUpsample(bridged_, color, refined_, shiftX, shiftY);
    return true;
}

// Expects the context to be current. A new size gives the same two renderbuffers new storage,
// which discards their content.
bool GlStereoGpu::ensureTarget(GpuSize size) {
    if (framebuffer_ != 0 && targetSize_ == size) {
        return true;
    }
    if (framebuffer_ == 0) {
        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(1, &colorBuffer_);
        glGenRenderbuffers(1, &depthBuffer_);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width, size.height);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, size.width, size.height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // An incomplete framebuffer does not record the requested size, so the next call tries to
    // build it again.
    targetSize_ = complete ? size : GpuSize{};
    return complete;
}

// Draws both eyes and the OSD into framebuffer_ and leaves it there for the caller to blit or
// read. The caller must have bound the context. False means the content is not fit to show, for
// instance when drawing was abandoned between the eyes.
bool GlStereoGpu::drawPicture(GpuSize size, const PictureDraw& draw) {
    // A width below 2 would leave each eye zero columns.
    if (draw.abandoned() || size.width < 2 || size.height < 1 || draw.colorSlot < 0 ||
        draw.colorSlot >= static_cast<int>(colorSlots_.size()) || !colorSlots_[draw.colorSlot] ||
        !ensureTarget(size)) {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    {
        PassScope pass(*this, "clear");
        glViewport(0, 0, size.width, size.height);
        // glClear obeys the depth write mask: with writes off, the last picture's depth would
        // survive and hide parts of this one.
        glDepthMask(GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // A width of 3840 puts the left eye at columns 0 to 1919 and the right at 1920 to 3839. With
    // an odd width the last column keeps the black of the clear.
    const int halfW = size.width / 2;
    // A null depth tells the warp that there is no refined depth, either because the caller wants
    // none or because the texture does not exist.
    const Texture* depth = draw.refinedDepth && refined_ ? &refined_ : nullptr;
    const Texture& color = colorSlots_[draw.colorSlot];
    {
        PassScope pass(*this, "warp left");
        if (!programs_.drawWarp(depth, color, draw.leftEye, 0, 0, halfW, size.height,
                                draw.abandon)) {
            return false;
        }
    }
    {
        PassScope pass(*this, "warp right");
        if (!programs_.drawWarp(depth, color, draw.rightEye, halfW, 0, halfW, size.height,
                                draw.abandon)) {
            return false;
        }
    }

    if (draw.osd && draw.osd->image.data != nullptr) {
        PassScope pass(*this, "osd");
        const BgraView& image = draw.osd->image;
        // The OSD is uploaded only when its generation changes, and its texture is replaced only
        // when the size does. osdGen_ is set after the upload, so a failed texture is tried again
        // with the next picture, and this one goes on without the OSD.
        if (!osdTexture_ || osdGen_ != draw.osd->gen) {
            if (!osdTexture_ || osdTexture_.size() != GpuSize{image.width, image.height}) {
                osdTexture_ = Texture(GL_RGBA8, image.width, image.height);
            }
            if (osdTexture_) {
                osdTexture_.uploadBgra(image);
                osdGen_ = draw.osd->gen;
            }
        }
        if (osdTexture_) {
            // Drawn once per half with the same quad, so both eyes see it at the same place.
            programs_.drawOsd(osdTexture_, draw.osd->quad, 0, 0, halfW, size.height);
            programs_.drawOsd(osdTexture_, draw.osd->quad, halfW, 0, halfW, size.height);
        }
    }
    return glGetError() == GL_NO_ERROR;
}

bool GlStereoGpu::drawToSurface(GlSurface& surface, const PictureDraw& draw) {
    void* handle = nativeSurfaceHandle(surface);
    if (handle == nullptr || !bind(handle)) {
        return false;
    }
    // Uses the draw to complete read-backs that are ready, without waiting; the window surface
    // stays current through it.
    pollReadbacks(false);
    const GpuSize size = surface.drawableSize();
    // Checked once more after the last pass: the present is the wait that would hold a stopping
    // thread longest.
    if (!drawPicture(size, draw) || draw.abandoned()) {
        return false;
    }
    PassScope pass(*this, "present");
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The context was first made current without a surface, so the window's draw buffer is not
    // chosen for us: name the back buffer that the swap presents.
    glDrawBuffer(GL_BACK);
    // Both framebuffers have their rows bottom-up and the sizes are equal, so this is a plain copy
    // without flip or scaling.
    glBlitFramebuffer(0, 0, size.width, size.height, 0, 0, size.width, size.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return context_->swapBuffers(handle);
}

// True means the read-back is queued, not that target is filled: the pixels arrive in a later
// finishReadback(), so the target's memory must last until done has run or been dropped. On false,
// done is not called.
bool GlStereoGpu::drawToBuffer(const BgraTarget& target, const PictureDraw& draw,
                               ReadbackDone done) {
    if (target.data == nullptr || target.bytesPerRow < target.width * 4 || !bind()) {
        return false;
    }
    pollReadbacks(false);
    // Makes room by waiting for the oldest: with three in flight one is finished here, and the new
    // one brings the count back to three.
    while (readbacks_.size() >= kMaxReadbacksInFlight) {
        finishReadback(readbacks_.front());
        readbacks_.pop_front();
    }
    if (!drawPicture({target.width, target.height}, draw) || draw.abandoned()) {
        return false;
    }
    PassScope pass(*this, "read-back");
    Readback readback;
    readback.target = target;
    readback.id = ++nextReadbackId_;
    // Buffers of finished read-backs are kept for the next ones of the same size: one allocation
    // (and its page faults) per buffer instead of one per picture.
    const auto bytes = static_cast<GLsizeiptr>(target.width) * target.height * 4;
    if (!spareReadbackPbos_.empty() && spareReadbackBytes_ == bytes) {
        readback.pbo = spareReadbackPbos_.back();
        spareReadbackPbos_.pop_back();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, readback.pbo);
    } else {
        glGenBuffers(1, &readback.pbo);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, readback.pbo);
        glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
    }
    readback.bytes = bytes;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // With a pack buffer bound this only queues a copy to offset 0 of it and returns without
    // waiting for the GPU.
    glReadPixels(0, 0, target.width, target.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    readback.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Submits the fence. The poll in pollReadbacks() does not flush, so an unsubmitted fence might
    // never be seen as signalled.
    glFlush();
    {
        std::lock_guard lock(readbackMutex_);
        pendingDone_.emplace(readback.id, std::move(done));
    }
    readbacks_.push_back(readback);
    return true;
}

// The caller removes the entry from readbacks_ afterwards; the fence is deleted here and the
// buffer goes to the spares.
void GlStereoGpu::finishReadback(Readback& readback) {
    // Waits for the fence, then copies (bottom-up framebuffer rows into a top-down buffer).
    while (glClientWaitSync(readback.fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceWaitNs) ==
           GL_TIMEOUT_EXPIRED) {
    }
    ReadbackDone done;
    {
        std::lock_guard lock(readbackMutex_);
        if (auto it = pendingDone_.find(readback.id); it != pendingDone_.end()) {
            // Moved out under the lock, so a cancel from another thread can no longer destroy it
            // during the copy. If the cancel came first, done stays empty and the target is not
            // touched.
            done = std::move(it->second);
            pendingDone_.erase(it);
        }
    }
    if (done) {
        PassScope pass(*this, "read-back copy");
        const BgraTarget& t = readback.target;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, readback.pbo);
        const auto rowBytes = static_cast<std::size_t>(t.width) * 4;
        const auto* pixels = static_cast<const std::uint8_t*>(
            glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(rowBytes * t.height),
                             GL_MAP_READ_BIT));
        if (pixels != nullptr) {
            for (int y = 0; y < t.height; ++y) {
                // Flips the picture: at height 1080, target row 0 comes from buffer row 1079. The
                // target's row padding is left as it was.
                std::memcpy(t.data + static_cast<std::size_t>(t.bytesPerRow) * y,
                            pixels + rowBytes * (t.height - 1 - y), rowBytes);
            }
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (pixels != nullptr) {
            // Called with the buffer unmapped and unbound and the mutex free. If mapping failed,
            // done is destroyed without being called.
            done();
        }
    }
    glDeleteSync(readback.fence);
    // Keeps all spares at one length. After a change from 1920 x 1080 to 1280 x 720, the first
    // finished buffer of 3,686,400 bytes clears out those of 8,294,400.
    if (spareReadbackBytes_ != readback.bytes) {
        glDeleteBuffers(static_cast<GLsizei>(spareReadbackPbos_.size()), spareReadbackPbos_.data());
        spareReadbackPbos_.clear();
        spareReadbackBytes_ = readback.bytes;
    }
    spareReadbackPbos_.push_back(readback.pbo);
}

// Finishes read-backs oldest first, so completions run in the order of the draws. With wait set it
// returns once the queue is empty.
void GlStereoGpu::pollReadbacks(bool wait) {
    if (readbacks_.empty() || !bind()) {
        return;
    }
    while (!readbacks_.empty()) {
        Readback& oldest = readbacks_.front();
        // A zero timeout only asks for the state. Fences signal in the order they were issued, so
        // when the oldest is not ready the later ones need no check.
        if (!wait && glClientWaitSync(oldest.fence, 0, 0) == GL_TIMEOUT_EXPIRED) {
            break;
        }
        finishReadback(oldest);
        readbacks_.pop_front();
    }
}

// Makes no GL calls, so it needs no context. The fences and buffers stay in readbacks_, where
// finishReadback() later reclaims them without copying.
void GlStereoGpu::cancelReadbacks() {
    std::map<std::uint64_t, ReadbackDone> dropped;
    {
        std::lock_guard lock(readbackMutex_);
        dropped.swap(pendingDone_);
    }
    // Destroyed here, outside the lock: each releases a buffer to its owner's pool.
}

// Callers learn of a failure only by the null result; the reason text stays here.
std::unique_ptr<GlSurface> GlStereoGpu::createWindowSurface(std::uint64_t x11Window) {
    std::string error;
    return context_->createWindowSurface(x11Window, error);
}

}  // namespace ovistra::platform::gl
