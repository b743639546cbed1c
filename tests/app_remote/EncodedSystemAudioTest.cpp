#include "app/remote/EncodedSystemAudio.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fakes/FakeSoundCapture.h"
#include "platform/ffmpeg/AacEncoder.h"
#include "support/Tone.h"

namespace ovistra {
namespace {

using Packets = std::vector<std::vector<std::uint8_t>>;

// Decodes raw AAC-LC 48 kHz stereo packets to the left channel's samples.
std::vector<float> decodeAac(const Packets& packets) {
    std::vector<float> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    static const std::uint8_t asc[] = {0x11, 0x90};  // AAC-LC, 48 kHz, 2 channels
    c->extradata =
        static_cast<std::uint8_t*>(av_mallocz(sizeof asc + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, asc, sizeof asc);
    c->extradata_size = sizeof asc;
    EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& p : packets) {
        av_new_packet(pkt, static_cast<int>(p.size()));
        std::memcpy(pkt->data, p.data(), p.size());
        if (avcodec_send_packet(c, pkt) == 0) {
            while (avcodec_receive_frame(c, frame) == 0) {
                EXPECT_EQ(frame->nb_samples, 1024);
                EXPECT_EQ(frame->sample_rate, 48000);
                EXPECT_EQ(frame->ch_layout.nb_channels, 2);
                const auto* left = reinterpret_cast<const float*>(frame->data[0]);
                out.insert(out.end(), left, left + frame->nb_samples);
            }
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return out;
}

// An encoder that counts how many of its kind live and turns each whole frame into one
// one-byte packet.
class CountingEncoder final : public platform::AudioEncoder {
public:
    explicit CountingEncoder(int& alive) : alive_(alive) { ++alive_; }
    ~CountingEncoder() override { --alive_; }
    int frameSamples() const override { return 4; }
    std::vector<std::vector<std::uint8_t>> encode(std::span<const float> samples) override {
        pending_ += samples.size();
        Packets out;
        for (; pending_ >= 8; pending_ -= 8) {
            out.push_back({static_cast<std::uint8_t>(++made_)});
        }
        return out;
    }

private:
    int& alive_;
    std::size_t pending_ = 0;
    int made_ = 0;
};

struct Fixture {
    explicit Fixture(EncodedSystemAudio::MakeEncoder make) {
        auto owned = std::make_unique<fakes::FakeSoundCapture>();
        capture = owned.get();
        audio = std::make_unique<EncodedSystemAudio>(
            std::move(owned), std::move(make),
            [this](std::string_view l) { logs.emplace_back(l); });
    }
    fakes::FakeSoundCapture* capture = nullptr;
    std::vector<std::string> logs;
    Packets packets;
    std::unique_ptr<EncodedSystemAudio> audio;
    void start() {
        audio->startCapture(
            [this](std::vector<std::uint8_t> p) { packets.push_back(std::move(p)); });
    }
};

// What the desktop plays comes out as raw AAC-LC that decodes back to the same tone, asked of
// the capture one AAC frame a read.
TEST(EncodedSystemAudio, CapturedSoundBecomesAacThatDecodesBackToTheTone) {
    Fixture f([](std::string*) -> std::unique_ptr<platform::AudioEncoder> {
        return platform::ffmpeg::AacEncoder::create();
    });
    f.start();
    EXPECT_EQ(f.capture->framesPerRead, 1024);
    std::vector<float> chunk(2 * 1000);  // reads need not be whole frames
    for (int read = 0; read < 96; ++read) {
        for (int i = 0; i < 1000; ++i) {
            const int n = read * 1000 + i;
            chunk[2 * i] = chunk[2 * i + 1] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * n / 48000.0));
        }
        ASSERT_TRUE(f.capture->play(chunk));
    }
    ASSERT_GE(f.packets.size(), 90u);
    for (const auto& p : f.packets) {
        ASSERT_GT(p.size(), 7u);
        EXPECT_FALSE(p[0] == 0xFF && (p[1] & 0xF0) == 0xF0) << "raw AAC, no ADTS header";
    }
    const auto pcm = decodeAac(f.packets);
    ASSERT_GE(pcm.size(), 48000u);
    const std::vector<float> tail(pcm.end() - 48000, pcm.end());
    EXPECT_TRUE(test::holdsTone(tail, 1000.0))
        << "power " << test::tonePower(tail, 1000.0) << " at 1000 Hz, "
        << test::tonePower(tail, test::kNoToneHz) << " at " << test::kNoToneHz << " Hz";
    EXPECT_TRUE(f.logs.empty());
}

// A sound server that cannot be reached is the reason given, before any encoder is made; an
// encoder that cannot be made gives its own reason and leaves the capture off.
TEST(EncodedSystemAudio, AFailedStartSaysWhyAndDeliversNothing) {
    int made = 0;
    Fixture f([&](std::string* why) -> std::unique_ptr<platform::AudioEncoder> {
        ++made;
        *why = "no AAC encoder in libavcodec";
        return nullptr;
    });
    f.capture->down = "Connection refused";
    f.start();
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(f.capture->capturing());
    EXPECT_EQ(f.logs,
              (std::vector<std::string>{"remote audio: start failed — Connection refused"}));

    f.capture->down.reset();
    f.start();
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(f.capture->capturing());
    EXPECT_EQ(f.logs.back(), "remote audio: start failed — no AAC encoder in libavcodec");
}

// Each capture has an encoder of its own, let go when the capture stops; the mute is the
// capture's.
TEST(EncodedSystemAudio, OneEncoderACaptureAndTheMutePassesThrough) {
    int alive = 0;
    Fixture f([&](std::string*) { return std::make_unique<CountingEncoder>(alive); });
    f.start();
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(f.capture->framesPerRead, 4);
    const std::vector<float> samples(12, 0.25f);
    f.capture->play(samples);
    f.capture->play(samples);
    EXPECT_EQ(f.packets, (Packets{{1}, {2}, {3}}));

    f.audio->engageLocalMute();
    f.start();  // a second start replaces the first: a fresh encoder
    EXPECT_EQ(alive, 1);
    f.capture->play(samples);
    EXPECT_EQ(f.packets.back(), (std::vector<std::uint8_t>{1}));
    f.audio->stopCapture();
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(f.capture->play(samples));
    f.audio->restoreLocalMute();
    EXPECT_EQ(f.capture->calls, (std::vector<std::string>{"stop", "start", "mute", "stop", "start",
                                                          "stop", "restore"}));
}

}  // namespace
}  // namespace ovistra
