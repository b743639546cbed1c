#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/AudioEncoder.h"

namespace ovistra::platform::ffmpeg {

// AAC-LC at 48 kHz, stereo, 160 kbit/s through libavcodec's own `aac` encoder: interleaved
// float samples in, raw AAC frames (1024 samples a channel, no transport header) out. Not
// thread-safe: one thread at a time.
class AacEncoder final : public AudioEncoder {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kFrameSamples = 1024;
    static constexpr std::int64_t kBitRate = 160000;

    // None when libavcodec has no usable `aac` encoder.
    static std::unique_ptr<AacEncoder> create();
    ~AacEncoder() override;

    int frameSamples() const override { return kFrameSamples; }
    // Encodes whole frames of `interleaved` (left, right, left, ...; any count of samples:
    // what does not fill a frame waits for the next call) and returns the packets that are out.
    std::vector<std::vector<std::uint8_t>> encode(std::span<const float> interleaved) override;

    // The AudioSpecificConfig of the stream (2 bytes for AAC-LC 48 kHz stereo).
    std::vector<std::uint8_t> audioSpecificConfig() const;

private:
    struct State;
    explicit AacEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ovistra::platform::ffmpeg
