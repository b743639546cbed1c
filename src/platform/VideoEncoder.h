#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/LogSink.h"
#include "platform/BgraView.h"

namespace ovistra::platform {

// What a Remote Screen stream is encoded with.
struct VideoEncoderConfig {
    int width = 0;  // both eyes of the side-by-side picture
    int height = 0;
    int fps = 0;               // expected frame rate
    std::int64_t bitrate = 0;  // average bit rate, bit/s

    bool operator==(const VideoEncoderConfig&) const = default;
};

// One encoded access unit in Annex-B form: every NAL unit behind 00 00 00 01; a key frame's unit
// starts with the current parameter sets (SPS, then PPS).
struct EncodedAccessUnit {
    std::vector<std::uint8_t> bytes;
    bool keyframe = false;
    std::uint64_t seq = 0;
    // From the hand-over of the frame until its unit was out.
    double encodeMs = 0;
};

// The parameter sets of a key frame after the stream's rewriting (Annex-B: SPS, then PPS), and
// what the rewriter learnt from the SPS for the log.
struct RewrittenParameterSets {
    std::vector<std::uint8_t> annexB;
    // The facts of the SPS as the encoder produced it, in the log's form ("profile=100 level=40
    // 1920x1080 num_ref=1 vui=1 bitstream_restriction=0 reorder=0 timing=0"); empty when the
    // SPS could not be parsed.
    std::string facts;
    // What was changed; empty when nothing was.
    std::string change;
};

// Turns a key frame's parameter sets (Annex-B: SPS, then PPS) into the ones the stream carries.
// The default passes them through untouched, with no facts.
using ParameterSetRewriter =
    std::function<RewrittenParameterSets(std::span<const std::uint8_t> annexB, int fps)>;

// The H.264 encoder of one Remote Screen stream: low latency (no frame reordering, no look-ahead:
// every frame handed over comes out as one unit before the next is started), High profile, the
// configured average rate with at most 30 % above it in any one second, a key frame at least
// every 30 seconds, on the first frame and on request. Frames are converted and encoded on the
// encoder's own thread; units go to the output callback on that thread.
class VideoEncoder {
public:
    using Output = std::function<void(EncodedAccessUnit unit)>;

    virtual ~VideoEncoder() = default;

    virtual const VideoEncoderConfig& config() const = 0;
    // Set once, right after creation, before the first frame.
    virtual void setOutput(Output output) = 0;
    // Any thread, at most once per sequence number and in increasing order. The frame must have
    // the configured size (anything else is dropped) and stay valid while `hold` lives: the
    // encoder keeps `hold` until it has converted the frame, then lets it go (so a pooled buffer
    // goes back to its pool). Without a `hold` the caller keeps the frame valid until its unit
    // is out. Frames wait in order while the encoder is busy: the caller's buffer pool bounds
    // how many. Sequence number 0 is always a key frame.
    virtual void encode(const BgraView& frame, std::uint64_t seq,
                        std::shared_ptr<const void> hold) = 0;
    // The next frame handed over becomes a key frame; only that one.
    virtual void requestKeyframe() = 0;
    // The parameter sets of the latest key frame, rewritten (empty before the first key frame).
    virtual std::vector<std::uint8_t> parameterSets() const = 0;
    // Frames handed over and not yet out (for waits and tests).
    virtual int framesInFlight() const = 0;
};

}  // namespace ovistra::platform
