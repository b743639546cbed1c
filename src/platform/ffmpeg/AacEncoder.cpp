/*
 * Turns interleaved stereo floats of any length into raw AAC packets. create() opens the codec and
 * allocates one frame and one packet, which encode() reuses for every block. Samples short of a
 * full frame wait in State::pending between calls, and State::pts carries the running sample
 * position.
 */
#include "platform/ffmpeg/AacEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace ovistra::platform::ffmpeg {

struct AacEncoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<float> pending;  // interleaved samples short of a whole frame
    std::int64_t pts = 0;

    // The libav free functions accept null, so create() can return early with only part of the
    // state allocated.
    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

std::unique_ptr<AacEncoder> AacEncoder::create() {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->context = avcodec_alloc_context3(codec);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->context || !state->frame || !state->packet) {
        return nullptr;
    }
    AVCodecContext* c = state->context;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kSampleRate;
    c->bit_rate = kBitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    // One tick is one sample, so pts runs 0, 1024, 2048 and so on.
    c->time_base = AVRational{1, kSampleRate};
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // frame_size is known only after the open. encode() fills exactly kFrameSamples per channel,
    // so an encoder with another size is refused.
    if (av_channel_layout_copy(&c->ch_layout, &stereo) < 0 ||
        avcodec_open2(c, codec, nullptr) < 0 || c->frame_size != kFrameSamples) {
        return nullptr;
    }
    AVFrame* f = state->frame;
    f->format = AV_SAMPLE_FMT_FLTP;
    f->nb_samples = kFrameSamples;
    f->sample_rate = kSampleRate;
    if (av_channel_layout_copy(&f->ch_layout, &stereo) < 0 || av_frame_get_buffer(f, 0) < 0) {
        return nullptr;
    }
    return std::unique_ptr<AacEncoder>(new AacEncoder(std::move(state)));
}

AacEncoder::AacEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AacEncoder::~AacEncoder() = default;

std::vector<std::vector<std::uint8_t>> AacEncoder::encode(std::span<const float> interleaved) {
    std::vector<std::vector<std::uint8_t>> packets;
    auto& s = *state_;
    s.pending.insert(s.pending.end(), interleaved.begin(), interleaved.end());
    // 2048 values. With 1000 waiting and 3200 new ones, two frames take 4096 and 104 stay for the
    // next call.
    constexpr std::size_t kFrameValues = std::size_t{kFrameSamples} * kChannels;
    std::size_t used = 0;
    for (; s.pending.size() - used >= kFrameValues; used += kFrameValues) {
        // The encoder may still hold a reference to the last frame's buffer; this gives the frame
        // its own copy before it is overwritten.
        if (av_frame_make_writable(s.frame) < 0) {
            break;
        }
        auto* left = reinterpret_cast<float*>(s.frame->data[0]);
        auto* right = reinterpret_cast<float*>(s.frame->data[1]);
        const float* in = s.pending.data() + used;
        for (int i = 0; i < kFrameSamples; ++i) {
            left[i] = in[2 * i];
            right[i] = in[2 * i + 1];
        }
        s.frame->pts = s.pts;
        // Advanced before the send, so a frame the encoder rejects leaves a gap in time instead of
        // shifting all later audio.
        s.pts += kFrameSamples;
        if (avcodec_send_frame(s.context, s.frame) < 0) {
            continue;
        }
        // The encoder has a delay, so a frame sent may yield no packet yet. The bytes are copied
        // because the unref releases them.
        while (avcodec_receive_packet(s.context, s.packet) == 0) {
            packets.emplace_back(s.packet->data, s.packet->data + s.packet->size);
            av_packet_unref(s.packet);
        }
    }
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(used));
    return packets;
}

std::vector<std::uint8_t> AacEncoder::audioSpecificConfig() const {
    const AVCodecContext* c = state_->context;
    if (c->extradata != nullptr && c->extradata_size > 0) {
        return {c->extradata, c->extradata + c->extradata_size};
    }
    // object type 2 (AAC-LC), frequency index 3 (48 kHz), channel configuration 2.
    return {0x11, 0x90};
}

}  // namespace ovistra::platform::ffmpeg
