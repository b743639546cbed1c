/*
 * Encodes BGRA pictures to H.264 access units on a serial queue. encode() checks the frame,
 * decides whether it must be a key frame and posts it; on the queue the pixels are converted to
 * I420, sent to libx264 and split into NAL units. Parameter sets are taken out of the stream,
 * passed through the rewriter, kept in csd_ and put back in front of each key frame. The caller's
 * side and the queue meet only in the atomics and in the two fields under mutex_.
 */
#include "platform/ffmpeg/X264VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "common/SerialQueue.h"
#include "platform/AnnexB.h"

namespace ovistra::platform::ffmpeg {

namespace {

constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

class X264VideoEncoder final : public VideoEncoder {
public:
    X264VideoEncoder(const VideoEncoderConfig& config, ParameterSetRewriter rewriter, LogSink log,
                     Clock& clock)
        : config_(config),
          rewriter_(std::move(rewriter)),
          log_(std::move(log)),
          clock_(clock),
          queue_("vantor.remote.encode") {}

    ~X264VideoEncoder() override {
        // Frames still waiting are lost, as when a stream ends with frames in the encoder.
        closing_ = true;
        queue_.shutdown();
    }

    // Must succeed before the first encode(): it fills the codec objects on the caller's thread
    // while the queue has no work, and afterwards only queue tasks touch them.
    bool open() {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) {
            logLine("remote: libx264 open FAILED (" + std::to_string(AVERROR_ENCODER_NOT_FOUND) +
                    ")");
            return false;
        }
        context_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!context_ || !frame_ || !packet_) {
            logLine("remote: libx264 open FAILED (" + std::to_string(AVERROR(ENOMEM)) + ")");
            return false;
        }
        applyStreamSettings(context_.get(), config_);
        if (const int status = avcodec_open2(context_.get(), codec, nullptr); status < 0) {
            logLine("remote: libx264 open FAILED (" + std::to_string(status) + ")");
            return false;
        }
        // The frame takes the context's even size, not the configured one, so a config of 853x481
        // gives an 852x480 picture.
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = context_->width;
        frame_->height = context_->height;
        if (av_frame_get_buffer(frame_.get(), 0) < 0) {
            logLine("remote: libx264 open FAILED (" + std::to_string(AVERROR(ENOMEM)) + ")");
            return false;
        }
        scaler_.reset(sws_getContext(context_->width, context_->height, AV_PIX_FMT_BGRA,
                                     context_->width, context_->height, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler_) {
            logLine("remote: libx264 open FAILED (swscale)");
            return false;
        }
        return true;
    }

    const VideoEncoderConfig& config() const override { return config_; }
    void setOutput(Output output) override {
        std::lock_guard lock(mutex_);
        output_ = std::move(output);
    }

    void encode(const BgraView& frame, std::uint64_t seq,
                std::shared_ptr<const void> hold) override {
        // Compared with the configured size, odd sides included: for a width of 853 the frame must
        // be 853 wide with rows of at least 3412 bytes. A rejected frame returns before forceKey_
        // is read, so a pending key-frame request waits for the next good one.
        if (frame.data == nullptr || frame.width != config_.width ||
            frame.height != config_.height || frame.bytesPerRow < frame.width * 4) {
            return;
        }
        // The exchange hands one request to one frame; several requests made before that frame
        // merge into a single key frame.
        const bool key = forceKey_.exchange(false) || seq == 0;
        const auto handedOver = clock_.now();
        // Counted before the post, since the task may finish before post() returns and would
        // otherwise take the count below zero.
        ++inFlight_;
        // The view is copied but its pixels are not: hold keeps them alive until the task has
        // converted them.
        const bool posted =
            queue_.post([this, frame, seq, key, handedOver, hold = std::move(hold)]() mutable {
                if (!closing_) {
                    encodeOnQueue(frame, seq, key, handedOver, std::move(hold));
                }
                --inFlight_;
            });
        if (!posted) {
            --inFlight_;
        }
    }

    void requestKeyframe() override { forceKey_ = true; }

    std::vector<std::uint8_t> parameterSets() const override {
        std::lock_guard lock(mutex_);
        return csd_;
    }

    // Counts frames waiting in the queue as well as the one being encoded.
    int framesInFlight() const override { return inFlight_; }

private:
    void logLine(const std::string& line) const {
        if (log_) {
            log_(line);
        }
    }

    void encodeOnQueue(const BgraView& view, std::uint64_t seq, bool key,
                       Clock::time_point handedOver, std::shared_ptr<const void> hold) {
        // libx264 may keep a reference to the buffer of the previous picture, so it must not be
        // overwritten in place.
        if (av_frame_make_writable(frame_.get()) < 0) {
            return;
        }
        const std::uint8_t* src[1] = {view.data};
        const int srcStride[1] = {view.bytesPerRow};
        sws_scale(scaler_.get(), src, srcStride, 0, context_->height, frame_->data,
                  frame_->linesize);
        // The render target is free again as soon as its pixels are converted.
        hold.reset();
        // In units of 1/fps, so a skipped sequence number shows up as a longer gap to the rate
        // control. The encoder expects seq to grow from frame to frame.
        frame_->pts = static_cast<std::int64_t>(seq);
        // frame_ is reused, so the type has to be set back to NONE after a forced key frame, or
        // every later picture would be one too.
        frame_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        frame_->key_frame = key ? 1 : 0;
        if (avcodec_send_frame(context_.get(), frame_.get()) < 0) {
            return;
        }
        // zerolatency: no look-ahead and no reordering, so each frame's unit is out now.
        while (avcodec_receive_packet(context_.get(), packet_.get()) == 0) {
            deliverPacket(seq, handedOver);
            av_packet_unref(packet_.get());
        }
    }

