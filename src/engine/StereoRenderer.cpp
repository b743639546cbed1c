/*
 * Turns captured colour frames and depth maps into side-by-side stereo pictures. ingest() stores
 * frames in a ring; on the render thread, both render() overloads call choose() to pair a ring
 * slot with a depth map, and encode() uploads the frame, prepares the depth and draws both eyes to
 * a window or a buffer. Parameters, colour ring, on-screen message and counters each have their
 * own lock. The upload records, prepared depth and last render key have none, so
 * resetForNewSession() must not overlap a render. A render thread calls attachToRenderThread()
 * first and finishRenderThread() last.
 */
#include "engine/StereoRenderer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/AppLog.h"
#include "engine/OSDRaster.h"
#include "platform/ResourcePaths.h"

namespace ovistra {

namespace {

StereoRenderer::RendererError toRendererError(platform::GpuError error) {
    switch (error) {
        case platform::GpuError::noDevice:
            return StereoRenderer::RendererError::noDevice;
        case platform::GpuError::shaderCompile:
            return StereoRenderer::RendererError::shaderCompile;
        case platform::GpuError::textureCache:
            return StereoRenderer::RendererError::textureCache;
        case platform::GpuError::bufferAlloc:
            return StereoRenderer::RendererError::bufferAlloc;
    }
    return StereoRenderer::RendererError::noDevice;
}

// Rows may be padded, but each needs 4 bytes a pixel: 1920 x 1080 takes at least 7680 bytes a row
// and 8,294,400 in all. The cast makes the product a size_t, so it is not limited to int.
bool wellFormed(const PixelBuffer& frame) {
    return frame.width > 0 && frame.height > 0 && frame.bytesPerRow >= frame.width * 4 &&
           frame.bytes().size() >= static_cast<std::size_t>(frame.bytesPerRow) * frame.height;
}

platform::BgraView viewOf(const PixelBuffer& image) {
    return {image.bytes().data(), image.width, image.height, image.bytesPerRow};
}

}  // namespace

// Reads the shader source, then lets the factory build the GPU from it. detail may be null and is
// written only on failure; an empty factory yields noDevice.
std::variant<std::unique_ptr<StereoRenderer>, StereoRenderer::RendererError> StereoRenderer::create(
    platform::Clock& clock, const platform::StereoGpuFactory& makeGpu, std::string* detail) {
    const std::filesystem::path file = platform::resourceDir() / "shaders" / "Stereo.glsl";
    std::ifstream in(file);
    if (!in) {
        if (detail != nullptr) {
            *detail = "shader program not found: " + file.string();
        }
        return RendererError::shaderCompile;
    }
    std::stringstream source;
    source << in.rdbuf();
    platform::StereoGpuResult gpu =
        makeGpu
            ? makeGpu(source.str())
            : platform::StereoGpuResult{nullptr, platform::GpuError::noDevice, "no GPU backend"};
    if (!gpu.gpu) {
        if (detail != nullptr) {
            *detail = gpu.detail;
        }
        return toRendererError(gpu.error.value_or(platform::GpuError::noDevice));
    }
    return std::make_unique<StereoRenderer>(std::move(gpu.gpu), clock);
}

StereoRenderer::StereoRenderer(std::unique_ptr<platform::StereoGpu> gpu, platform::Clock& clock)
    : gpu_(std::move(gpu)), clock_(clock) {}

StereoRenderer::~StereoRenderer() = default;

// True when the eye is below 80% of the frame in either direction, or while its size is unknown.
// For a 1920-wide frame, 1535 gives 7675 < 7680 and needs mipmaps; 1536 gives 7680 and does not.
// The products are 64-bit so that they cannot overflow.
bool StereoRenderer::needsMipmaps(EyeSize eye, int frameWidth, int frameHeight) {
    return eye.w == 0 || eye.h == 0 ||
           static_cast<std::int64_t>(eye.w) * 5 < static_cast<std::int64_t>(frameWidth) * 4 ||
           static_cast<std::int64_t>(eye.h) * 5 < static_cast<std::int64_t>(frameHeight) * 4;
}

void StereoRenderer::ingest(const PixelBufferRef& frame, std::uint64_t seq) {
    if (!frame || !wellFormed(*frame)) {
        return;
    }
    // Worked out before colorLock_ is taken, because presentEyeSize() takes paramsLock_ and the
    // two are not nested.
    const bool mipmaps = needsMipmaps(presentEyeSize(), frame->width, frame->height);
    // Frames leaving the ring are released after the lock: the last reference returns a buffer
    // to the capture pool, which takes that pool's lock.
    std::vector<PixelBufferRef> released;
    {
        std::lock_guard lock(colorLock_);
        // A new size or mipmap need starts an empty ring. The raised generation makes encode()
        // upload again and render() redraw, even where slot and sequence number match.
        if (colorRing_.empty() || ringWidth_ != frame->width || ringHeight_ != frame->height ||
            ringMipmaps_ != mipmaps) {
            released.swap(colorRing_);
            colorRing_.assign(kRingSize, nullptr);
            colorRingSeqs_.assign(kRingSize, 0);
            ++ringGeneration_;
            ringWidth_ = frame->width;
            ringHeight_ = frame->height;
            ringMipmaps_ = mipmaps;
            colorRingIndex_ = 0;
        }
        const int slot = colorRingIndex_;
        colorRingIndex_ = (slot + 1) % static_cast<int>(colorRing_.size());
        released.push_back(std::exchange(colorRing_[slot], frame));
        colorRingSeqs_[slot] = seq;
        latestSlot_ = slot;
        latestSeq_ = seq;
    }
}

std::optional<StereoRenderer::OSDFrame> StereoRenderer::osdFrame() {
    // Declared before the lock and so destroyed after it: the image reference is dropped with
    // osdLock_ released.
    std::optional<OSDItem> expired;
    std::lock_guard lock(osdLock_);
    if (!osd_) {
        return std::nullopt;
    }
    const auto now = clock_.now();
    // The display time starts at the first picture that can show the message, not at showOSD().
    if (!osd_->shownAt) {
        osd_->shownAt = now;
    }
    const double alpha = osdAlpha(osd_->style, platform::seconds(now - *osd_->shownAt));
    // Only a negative alpha ends the message; at exactly 0 it stays, but encode() does not draw
    // it.
    if (alpha < 0.0) {
        expired.swap(osd_);
        return std::nullopt;
    }
    return OSDFrame{osd_->image, static_cast<float>(alpha), osd_->gen};
}

// Collects what one picture needs into a Choice, copying shared state under the lock that guards
// it, so that drawing holds none of these locks. Returns nothing when there is no colour frame.
std::optional<StereoRenderer::Choice> StereoRenderer::choose(DepthPlaneRef lowDepth,
                                                             std::uint64_t depthGen,
                                                             DepthShift depthShift) {
    Choice choice;
    DepthProvider depthProvider;
    LatestDepthSeq latestDepthSeq;
    {
        std::lock_guard lock(paramsLock_);
        choice.params = params_;
        depthProvider = depthProvider_;
        latestDepthSeq = latestDepthSeq_;
        choice.convergenceOverride = convergenceOverride_;
    }
    if (choice.convergenceOverride) {
        choice.params.convergence = *choice.convergenceOverride;
    }
    const bool movieSync = choice.params.movieSync;

    // Asked before the colour lock is taken, not under it: the provider holds the estimator
    // weakly, and the reference it takes may be the last one, so the estimator's destructor can
    // run inside this call. Nothing of ours may be locked then.
    std::uint64_t newestDepthSeq = 0;
    if (movieSync && latestDepthSeq) {
        newestDepthSeq = latestDepthSeq();
    }

    std::uint64_t paired = 0;
    {
        std::lock_guard lock(colorLock_);
        if (!latestSlot_) {
            return std::nullopt;
        }
        int slot = *latestSlot_;
        choice.shownSeq = latestSeq_;
        // Movie sync prefers a frame whose depth is known: first the frame of the newest depth
        // map, else the one four behind the newest, else the latest.
        if (movieSync) {
            auto slotOf = [&](std::uint64_t seq) -> std::optional<int> {
                const auto it = std::find(colorRingSeqs_.begin(), colorRingSeqs_.end(), seq);
                // Number 0 marks an empty slot, so it must not match one.
                if (seq == 0 || it == colorRingSeqs_.end()) {
                    return std::nullopt;
                }
                return static_cast<int>(it - colorRingSeqs_.begin());
            };
            if (auto exact = slotOf(newestDepthSeq)) {
                slot = *exact;
                choice.shownSeq = paired = newestDepthSeq;
                choice.exactHit = true;
            } else if (!colorRingSeqs_.empty()) {
                // Four frames behind the newest: about the depth path's latency, so the depth map
                // of the shown frame is usually published by the time it is shown.
                const std::uint64_t newest =
                    *std::max_element(colorRingSeqs_.begin(), colorRingSeqs_.end());
                // Keeps newest - 4 at 1 or more: at 4 it would be the empty-slot mark 0, and below
                // that the unsigned value would wrap. At 100, frame 96 is looked up; if it is not
                // in the ring, the latest frame stays.
                if (newest >= 5) {
                    if (auto behind = slotOf(newest - 4)) {
                        slot = *behind;
                        choice.shownSeq = paired = newest - 4;
                    }
                }
            }
        }
        choice.slot = slot;
        choice.color = colorRing_[slot];
        choice.ringGeneration = ringGeneration_;
        choice.mipmaps = ringMipmaps_;
    }
    if (!choice.color) {
        return std::nullopt;
    }

    choice.depth = std::move(lowDepth);
    choice.depthGen = depthGen;
    choice.shift = depthShift;
    // The caller's depth need not belong to the paired frame, so it is replaced by that frame's
    // own map and shift when the provider has them. The generation is then the frame's number.
    if (paired != 0 && depthProvider) {
        if (auto exact = depthProvider(paired); exact && exact->plane) {
            choice.depth = exact->plane;
            choice.shift = exact->shift;
            choice.depthGen = paired;
        }
    }
    // Asked last, so a tick that finds no frame does not start the message's display time.
    choice.osd = osdFrame();
    return choice;
}

// Gathers the picture's inputs into a key and returns false without drawing when it equals the
// last one, so a still scene costs no GPU passes.
bool StereoRenderer::render(DepthPlaneRef lowDepth, std::uint64_t depthGen, DepthShift depthShift,
                            platform::GlSurface& layer) {
    gpu_->pollReadbacks(false);
    std::optional<Choice> choice = choose(std::move(lowDepth), depthGen, depthShift);
    if (!choice) {
        return false;
    }
    RenderKey key;
    key.layer = layer.serial();
    key.shownSeq = choice->shownSeq;
    // Since slot is below kRingSize, each pair of generation and slot gets its own number.
    key.color = choice->ringGeneration * kRingSize + static_cast<std::uint64_t>(choice->slot);
    key.depth = choice->depth;
    key.shift = choice->shift;
    key.params = choice->params;
    key.convergenceOverride = choice->convergenceOverride;
    key.motionDepthScale = motionDepthScale_;
    if (choice->osd) {
        key.osdGen = choice->osd->gen;
        // Steps of 1/64 spare a fade redraws for tiny changes: 0.50 and 0.51 both give 32.
        key.osdAlpha = static_cast<int>(choice->osd->alpha * 64.0f);
    }
    if (lastRenderKey_ && *lastRenderKey_ == key) {
        std::lock_guard lock(statsLock_);
        ++idleSkipCount_;
        return false;
    }
    Target target;
    target.layer = &layer;
    target.size = layer.drawableSize();
    if (target.size.width < 1 || target.size.height < 1) {
        return false;
    }
    lastRenderKey_ = std::move(key);
    const bool presented = encode(*choice, target);
    if (abandon_.load()) {
        // Dropped unfinished: the same picture is drawn again by the next render thread.
        lastRenderKey_.reset();
    }
    return presented;
}

// Has no key check, since each call brings a buffer to fill. On an early return the completion is
// not called and the buffer reference is just dropped.
void StereoRenderer::render(DepthPlaneRef lowDepth, std::uint64_t depthGen, DepthShift depthShift,
                            std::shared_ptr<PixelBuffer> targetBuffer,
                            RemoteCompletion completion) {
    gpu_->pollReadbacks(false);
    if (!targetBuffer || !wellFormed(*targetBuffer)) {
        return;
    }
    std::optional<Choice> choice = choose(std::move(lowDepth), depthGen, depthShift);
    if (!choice) {
        return;
    }
    Target target;
    target.size = {targetBuffer->width, targetBuffer->height};
    target.buffer = std::move(targetBuffer);
    target.completion = std::move(completion);
    encode(*choice, target);
}

void StereoRenderer::pollCompletedReadbacks() {
    gpu_->pollReadbacks(false);
}

bool StereoRenderer::attachToRenderThread() {
    // Test and set in one atomic step, so two threads cannot both get past.
    if (threadAttached_.exchange(true)) {
        AppLog::write("render: the OpenGL context is still held by another thread");
        return false;
    }
    if (!gpu_->acquireThread()) {
        threadAttached_ = false;
        AppLog::write("render: the OpenGL context is still held by another thread");
        return false;
    }
    // Cleared only with the GPU held, so the thread that was told to abandon its picture cannot
    // see the request withdrawn while it still has the GPU.
    abandon_ = false;
    return true;
}

// Only raises a flag: encode() reads it between steps, and the draw call gets a pointer to it.
void StereoRenderer::abandonFrames() {
    abandon_ = true;
}

void StereoRenderer::finishRenderThread() {
    // The read-backs need the GPU, so they finish before it is released. threadAttached_ is
    // cleared last, so a new thread cannot pass the first test while the GPU is still held.
    gpu_->pollReadbacks(true);
    gpu_->releaseThread();
    threadAttached_ = false;
}

platform::WarpUniforms StereoRenderer::warpUniforms(const Params& params, float motionDepthScale,
                                                    bool leftHalf, platform::GpuSize target,
                                                    int colorWidth, int colorHeight,
                                                    int depthWidth) {
    platform::WarpUniforms u;
    const float sign = leftHalf ? 1.0f : -1.0f;
    u.eyeSign = params.swapEyes ? -sign : sign;
    // Fast motion flattens the picture (the depth lags it); never below a fifth of the strength.
    u.strength = params.strength * std::clamp(motionDepthScale, 0.2f, 1.0f);
    u.convergence = params.convergence;
    u.invert = params.invertDepth ? 1.0f : 0.0f;
    // A cropStrength of 0.02 gives 0.06; 0 is raised to 0.03 and 0.05 is cut to 0.08.
    u.edgeBand = std::clamp(3.0f * params.cropStrength, 0.03f, 0.08f);
    u.depthTexel = 1.0f / static_cast<float>(std::max(depthWidth, 1));
    // Mode 1 fills the eye whatever the shape. Otherwise the picture keeps its shape: a 3840 x
    // 1080 target has an eye aspect of 1.78, so a 1920 x 800 frame at 2.4 gets fitX 1 and fitY
    // 0.74.
    if (params.ratioMode == 1) {
        u.fitX = 1.0f;
        u.fitY = 1.0f;
    } else {
        const float eyeAspect = (static_cast<float>(target.width) / 2.0f) /
                                static_cast<float>(std::max(target.height, 1));
        const float sourceAspect =
            static_cast<float>(colorWidth) / static_cast<float>(std::max(colorHeight, 1));
        u.fitX = std::min(sourceAspect / eyeAspect, 1.0f);
        u.fitY = std::min(eyeAspect / sourceAspect, 1.0f);
    }
    return u;
}

// Returns the pill's rectangle in an eye's coordinates from -1 to 1, centred across. At 3840 x
// 1080 a pill 400 wide gets 800 / 1920 = 0.42, or 400 of the eye's 1920 pixels; at 1920 x 1080 the
// divisor is also 1920 but the eye has 960 pixels, so it covers 200.
platform::OsdUniforms StereoRenderer::osdQuad(platform::GpuSize target, int pillWidth,
                                              int pillHeight, float alpha) {
    const float halfW = static_cast<float>(target.width) / 2.0f;
    const float height = static_cast<float>(std::max(target.height, 1));
    // Full-SBS eyes (a target of 3.2 : 1 or wider) show the pill at its size; Half-SBS squeezes
    // each eye to half width, so the pill is drawn at half width there to come out right.
    const bool fullWidthEyes = static_cast<float>(target.width) / height >= 3.2f;
    const float d = fullWidthEyes ? halfW : 2.0f * halfW;
    const float w = static_cast<float>(pillWidth) * 2.0f / d;
    const float h = static_cast<float>(pillHeight) * 2.0f / height;
    // The pill's lower edge sits 10 % of the eye's height above its bottom.
    return {-w / 2.0f, -0.8f, w / 2.0f, h - 0.8f, alpha};
}

// Reads abandon_ between the costly steps, so a stop takes effect without finishing the picture. A
// depth failure only flattens the picture; a failed colour upload gives it up.
bool StereoRenderer::encode(Choice& choice, Target& target) {
    if (abandon_.load()) {
        return false;
    }
    const bool movieSync = choice.params.movieSync;
    {
        std::lock_guard lock(statsLock_);
        // Redrawing a frame already shown, say for a message, does not count as fresh.
        if (choice.shownSeq != 0 && choice.shownSeq != lastShownSeq_) {
            lastShownSeq_ = choice.shownSeq;
            ++freshFrameCount_;
        }
        if (movieSync) {
            ++(choice.exactHit ? syncExactCount_ : syncFallbackCount_);
        }
    }

    // The render thread uploads a frame when it first draws it.
    if (uploaded_.size() < static_cast<std::size_t>(kRingSize)) {
        uploaded_.resize(kRingSize);
    }
    Uploaded& slot = uploaded_[static_cast<std::size_t>(choice.slot)];
    const Uploaded wanted{choice.ringGeneration, choice.shownSeq, choice.mipmaps};
    // The slot's texture is reused only if it holds this very frame from this ring with the same
    // mipmap setting.
    if (slot.ringGeneration != wanted.ringGeneration || slot.seq != wanted.seq ||
        slot.mipmaps != wanted.mipmaps) {
        if (!gpu_->uploadColor(choice.slot, viewOf(*choice.color), choice.mipmaps)) {
            // Forgets the slot, so that the next draw uploads again.
            slot = {};
            return false;
        }
        slot = wanted;
    }

    // resetForNewSession() only leaves a request; it is carried out here, where the render thread
    // has the GPU. The prepared depth goes with the textures.
    if (dropIntermediates_.exchange(false)) {
        gpu_->dropIntermediates();
        preparedDepth_.reset();
    }
    if (abandon_.load()) {
        return false;
    }
    const PixelBuffer& color = *choice.color;
    int warpDepthWidth = 1;  // the flat depth is 1 x 1
    bool refined = false;
    const DepthPlane* depth = choice.depth.get();
    // A missing, empty or too short depth map is not an error: refined stays false and the picture
    // is drawn with the flat depth.
    if (depth != nullptr && depth->width > 0 && depth->height > 0 &&
        depth->values.size() >= static_cast<std::size_t>(depth->width) * depth->height) {
        // The refined map has half the colour frame's resolution: enough for edges to follow the
        // picture, a quarter of the upsampling work.
        const platform::GpuSize refinedSize{std::max(color.width / 2, 1),
                                            std::max(color.height / 2, 1)};
        bool lowGroupRemade = false;
        const bool ready =
            gpu_->ensureIntermediates({depth->width, depth->height}, refinedSize, lowGroupRemade);
        // Remade textures have lost the smoothed map, so it must be prepared again.
        if (lowGroupRemade) {
            preparedDepth_.reset();
        }
        if (ready) {
            // Comparing addresses works because preparedDepth_ holds a reference: the old map
            // cannot be freed and its address reused by a new one. Movie sync counts too, as it
            // decides the flag given to prepareDepth().
            bool prepared = preparedDepth_ && preparedDepth_->depth.get() == depth &&
                            preparedDepth_->gen == choice.depthGen &&
                            preparedDepth_->movieSync == movieSync;
            if (!prepared) {
                // Smoothing and dilation only for a new depth map: they do not depend on the frame.
                prepared = gpu_->prepareDepth({depth->values.data(), depth->width, depth->height},
                                              !movieSync);
                preparedDepth_.reset();
                if (prepared) {
                    preparedDepth_ = Prepared{choice.depth, choice.depthGen, movieSync};
                }
            }
            // Runs for each picture, unlike prepareDepth(), because it depends on the colour frame
            // and the shift.
            refined = prepared && !abandon_.load() &&
                      gpu_->refineDepth(choice.slot, movieSync, choice.shift.dx, choice.shift.dy);
            if (refined) {
                warpDepthWidth = refinedSize.width;
            }
        }
    }

    platform::PictureDraw draw;
    draw.abandon = &abandon_;
    draw.colorSlot = choice.slot;
    draw.refinedDepth = refined;
    draw.leftEye = warpUniforms(choice.params, motionDepthScale_, true, target.size, color.width,
                                color.height, warpDepthWidth);
    draw.rightEye = warpUniforms(choice.params, motionDepthScale_, false, target.size, color.width,
                                 color.height, warpDepthWidth);
    if (choice.osd && choice.osd->alpha > 0.0f && choice.osd->image) {
        const PixelBuffer& pill = *choice.osd->image;
        draw.osd =
            platform::OsdDraw{choice.osd->gen, viewOf(pill),
                              osdQuad(target.size, pill.width, pill.height, choice.osd->alpha)};
    }

    if (target.layer != nullptr) {
        return gpu_->drawToSurface(*target.layer, draw);
    }
    PixelBuffer& buffer = *target.buffer;
    const platform::BgraTarget bgra{buffer.bytes().data(), buffer.width, buffer.height,
                                    buffer.bytesPerRow};
    // bgra holds a raw pointer into the buffer, so the callback owns a reference that keeps the
    // pixels alive until the read-back has filled them.
    return gpu_->drawToBuffer(
        bgra, draw, [buffer = target.buffer, completion = std::move(target.completion)]() mutable {
            if (completion) {
                completion(std::move(buffer));
            }
        });
}

// Copied and zeroed under one lock, so no count is lost or reported twice.
StereoRenderer::Counters StereoRenderer::takeCounters() {
    std::lock_guard lock(statsLock_);
    const Counters out{freshFrameCount_, syncExactCount_, syncFallbackCount_, idleSkipCount_};
    freshFrameCount_ = syncExactCount_ = syncFallbackCount_ = idleSkipCount_ = 0;
    return out;
}

void StereoRenderer::showOSD(const QString& text, OSDStyle style, std::optional<double> level) {
    const int eyeHeight = presentEyeSize().h;
    // The message is sized for the eye height, or for 1080 while none is known, and drawn before
    // osdLock_ is taken so that the render thread does not wait for it.
    PixelBufferRef image = OSDRaster::make(text, style, level, eyeHeight < 1 ? 1080 : eyeHeight);
    if (!image) {
        return;
    }
    std::optional<OSDItem> replaced;
    std::lock_guard lock(osdLock_);
    // The new number changes the render key, so the message shows even over a still picture.
    ++osdGen_;
    replaced.swap(osd_);
    osd_ = OSDItem{std::move(image), style, std::nullopt, osdGen_};
}

void StereoRenderer::resetForNewSession() {
    gpu_->cancelReadbacks();
    dropIntermediates_ = true;
    preparedDepth_.reset();
    // If sequence numbers repeat in the next session, a kept record could pass an old texture off
    // as the new frame.
    uploaded_.clear();
    std::vector<PixelBufferRef> released;
    {
        std::lock_guard lock(colorLock_);
        // hasLatestColor() is false from here until the next ingest(), so the render loop skips
        // its ticks.
        latestSlot_.reset();
        latestSeq_ = 0;
        std::fill(colorRingSeqs_.begin(), colorRingSeqs_.end(), 0);
        // The frames go back to the capture pool; the ring's slots stay for the next session.
        for (auto& frame : colorRing_) {
            released.push_back(std::exchange(frame, nullptr));
        }
    }
    lastRenderKey_.reset();
    {
        std::lock_guard lock(statsLock_);
        lastShownSeq_ = 0;
        freshFrameCount_ = syncExactCount_ = syncFallbackCount_ = idleSkipCount_ = 0;
    }
    // Declared before the lock, so the message is destroyed once osdLock_ is free.
    std::optional<OSDItem> dropped;
    std::lock_guard lock(osdLock_);
    dropped.swap(osd_);
}

StereoRenderer::Params StereoRenderer::params() const {
    std::lock_guard lock(paramsLock_);
    return params_;
}

void StereoRenderer::setParams(const Params& params) {
    std::lock_guard lock(paramsLock_);
    params_ = params;
}

void StereoRenderer::setDepthProviders(DepthProvider depthProvider, LatestDepthSeq latestDepthSeq) {
    // The previous callbacks are destroyed after the lock is released.
    std::lock_guard lock(paramsLock_);
    std::swap(depthProvider_, depthProvider);
    std::swap(latestDepthSeq_, latestDepthSeq);
}

void StereoRenderer::setConvergenceOverride(std::optional<float> value) {
    std::lock_guard lock(paramsLock_);
    convergenceOverride_ = value;
}

std::optional<float> StereoRenderer::convergenceOverride() const {
    std::lock_guard lock(paramsLock_);
    return convergenceOverride_;
}

StereoRenderer::EyeSize StereoRenderer::presentEyeSize() const {
    std::lock_guard lock(paramsLock_);
    return presentEyeSize_;
}

void StereoRenderer::setPresentEyeSize(EyeSize size) {
    std::lock_guard lock(paramsLock_);
    presentEyeSize_ = size;
}

bool StereoRenderer::hasLatestColor() const {
    std::lock_guard lock(colorLock_);
    return latestSlot_.has_value();
}

std::optional<StereoRenderer::ColorFrame> StereoRenderer::latestColorFrame() const {
    std::lock_guard lock(colorLock_);
    // Sequence number 0 counts as no frame.
    if (!latestSlot_ || latestSeq_ == 0) {
        return std::nullopt;
    }
    return ColorFrame{colorRing_[static_cast<std::size_t>(*latestSlot_)], latestSeq_};
}

std::unique_ptr<platform::GlSurface> StereoRenderer::createWindowSurface(std::uint64_t x11Window) {
    return gpu_->createWindowSurface(x11Window);
}

}  // namespace ovistra
