#pragma once

#include <memory>

#include "engine/FrameSink.h"

namespace ovistra {

class StereoRenderer;

// Hands the frame hub's numbered frames to the stereo renderer's colour ring. Holds the
// renderer strongly: the hub keeps the renderer for the whole run.
class RendererFrameSink final : public FrameSink {
public:
    explicit RendererFrameSink(std::shared_ptr<StereoRenderer> renderer);
    void ingest(const PixelBufferRef& frame, std::uint64_t seq) override;

private:
    std::shared_ptr<StereoRenderer> renderer_;
};

}  // namespace ovistra
