#pragma once

#include <memory>

#include "common/LogSink.h"
#include "platform/Clock.h"
#include "platform/VideoEncoder.h"

namespace ovistra::platform::ffmpeg {

// The H.264 encoder through libavcodec's libx264 (BGRA converted to I420 by libswscale first).
// Odd frame sizes lose their last column or row (4:2:0 needs even sides). None when libx264
// cannot be opened for the configuration, after the line "remote: libx264 open FAILED (status)".
// `rewriter` empty: parameter sets pass through untouched.
std::unique_ptr<VideoEncoder> createX264Encoder(const VideoEncoderConfig& config,
                                                ParameterSetRewriter rewriter, LogSink log,
                                                Clock& clock = Clock::system());

// The libx264 settings of the stream, shared with the benchmark's plain loop so both encode
// alike: ultrafast with zerolatency, no B-frames, High profile (CABAC and the 8x8 transform,
// which ultrafast alone turns off and so falls to Constrained Baseline), the rate limits and
// the key-frame interval. `codecContext` is an AVCodecContext*, not yet opened.
void applyStreamSettings(void* codecContext, const VideoEncoderConfig& config);

}  // namespace ovistra::platform::ffmpeg
