/*
 * Passes each frame and its sequence number straight to the renderer's ingest() on the calling
 * thread.
 */
#include "engine/RendererFrameSink.h"

#include "engine/StereoRenderer.h"

namespace ovistra {

RendererFrameSink::RendererFrameSink(std::shared_ptr<StereoRenderer> renderer)
    : renderer_(std::move(renderer)) {}

void RendererFrameSink::ingest(const PixelBufferRef& frame, std::uint64_t seq) {
    renderer_->ingest(frame, seq);
}

}  // namespace ovistra
