#pragma once

#include <cstdint>

#include "engine/PixelBuffer.h"

namespace ovistra {

// Where the frame hub hands every numbered captured frame besides the depth estimator: the
// stereo renderer, which keeps the newest ones for drawing. Called on the capture queue.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void ingest(const PixelBufferRef& frame, std::uint64_t seq) = 0;
};

}  // namespace ovistra
