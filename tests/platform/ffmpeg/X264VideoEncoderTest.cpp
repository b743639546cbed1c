/*
 * Drives the libx264 encoder through the VideoEncoder interface and checks the H.264 that comes
 * out. Stream hands over synthetic BGRA pictures one at a time, and Sink gathers the units and log
 * lines under a mutex, since they may arrive on another thread while the test waits. The tests
 * then look at NAL units, parameter sets, log lines, decoded pictures, the release of the input
 * buffer and the codec settings. Sequence numbers must start at 0 and rise by one, because Stream
 * waits for seq + 1 units.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AnnexB.h"
#include "platform/ffmpeg/X264VideoEncoder.h"

namespace ovistra {
namespace {

using platform::EncodedAccessUnit;
using platform::VideoEncoderConfig;
namespace annexb = platform::annexb;

// A BGRA picture with smooth gradients, fine stripes and a square that moves with `t`, so the
// encoder has both flat areas and detail, and every frame differs from the last.
std::vector<std::uint8_t> syntheticFrame(int w, int h, int t) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            // The square moves 8 pixels per frame: columns 40 to 139 at t = 0, 80 to 179 at t = 5.
            const bool square = x >= 40 + 8 * t && x < 140 + 8 * t && y >= 60 && y < 160;
            // Stripes four pixels wide with gaps of four, in the lower half only; they change just
            // the red byte, as the order is B, G, R, A.
            const bool stripe = (x / 4) % 2 == 0 && y > h / 2;
            p[0] = static_cast<std::uint8_t>(square ? 30 : (x * 255) / w);
            p[1] = static_cast<std::uint8_t>(square ? 220 : (y * 255) / h);
            p[2] = static_cast<std::uint8_t>(stripe ? 200 : 90);
            p[3] = 255;
        }
    }
    return px;
}

// Collects the encoder's units and log lines; waits for units with a bound.
struct Sink {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<EncodedAccessUnit> units;
    std::vector<std::string> log;

    platform::VideoEncoder::Output output() {
        // The callback keeps a bare pointer to this Sink, so the Sink must outlive the encoder
        // that holds it.
        return [this](EncodedAccessUnit u) {
            std::lock_guard lock(mutex);
            units.push_back(std::move(u));
            cv.notify_all();
        };
    }
    LogSink logSink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            log.emplace_back(line);
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so a unit that came before the call is not
        // missed. After ten seconds without enough units the result is false, and the test fails
        // instead of hanging.
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return units.size() >= count; });
    }
};

// An encoder with its sink and the pictures given to it, which are kept for comparison with the
// decoded ones. The encoder can be null after construction, so a test checks it before encoding.
struct Stream {
    VideoEncoderConfig config{640, 360, 30, 40'000'000};
    Sink sink;
    // Declared after sink so that it is destroyed first: its callbacks point into the sink.
    std::unique_ptr<platform::VideoEncoder> encoder;
    std::vector<std::vector<std::uint8_t>> frames;

    explicit Stream(platform::ParameterSetRewriter rewriter = {},
                    VideoEncoderConfig c = {640, 360, 30, 40'000'000})
        : config(c) {
        // The log sink goes in at creation because a failed open already logs.
        encoder = platform::ffmpeg::createX264Encoder(config, std::move(rewriter), sink.logSink());
        if (encoder) {
            encoder->setOutput(sink.output());
        }
    }

    // Hands frame `seq` over and waits for its unit: with no encoder delay, each frame's unit
    // is out before the next frame is given.
    void encodeAndWait(std::uint64_t seq) {
        frames.push_back(syntheticFrame(config.width, config.height, static_cast<int>(seq)));
        const platform::BgraView view{frames.back().data(), config.width, config.height,
                                      config.width * 4};
        // No owner is passed, so the encoder cannot keep the pixels alive; frames does. When
        // frames grows, its inner vectors are moved and their pixel addresses stay the same.
        encoder->encode(view, seq, nullptr);
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(sink.waitFor(seq + 1)) << "no unit for frame " << seq;
        std::lock_guard lock(sink.mutex);
        // An exact count, where waitFor() accepts more: a second unit for one frame, or a late one
        // from an earlier frame, fails here.
        ASSERT_EQ(sink.units.size(), seq + 1);
        EXPECT_EQ(sink.units.back().seq, seq);
    }
};

// The types in stream order. The tests below use 7 (SPS), 8 (PPS), 5 (slice of an IDR picture) and
// 1 (slice of any other picture).
std::vector<int> nalTypes(const std::vector<std::uint8_t>& bytes) {
    std::vector<int> types;
    for (const auto& nal : annexb::split(bytes)) {
        types.push_back(annexb::nalType(nal));
    }
    return types;
}

bool startsWith(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& prefix) {
    // The size is compared first, or std::equal would read past the end of a shorter unit.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Every NAL unit of a unit sits behind a 4-byte start code (the phone's parser expects them).
bool allFourByteStartCodes(const std::vector<std::uint8_t>& bytes) {
    // Splits the unit and joins it again with annexb::append. The check rests on append writing
    // 4-byte start codes: a 3-byte one in the input would make the rebuilt bytes longer and so
    // unequal.
    std::vector<std::uint8_t> rebuilt;
    for (const auto& nal : annexb::split(bytes)) {
        annexb::append(rebuilt, nal);
    }
    return rebuilt == bytes;
}

TEST(X264VideoEncoder, KeyFramesComeFirstAndOnRequestForExactlyTheNextFrame) {
    Stream s;
    ASSERT_NE(s.encoder, nullptr);
    for (std::uint64_t seq = 0; seq < 8; ++seq) {
        if (seq == 5) {
            s.encoder->requestKeyframe();
        }
        s.encodeAndWait(seq);
    }
    std::lock_guard lock(s.sink.mutex);
    for (const auto& unit : s.sink.units) {
        // Frame 0 is a key frame because it is the first, frame 5 because the request came just
        // before it was handed over. Frames 6 and 7 show that one request is spent on one frame.
        const bool key = unit.seq == 0 || unit.seq == 5;
        EXPECT_EQ(unit.keyframe, key) << "frame " << unit.seq;
        const auto types = nalTypes(unit.bytes);
        ASSERT_FALSE(types.empty());
        if (key) {
            // Only the first two places and the last are fixed, since other units, such as SEI,
            // may sit between the PPS and the slice.
            ASSERT_GE(types.size(), 3u);
            EXPECT_EQ(types[0], 7);
            EXPECT_EQ(types[1], 8);
            EXPECT_EQ(types.back(), 5) << "an IDR slice, so the phone can start there";
        } else {
            EXPECT_EQ(std::count(types.begin(), types.end(), 7), 0);
            EXPECT_EQ(types.back(), 1);
        }
        EXPECT_TRUE(allFourByteStartCodes(unit.bytes));
        EXPECT_GE(unit.encodeMs, 0.0);
    }
}

TEST(X264VideoEncoder, ParameterSetsAreRewrittenHighProfileAndLoggedOnce) {
    std::mutex seenMutex;
    std::vector<std::vector<std::uint8_t>> seen;
    // Marks the SPS with one more byte, to show where the rewritten sets travel (this stream is
    // not decoded).
    auto rewriter = [&](std::span<const std::uint8_t> sets, int fps) {
        // Called while the encoder works, perhaps on its own thread, hence the separate mutex
        // around seen.
        EXPECT_EQ(fps, 30);
        {
            std::lock_guard lock(seenMutex);
            seen.emplace_back(sets.begin(), sets.end());
        }
        platform::RewrittenParameterSets out;
        for (const auto& nal : annexb::split(sets)) {
            std::vector<std::uint8_t> copy(nal.begin(), nal.end());
            if (annexb::nalType(nal) == 7) {
                copy.push_back(0x80);
            }
            annexb::append(out.annexB, copy);
        }
        // Fixed text, not read from the sets, so that the log lines can be compared word for word
        // below.
        out.facts =
            "profile=100 level=31 640x360 num_ref=1 vui=1 bitstream_restriction=0 "
            "reorder=0 timing=0";
        out.change = "added bitstream_restriction";
        return out;
    };
    Stream s(rewriter);
    ASSERT_NE(s.encoder, nullptr);
    // There are no sets to give out until the first key frame has been encoded.
    EXPECT_TRUE(s.encoder->parameterSets().empty());
    s.encodeAndWait(0);
    s.encodeAndWait(1);
    s.encoder->requestKeyframe();
    s.encodeAndWait(2);

    const auto csd = s.encoder->parameterSets();
    // Frames 0 and 2 are key frames and frame 1 is not, which makes two calls.
    ASSERT_EQ(seen.size(), 2u) << "the rewriter sees every key frame's sets";
    const auto nals = annexb::split(seen[0]);
    ASSERT_EQ(nals.size(), 2u);
    EXPECT_EQ(annexb::nalType(nals[0]), 7);
    EXPECT_EQ(annexb::nalType(nals[1]), 8);
    // Byte 0 is the NAL header; profile_idc is the byte after it.
    EXPECT_EQ(nals[0][1], 100) << "profile_idc: High";
    const auto csdNals = annexb::split(csd);
    ASSERT_EQ(csdNals.size(), 2u);
    EXPECT_EQ(csdNals[0].back(), 0x80) << "csd holds the rewritten SPS";
    EXPECT_EQ(csdNals[0].size(), nals[0].size() + 1);
    std::lock_guard lock(s.sink.mutex);
    // The sets inside key frames 0 and 2 must be the same bytes as parameterSets() returns, marker
    // included; frame 1 carries none.
    EXPECT_TRUE(startsWith(s.sink.units[0].bytes, csd));
    EXPECT_TRUE(startsWith(s.sink.units[2].bytes, csd));
    EXPECT_FALSE(startsWith(s.sink.units[1].bytes, csd));
    // Two key frames but one pair of lines: the same sets are not logged again. The second line is
    // there because the rewriter filled in change.
    const std::vector<std::string> expected = {
        "remote: h264 sps profile=100 level=31 640x360 num_ref=1 vui=1 bitstream_restriction=0 "
        "reorder=0 timing=0",
        "remote: h264 sps rewritten \u2014 added bitstream_restriction"};
    EXPECT_EQ(s.sink.log, expected);
}

TEST(X264VideoEncoder, WithoutARewriterTheSetsPassUntouchedAndTheGuardSaysSo) {
    Stream s;
    ASSERT_NE(s.encoder, nullptr);
    s.encodeAndWait(0);
    s.encoder->requestKeyframe();
    s.encodeAndWait(1);
    std::lock_guard lock(s.sink.mutex);
    // Two key frames give one warning, not two. The sets in the second still have to match
    // parameterSets(), though nothing rewrote them.
    EXPECT_EQ(s.sink.log, std::vector<std::string>{
                              "remote: h264 sps UNPARSABLE \u2014 sent untouched (\u00a76.4 "
                              "guard inactive; expect phone-side latency)"});
    EXPECT_TRUE(startsWith(s.sink.units[1].bytes, s.encoder->parameterSets()));
}

// Decodes the units with libavcodec's H.264 decoder into BGRA pictures.
std::vector<std::vector<std::uint8_t>> decode(const std::vector<EncodedAccessUnit>& units, int w,
                                              int h) {
    std::vector<std::vector<std::uint8_t>> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    // Takes pictures until the decoder wants more input or is at its end. The scaler is made for
    // the first picture and reused while size and format stay the same; its output has the input's
    // layout, so psnr() can compare byte by byte.
    const auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), w, h,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * h * 4);
            std::uint8_t* dst[1] = {bgra.data()};
            const int dstStride[1] = {w * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            out.push_back(std::move(bgra));
        }
    };
    for (const auto& unit : units) {
        // The unit is copied into a packet from av_new_packet because libavcodec needs padding
        // after the data, which the unit's own vector does not promise.
        av_new_packet(pkt, static_cast<int>(unit.bytes.size()));
        std::memcpy(pkt->data, unit.bytes.data(), unit.bytes.size());
        EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
        av_packet_unref(pkt);
        drain();
    }
    // A null packet starts the flush, and the drain after it fetches pictures the decoder still
    // held.
    avcodec_send_packet(ctx, nullptr);
    drain();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// Peak signal-to-noise ratio in dB over blue, green and red; alpha is skipped because it is
// constant. Both pictures must have the same size and not be empty. If every byte is off by one,
// mse is 1 and the result about 48.1 dB; the limit of 35 dB used below allows an mse of about
// 20.6, some 4.5 steps per byte.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            const double d = double(a[i + c]) - double(b[i + c]);
            sum += d * d;
            ++n;
        }
    }
    const double mse = sum / double(n);
    // Equal pictures would divide by zero, so they get 99.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(X264VideoEncoder, TheStreamDecodesBackCloseToTheInput) {
    Stream s(platform::ParameterSetRewriter{}, {1920, 1080, 60, 40'000'000});
    ASSERT_NE(s.encoder, nullptr);
    for (std::uint64_t seq = 0; seq < 12; ++seq) {
        if (seq == 7) {
            s.encoder->requestKeyframe();
        }
        s.encodeAndWait(seq);
    }
    std::vector<EncodedAccessUnit> units;
    {
        // Copied under the lock, so that the slow decoding runs without it.
        std::lock_guard lock(s.sink.mutex);
        units = s.sink.units;
    }
    const auto decoded = decode(units, 1920, 1080);
    ASSERT_EQ(decoded.size(), s.frames.size()) << "every frame decodes, none is held back";
    double lowest = 99.0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const double db = psnr(decoded[i], s.frames[i]);
        EXPECT_GE(db, 35.0) << "frame " << i;
        lowest = std::min(lowest, db);
    }
    RecordProperty("lowest_psnr_db", std::to_string(lowest));
    // From the requested key frame on, the stream decodes on its own (a phone that joined late).
    std::vector<EncodedAccessUnit> tail(units.begin() + 7, units.end());
    // A new decoder sees only units 7 to 11. It knows nothing of the earlier ones, so the key
    // frame has to bring its own parameter sets, and the first of the five pictures is compared
    // with frame 7.
    const auto fromKey = decode(tail, 1920, 1080);
    ASSERT_EQ(fromKey.size(), tail.size());
    EXPECT_GE(psnr(fromKey.front(), s.frames[7]), 35.0);
}

TEST(X264VideoEncoder, TheFrameIsLetGoOnceConvertedAndWrongSizesAreDropped) {
    Stream s;
    ASSERT_NE(s.encoder, nullptr);
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(syntheticFrame(640, 360, 0));
    std::weak_ptr<std::vector<std::uint8_t>> watch = pixels;
    const platform::BgraView view{pixels->data(), 640, 360, 640 * 4};
    // The move gives away the test's only strong reference, leaving watch to show when the encoder
    // drops it. The view was made before, as pixels is null afterwards.
    s.encoder->encode(view, 0, std::move(pixels));
    ASSERT_TRUE(s.sink.waitFor(1));
    // Checked as soon as the unit is out, so the encoder must release the buffer before it
    // delivers the unit.
    EXPECT_TRUE(watch.expired()) << "the buffer goes back to its pool";

    auto small = syntheticFrame(320, 180, 1);
    // Passed without an owner, so small has to live on; it does until the test ends.
    s.encoder->encode({small.data(), 320, 180, 320 * 4}, 1, nullptr);
    s.encodeAndWait(1);  // frame 1 again, at the right size: the small one never came out
}

TEST(X264VideoEncoder, OddSidesLoseTheirLastColumnAndRow) {
    Stream s(platform::ParameterSetRewriter{}, {641, 361, 30, 20'000'000});
    ASSERT_NE(s.encoder, nullptr);
    // The picture handed over is the full 641x361, so the size check must compare with the
    // configured size and not with the even one that is encoded.
    s.encodeAndWait(0);
    std::lock_guard lock(s.sink.mutex);
    EXPECT_TRUE(s.sink.units[0].keyframe);
}

TEST(X264VideoEncoder, StreamSettingsFollowTheRatesAndTheKeyFrameInterval) {
    struct Case {
        VideoEncoderConfig config;
        int gop;
        AVRational timeBase;
        std::int64_t maxRate;  // bit/s, over a one-second buffer of the same size
    };
    // The key frame interval is 30 seconds of frames (30 x 30 = 900, 60 x 30 = 1800) and the peak
    // rate 1.3 times the bitrate (20 to 26 Mbit/s). A rate of 0 counts as 1 frame per second,
    // which gives an interval of 30 and a time base of 1/1. The odd 1921x1081 must come out even.
    const Case cases[] = {
        // 20 Mbit/s: at most 3,250,000 bytes in any one second.
        {{1920, 1080, 30, 20'000'000}, 900, {1, 30}, 26'000'000},
        {{3840, 1080, 60, 40'000'000}, 1800, {1, 60}, 52'000'000},
        {{1921, 1081, 0, 10'000'000}, 30, {1, 1}, 13'000'000},
    };
    for (const auto& c : cases) {
        AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_encoder_by_name("libx264"));
        ASSERT_NE(ctx, nullptr);
        // The context is never opened: the test reads only the fields this call sets.
        platform::ffmpeg::applyStreamSettings(ctx, c.config);
        EXPECT_EQ(ctx->gop_size, c.gop);
        EXPECT_EQ(ctx->time_base.num, c.timeBase.num);
        EXPECT_EQ(ctx->time_base.den, c.timeBase.den);
        EXPECT_EQ(ctx->bit_rate, c.config.bitrate);
        EXPECT_EQ(ctx->rc_max_rate, c.maxRate);
        EXPECT_EQ(ctx->rc_buffer_size, c.maxRate);
        EXPECT_EQ(ctx->max_b_frames, 0);
        EXPECT_EQ(ctx->width % 2, 0);
        EXPECT_EQ(ctx->height % 2, 0);
        avcodec_free_context(&ctx);
    }
}

TEST(X264VideoEncoder, AnUnusableConfigurationMakesNoEncoder) {
    Sink sink;
    // A width of 0 must end in a null pointer and one log line.
    EXPECT_EQ(platform::ffmpeg::createX264Encoder({0, 360, 30, 1'000'000}, {}, sink.logSink()),
              nullptr);
    ASSERT_EQ(sink.log.size(), 1u);
    // rfind from position 0 matches only at the start, so the reason in the brackets is left open.
    EXPECT_EQ(sink.log[0].rfind("remote: libx264 open FAILED (", 0), 0u);
}

}  // namespace
}  // namespace ovistra