    void deliverPacket(std::uint64_t seq, Clock::time_point handedOver) {
        const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        const auto nals = annexb::split({packet_->data, static_cast<std::size_t>(packet_->size)});
        if (nals.empty()) {
            return;
        }
        EncodedAccessUnit unit;
        unit.keyframe = key;
        unit.seq = seq;
        std::vector<std::uint8_t> parameterSets;
        // Collects SPS and PPS in stream order; the loop further down leaves them out of the unit,
        // so they are not sent twice.
        for (const auto& nal : nals) {
            if (const int type = annexb::nalType(nal); type == kNalSps || type == kNalPps) {
                annexb::append(parameterSets, nal);
            }
        }
        if (key && !parameterSets.empty()) {
            RewrittenParameterSets rewritten;
            if (rewriter_) {
                rewritten = rewriter_(parameterSets, config_.fps);
            } else {
                rewritten.annexB = parameterSets;
            }
            // Logged for the first key frame only, though the rewriting itself is done for each
            // one.
            if (!spsChecked_) {
                spsChecked_ = true;
                if (rewritten.facts.empty()) {
                    logLine(
                        "remote: h264 sps UNPARSABLE \u2014 sent untouched (\u00a76.4 guard "
                        "inactive; expect phone-side latency)");
                } else {
                    logLine("remote: h264 sps " + rewritten.facts);
                    if (!rewritten.change.empty()) {
                        logLine("remote: h264 sps rewritten \u2014 " + rewritten.change);
                    }
                }
            }
            // Ends with this block; the mutex is not recursive and the next block locks it again.
            std::lock_guard lock(mutex_);
            csd_ = std::move(rewritten.annexB);
        }
        // A key packet that brought no parameter sets of its own gets the last ones kept, so a
        // decoder can start at any key unit.
        if (key) {
            std::lock_guard lock(mutex_);
            unit.bytes = csd_;
        }
        for (const auto& nal : nals) {
            if (const int type = annexb::nalType(nal); type != kNalSps && type != kNalPps) {
                annexb::append(unit.bytes, nal);
            }
        }
        // Measured from the hand-over in encode(), so time spent waiting in the queue counts too.
        unit.encodeMs =
            std::chrono::duration<double, std::milli>(clock_.now() - handedOver).count();
        // Copied under the lock and called outside it, so the receiver may call setOutput() or
        // parameterSets() without a deadlock. A unit already on its way can therefore still reach
        // the old output just after setOutput() returns.
        Output output;
        {
            std::lock_guard lock(mutex_);
            output = output_;
        }
        if (output) {
            output(std::move(unit));
        }
    }

    const VideoEncoderConfig config_;
    const ParameterSetRewriter rewriter_;
    const LogSink log_;
    Clock& clock_;

    // Owned by the queue once open() has returned.
    std::unique_ptr<AVCodecContext, CodecDeleter> context_;
    std::unique_ptr<AVFrame, CodecDeleter> frame_;
    std::unique_ptr<AVPacket, CodecDeleter> packet_;
    std::unique_ptr<SwsContext, CodecDeleter> scaler_;
    bool spsChecked_ = false;  // queue only

    std::atomic<bool> forceKey_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int> inFlight_{0};
    mutable std::mutex mutex_;  // guards csd_ and output_
    std::vector<std::uint8_t> csd_;
    Output output_;

    SerialQueue queue_;  // last: its thread ends before the fields it uses go
};

}  // namespace

void applyStreamSettings(void* codecContext, const VideoEncoderConfig& config) {
    auto* c = static_cast<AVCodecContext*>(codecContext);
    // Clears the lowest bit: 1081 becomes 1080. A side of 1 would become 0, which is why
    // createX264Encoder() wants at least 2.
    c->width = config.width & ~1;
    c->height = config.height & ~1;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // A rate of zero or less counts as 1, since it becomes the denominator of the time base.
    const int fps = std::max(config.fps, 1);
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->bit_rate = config.bitrate;
    // At most 30 % above the average in any one second: a one-second buffer at 1.3 × the rate.
    const auto cap = static_cast<std::int64_t>(static_cast<double>(config.bitrate) * 1.3);
    c->rc_max_rate = cap;
    c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(cap, INT32_MAX));
    // A key frame at least every 30 seconds, 900 frames at 30 fps; earlier ones come through
    // requestKeyframe().
    c->gop_size = std::max(config.fps, 1) * 30;
    c->max_b_frames = 0;
    // Matches what swscale produces by default, BT.601 coefficients in limited range. Other tags
    // here without a changed conversion would shift the colours on the receiving side.
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "profile", "high", 0);
    // A requested I frame is an IDR, so a phone that asked for a key frame can start there.
    av_opt_set(c->priv_data, "forced-idr", "1", 0);
    // libx264 applies these after the preset, so they win over ultrafast, which turns both off.
    av_opt_set(c->priv_data, "x264-params", "cabac=1:8x8dct=1", 0);
}

std::unique_ptr<VideoEncoder> createX264Encoder(const VideoEncoderConfig& config,
                                                ParameterSetRewriter rewriter, LogSink log,
                                                Clock& clock) {
    if (config.width < 2 || config.height < 2 || config.bitrate <= 0) {
        if (log) {
            log("remote: libx264 open FAILED (" + std::to_string(AVERROR(EINVAL)) + ")");
        }
        return nullptr;
    }
    // libx264 writes its banner and end-of-stream statistics at the info level to standard
    // error for every stream; warnings and errors still come through.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_WARNING);
        return true;
    }();
    (void)quiet;
    auto encoder =
        std::make_unique<X264VideoEncoder>(config, std::move(rewriter), std::move(log), clock);
    if (!encoder->open()) {
        return nullptr;
    }
    return encoder;
}

}  // namespace ovistra::platform::ffmpeg
