#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ovistra::platform {

// A stream's sound encoder: interleaved float samples in (48 kHz, stereo), whole packets out.
// Not thread-safe: one thread at a time.
class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;

    // Samples a channel in one packet.
    virtual int frameSamples() const = 0;
    // Encodes whole frames of `interleaved` (any count of samples: what does not fill a frame
    // waits for the next call) and returns the packets that are out.
    virtual std::vector<std::vector<std::uint8_t>> encode(std::span<const float> interleaved) = 0;
};

}  // namespace ovistra::platform
