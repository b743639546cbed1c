/*
 * Phone messages are fed as raw bytes through RemoteInputInjector and InjectorInputBackend into a
 * fake injector, and the events and log lines that come out are compared with exact lists. The
 * second half tests the rewriting of H.264 parameter sets: first on fixed bytes, then on a short
 * stream from the real x264 encoder that libavcodec decodes again. The encoder hands over its
 * units and log lines through callbacks into a Units object guarded by a mutex, and the stream
 * tests read it once encodeStream has returned. A picture must come out of the decoder right after
 * its own unit, so a stream that makes the decoder wait fails even if its pictures are right.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <QByteArray>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/remote/RemoteHostAdapters.h"
#include "fakes/FakeInputInjector.h"
#include "platform/AnnexB.h"
#include "platform/ffmpeg/X264VideoEncoder.h"
#include "remote/RemoteAvc.h"
#include "remote/RemoteInput.h"

namespace ovistra {
namespace {

using platform::InputEvent;
using platform::InputInjectionSupport;
namespace annexb = platform::annexb;

// ---------------------------------------------------------------- input

QByteArray payload(std::initializer_list<int> bytes) {
    // Values are given as ints so that bytes above 0x7f can be written plainly; each is cut to its
    // low 8 bits. A 16-bit value goes in low byte first: 0xfb, 0xff is 0xfffb, which is -5.
    QByteArray out;
    for (int b : bytes) {
        out.append(static_cast<char>(b));
    }
    return out;
}

// The text follows the op byte with no length field. QByteArray takes the C string up to its NUL,
// so "" gives a payload of the op byte alone.
QByteArray textPayload(const char* utf8) {
    return payload({int(RemoteInputOp::text)}) + QByteArray(utf8);
}

// Two displays side by side; the right one is the main display. The pointer starts at (100, 50).
struct InputChain {
    // The order of the members matters: backend and injector are built from the ones above them,
    // which must therefore come first. The lambdas hold `this`, so a chain must stay where it was
    // made and not be copied.
    fakes::FakeInputInjector xtest;
    std::vector<std::string> log;
    // Together they span x from 0 to 3199. The list is handed out anew at each call of the
    // backend's lambda, so a test can change it in the middle of a run.
    std::vector<RemoteInputDisplay> displays{{11, false, QRect(0, 0, 1920, 1080)},
                                             {22, true, QRect(1920, 0, 1280, 720)}};
    InjectorInputBackend backend{xtest, [this] { return displays; },
                                 [this](std::string_view l) { log.emplace_back(l); }};
    RemoteInputInjector injector{backend, [this](std::string_view l) { log.emplace_back(l); }};

    InputChain() { xtest.at = {{100, 50}}; }
};

// Gives an event as short text, so that a failed comparison shows readable lists. Keys appear as
// their enum number, which is why the expected strings are built from the same enum values.
std::string describe(const InputEvent& e) {
    using K = InputEvent::Kind;
    // Indexed by the button's enum value, so the order here must match the enum's.
    const char* buttons[] = {"left", "right", "middle"};
    switch (e.kind) {
        case K::move:
            return "move " + std::to_string(e.x) + "," + std::to_string(e.y);
        case K::moveTo:
            return "moveTo " + std::to_string(e.x) + "," + std::to_string(e.y);
        case K::buttonDown:
            return std::string("down ") + buttons[int(e.button)];
        case K::buttonUp:
            return std::string("up ") + buttons[int(e.button)];
        case K::scroll:
            return "scroll " + std::to_string(e.x) + "," + std::to_string(e.y);
        case K::key:
            return "key " + std::to_string(int(e.key));
        case K::text:
            return "text " + e.text;
    }
    return "?";
}

std::vector<std::string> describe(const std::vector<InputEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        out.push_back(describe(e));
    }
    return out;
}

// Each case gets a chain of its own, so the pointer starts at (100, 50) again and no held button
// or log line carries over.
TEST(InjectorInputBackend, EachPhoneMessageBecomesTheDesktopEvents) {
    const int enter = int(InputEvent::Key::enter);
    const int tab = int(InputEvent::Key::tab);
    const int zoomIn = int(InputEvent::Key::zoomIn);
    const int down = int(InputEvent::Key::down);
    struct Case {
        const char* what;
        std::vector<QByteArray> payloads;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"a move goes out as the clamped absolute point",
         {payload({1, 0x0a, 0x00, 0xfb, 0xff})},
         {"moveTo 110,45"}},
        {"a burst of moves adds up, each from where the last one left the pointer",
         {payload({1, 0x0a, 0x00, 0xfb, 0xff}), payload({1, 0x0a, 0x00, 0xfb, 0xff})},
         {"moveTo 110,45", "moveTo 120,40"}},
        {"past the desktop's corner the point stops at its last pixel",
         {payload({1, 0xff, 0x7f, 0x00, 0x80})},
         {"moveTo 3199,0"}},
        {"left, right and middle press and release at the pointer",
         {payload({2, 0, 1}), payload({2, 0, 0}), payload({2, 1, 1}), payload({2, 1, 0}),
          payload({2, 2, 1}), payload({2, 2, 0})},
         {"down left", "up left", "down right", "up right", "down middle", "up middle"}},
        {"a fourth button does nothing", {payload({2, 3, 1})}, {}},
        {"a move with the left button held is a drag the X server makes of it",
         {payload({2, 0, 1}), payload({1, 5, 0, 5, 0}), payload({2, 0, 0})},
         {"down left", "moveTo 105,55", "up left"}},
        {"scroll keeps its axes and signs",
         {payload({3, 0xf6, 0xff, 0x28, 0x00})},
         {"scroll -10,40"}},
        {"special keys, zoom included",
         {payload({4, 1, 0}), payload({4, 8, 0}), payload({4, 13, 0})},
         {"key " + std::to_string(enter), "key " + std::to_string(down),
          "key " + std::to_string(zoomIn)}},
        {"text splits at new lines and tabs into runs and keys",
         {textPayload("ab\ncd\tเ")},
         {"text ab", "key " + std::to_string(enter), "text cd", "key " + std::to_string(tab),
          "text เ"}},
        {"empty text types nothing", {textPayload("")}, {}},
        {"recenter without a target goes to the main display's middle",
         {payload({6})},
         {"moveTo 2560,360"}},
    };
    // The log must hold the one line that says injection works, however many messages the case
    // sends, and also where the message leads to no event, as with the fourth button or the empty
    // text.
    for (const auto& c : cases) {
        InputChain chain;
        for (const auto& p : c.payloads) {
            chain.injector.apply(p);
        }
        EXPECT_EQ(describe(chain.xtest.events), c.events) << c.what;
        EXPECT_EQ(chain.log,
                  std::vector<std::string>{std::string(RemoteInputInjector::trustedLine)})
            << c.what;
    }
}

// Three recenters give two events. Display 11 has its middle at 1920 / 2, 1080 / 2 = 960,540; the
// unknown id 99 gives nothing instead of falling back to another display; with no target and no
// main display the first in the list is used, which is display 11 again.
TEST(InjectorInputBackend, RecenterFollowsTheSessionsTargetAndFallsBackWithoutAMainDisplay) {
    InputChain chain;
    chain.injector.setTargetDisplay(11);
    chain.injector.apply(payload({6}));
    chain.injector.setTargetDisplay(99);  // a display that went away: nowhere to go
    chain.injector.apply(payload({6}));
    chain.injector.setTargetDisplay(std::nullopt);
    chain.displays[1].main = false;  // no primary monitor: the first display
    chain.injector.apply(payload({6}));
    EXPECT_EQ(describe(chain.xtest.events),
              (std::vector<std::string>{"moveTo 960,540", "moveTo 960,540"}));
}

TEST(InjectorInputBackend, UnknownCursorAndNoDisplaysStillMoveFromTheOrigin) {
    InputChain chain;
    // With no known position the move counts from 0,0: 0xf6, 0xff is -10 and 7, 0 is 7. The
    // negative x survives because there is no desktop to clamp it to.
    chain.xtest.at = std::nullopt;
    chain.displays.clear();
    chain.injector.apply(payload({1, 0xf6, 0xff, 7, 0}));  // no clamp without displays
    chain.injector.apply(payload({6}));                    // no recenter target
    EXPECT_EQ(describe(chain.xtest.events), std::vector<std::string>{"moveTo -10,7"});
}

// Six messages are sent for each reason and just two lines may appear: the backend's reason first,
// then the injector's own line. A swipe sends many moves, so a line for each message would flood
// the log.
TEST(InjectorInputBackend, WhereNothingCanBeInjectedTheReasonIsLoggedOncePerRun) {
    for (const auto why : {InputInjectionSupport::wayland, InputInjectionSupport::noXTest,
                           InputInjectionSupport::noDisplay}) {
        InputChain chain;
        chain.xtest.availability = why;
        for (int i = 0; i < 3; ++i) {
            chain.injector.apply(payload({1, 1, 0, 1, 0}));
            chain.injector.apply(textPayload("x"));
        }
        EXPECT_TRUE(chain.xtest.events.empty());
        const std::vector<std::string> expected = {
            std::string(InjectorInputBackend::blockedLine(why)),
            std::string(RemoteInputInjector::untrustedLine)};
        EXPECT_EQ(chain.log, expected);
        EXPECT_TRUE(chain.log[0].starts_with("remote input: cannot inject input \u2014 "));
        // Injection coming back (an X server reached later) is said by the injector's gate.
        chain.xtest.availability = InputInjectionSupport::available;
        // The same chain is used on purpose: the gate has to notice the change at the next
        // message, let that key through and log the change.
        chain.injector.apply(payload({4, 1, 0}));
        EXPECT_EQ(chain.xtest.events.size(), 1u);
        EXPECT_EQ(chain.log.back(), RemoteInputInjector::trustedLine);
    }
    EXPECT_NE(InjectorInputBackend::blockedLine(InputInjectionSupport::wayland),
              InjectorInputBackend::blockedLine(InputInjectionSupport::noXTest));
}

// ---------------------------------------------------------------- encoder

// A BGRA picture with gradients and a square that moves with `t`.
std::vector<std::uint8_t> frame(int w, int h, int t) {
    // The rows are packed with no padding, so the stride is w * 4, as encodeStream passes it. The
    // square is 60 pixels wide and high and moves 6 to the right per step: at t = 0 it covers x 20
    // to 79, at t = 5 x 50 to 109. The motion gives the frames after a key frame something to
    // predict.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            const bool square = x >= 20 + 6 * t && x < 80 + 6 * t && y >= 30 && y < 90;
            p[0] = static_cast<std::uint8_t>(square ? 20 : (x * 255) / w);
            p[1] = static_cast<std::uint8_t>(square ? 230 : (y * 255) / h);
            p[2] = 90;
            p[3] = 255;
        }
    }
    return px;
}

// Filled by the encoder's callbacks and waited on by encodeStream. While an encoder is running,
// `units` and `log` may be touched only with `m` held.
struct Units {
    std::mutex m;
    std::condition_variable cv;
    std::vector<platform::EncodedAccessUnit> units;
    std::vector<std::string> log;
};

// The first SPS of an Annex-B unit.
std::optional<RemoteAvc::Info> spsOf(const std::vector<std::uint8_t>& unit) {
    // The search ends at the first NAL of type 7 even if it does not parse, so an empty result
    // means either no SPS or one that parseSps refused.
    for (const auto& nal : annexb::split(unit)) {
        if (annexb::nalType(nal) == 7) {
            return RemoteAvc::parseSps(nal);
        }
    }
    return std::nullopt;
}

TEST(RemoteParameterSetRewriter, PatchesASpsWithoutVuiAndReportsItsFacts) {
    // The built-in High-profile 1080p SPS has no VUI at all: the rewriter must add one.
    const auto sps = QByteArray::fromHex(
        QByteArray(RemoteAvcSelfTest::builtInSps.data(), RemoteAvcSelfTest::builtInSps.size()));
    const std::vector<std::uint8_t> pps = {0x68, 0xee, 0x3c, 0x80};
    std::vector<std::uint8_t> sets;
    annexb::append(sets, {reinterpret_cast<const std::uint8_t*>(sps.data()),
                          static_cast<std::size_t>(sps.size())});
    annexb::append(sets, pps);
    const auto out = remoteParameterSetRewriter()(sets, 60);
    // The facts describe the set as it came in, hence vui=0 here although the output checked below
    // has a VUI.
    EXPECT_EQ(out.facts,
              "profile=100 level=52 1920x1080 num_ref=1 vui=0 bitstream_restriction=0 reorder=0 "
              "timing=0");
    EXPECT_FALSE(out.change.empty());
    const auto info = spsOf(out.annexB);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->vui && info->bitstreamRestriction && info->timing);
    EXPECT_EQ(info->reorder, 0u);
    const auto nals = annexb::split(out.annexB);
    ASSERT_EQ(nals.size(), 2u);
    EXPECT_TRUE(std::equal(pps.begin(), pps.end(), nals[1].begin(), nals[1].end()))
        << "the PPS passes untouched";

    // What does not parse passes through with no facts, so the encoder logs its guard line.
    const std::vector<std::uint8_t> junk = {0, 0, 0, 1, 0x67, 0x64};
    const auto passed = remoteParameterSetRewriter()(junk, 60);
    EXPECT_EQ(passed.annexB, junk);
    EXPECT_TRUE(passed.facts.empty());
    EXPECT_TRUE(passed.change.empty());
}

constexpr int kFrames = 6;
// Counted from 0, so this is the fifth frame; it leaves two units to decode when decoding starts
// there.
constexpr int kRequestedKey = 4;
// The height is no multiple of 16 on purpose or not, but it has an effect: H.264 codes whole
// macroblocks, so 180 lines are coded as 192 and the SPS must carry crop offsets.
const platform::VideoEncoderConfig kConfig{320, 180, 60, 4'000'000};

// Six frames through the real encoder, a key frame requested for the fifth.
void encodeStream(platform::ParameterSetRewriter rewriter, Units& sink) {
    // An empty rewriter is allowed and is how the last test gets the encoder's own parameter sets.
    // A failed ASSERT in here leaves only this function, so callers check the number of units
    // before they index them.
    auto encoder =
        platform::ffmpeg::createX264Encoder(kConfig, std::move(rewriter), [&](std::string_view l) {
            std::lock_guard lock(sink.m);
            sink.log.emplace_back(l);
        });
    ASSERT_NE(encoder, nullptr);
    encoder->setOutput([&](platform::EncodedAccessUnit u) {
        std::lock_guard lock(sink.m);
        sink.units.push_back(std::move(u));
        sink.cv.notify_all();
    });
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < kFrames; ++i) {
        // The request has to come before the encode call of the frame it is meant for.
        if (i == kRequestedKey) {
            encoder->requestKeyframe();
        }
        // The pictures are kept until the function ends. When the outer vector grows it moves the
        // inner ones, and their pixel buffers stay at the same address.
        frames.push_back(frame(kConfig.width, kConfig.height, i));
        encoder->encode({frames.back().data(), kConfig.width, kConfig.height, kConfig.width * 4},
                        static_cast<std::uint64_t>(i), nullptr);
        // Frames go in one at a time: the next is sent only after unit i has arrived, with a limit
        // of 10 s so that a stuck encoder fails the test instead of hanging it. The lock ends with
        // each round, since the callbacks need the same mutex.
        std::unique_lock lock(sink.m);
        ASSERT_TRUE(sink.cv.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return sink.units.size() > std::size_t(i); }));
    }
}

// Decodes units from `from` on with a decoder that trusts the stream's VUI (no low-delay flag):
// every picture must come back right after its own unit. Returns the luma planes.
std::vector<std::vector<std::uint8_t>> decodeAtOnce(
    const std::vector<platform::EncodedAccessUnit>& units, int from) {
    // The decoder gets no extradata, so unit `from` must be a key frame that carries its own SPS
    // and PPS.
    std::vector<std::vector<std::uint8_t>> lumas;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* pic = av_frame_alloc();
    for (int i = from; i < int(units.size()); ++i) {
        const auto& bytes = units[i].bytes;
        // The bytes are copied into a packet of libavcodec's own because the decoder may read a
        // little past the end, and av_new_packet adds the padding for that.
        av_new_packet(pkt, static_cast<int>(bytes.size()));
        std::memcpy(pkt->data, bytes.data(), bytes.size());
        EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
        av_packet_unref(pkt);
        // The decoder is asked once per unit and never flushed. A picture held back for reordering
        // is a failure here, and the returned list comes out shorter than the units given.
        if (avcodec_receive_frame(ctx, pic) != 0) {
            ADD_FAILURE() << "frame " << i << " held back";
            continue;
        }
        EXPECT_EQ(pic->width, kConfig.width);
        EXPECT_EQ(pic->height, kConfig.height);
        if (i == from) {
            EXPECT_EQ(pic->key_frame, 1);
        }
        std::vector<std::uint8_t> luma;
        // Copied row by row, because linesize may be larger than the width; the padding bytes
        // would otherwise spoil the comparison of two decodes.
        for (int y = 0; y < pic->height; ++y) {
            const std::uint8_t* row = pic->data[0] + std::ptrdiff_t(y) * pic->linesize[0];
            luma.insert(luma.end(), row, row + pic->width);
        }
        lumas.push_back(std::move(luma));
        av_frame_unref(pic);
    }
    av_frame_free(&pic);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return lumas;
}

TEST(RemoteParameterSetRewriter, TheEncodersKeyFramesCarryTheRewrittenSpsAndDecodeAtOnce) {
    Units sink;
    encodeStream(remoteParameterSetRewriter(), sink);
    ASSERT_EQ(sink.units.size(), std::size_t(kFrames));
    ASSERT_GE(sink.log.size(), 1u);
    EXPECT_TRUE(sink.log[0].starts_with("remote: h264 sps profile=100 ")) << sink.log[0];
    // Both kinds of key frame are checked, the first of the stream and the requested one, since a
    // decoder may start at either.
    for (const int key : {0, kRequestedKey}) {
        const auto& unit = sink.units[key];
        ASSERT_TRUE(unit.keyframe);
        const auto info = spsOf(unit.bytes);
        ASSERT_TRUE(info) << "key frame " << key << " carries a parseable SPS";
        EXPECT_TRUE(info->vui && info->bitstreamRestriction && info->timing);
        EXPECT_EQ(info->reorder, 0u) << "the phone's decoder holds nothing back";
        EXPECT_EQ(info->width, 320u);
        EXPECT_EQ(info->height, 180u);
    }
    EXPECT_EQ(decodeAtOnce(sink.units, 0).size(), std::size_t(kFrames));
    EXPECT_EQ(decodeAtOnce(sink.units, kRequestedKey).size(), std::size_t(kFrames - kRequestedKey));
}

// Reads the bits of an RBSP, Exp-Golomb codes included (written apart from the rewriter's own
// parser, so that a shared mistake cannot pass unnoticed).
struct BitReader {
    // A reference only, so the bytes must outlive the reader. `pos` counts bits from the start,
    // highest bit of each byte first; reading past the end throws through at().
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos = 0;
    unsigned bit() {
        const unsigned b = (bytes.at(pos / 8) >> (7 - pos % 8)) & 1u;
        ++pos;
        return b;
    }
    unsigned bits(int n) {
        unsigned v = 0;
        while (n-- > 0) {
            v = (v << 1) | bit();
        }
        return v;
    }
    // Counts the zeros before the first 1, which the loop itself consumes, then reads as many bits
    // again. For 00101: two zeros, then the bits 01, so 4 - 1 + 1 = 4. A lone 1 gives 0.
    unsigned ue() {
        int zeros = 0;
        while (bit() == 0) {
            ++zeros;
        }
        return (1u << zeros) - 1 + bits(zeros);
    }
};

// The SPS without its VUI: every field up to vui_parameters_present_flag is kept, the flag is
// cleared and the RBSP ends there. None where the SPS uses what this reader does not follow.
std::optional<std::vector<std::uint8_t>> withoutVui(std::span<const std::uint8_t> spsNal) {
    // The unescaped bytes start at the profile, without the NAL header byte; that byte is put back
    // from spsNal[0] at the end. Unescaping must come first, as emulation prevention bytes would
    // shift the fields behind them.
    const auto rbsp = RemoteAvc::unescape(spsNal);
    BitReader r{rbsp};
    const unsigned profile = r.bits(8);
    r.bits(16);  // constraint flags, level
    r.ue();      // seq_parameter_set_id
    // These profiles have extra chroma and bit depth fields here; reading them for another
    // profile, or skipping them for these, would put every later field out of step.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244) {
        if (r.ue() == 3) {  // chroma_format_idc
            r.bit();
        }
        r.ue();
        r.ue();   // bit depths
        r.bit();  // qpprime_y_zero_transform_bypass_flag
        if (r.bit() != 0) {
            return std::nullopt;  // scaling matrices
        }
    }
    r.ue();  // log2_max_frame_num_minus4
    const unsigned pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        return std::nullopt;
    }
    r.ue();   // max_num_ref_frames
    r.bit();  // gaps_in_frame_num_value_allowed_flag
    r.ue();
    r.ue();  // picture size in macroblocks
    if (r.bit() == 0) {
        r.bit();  // mb_adaptive_frame_field_flag
    }
    r.bit();  // direct_8x8_inference_flag
    // Taken for the 320x180 test stream, whose coded height of 192 is cropped by 12 lines.
    if (r.bit() != 0) {
        for (int i = 0; i < 4; ++i) {
            r.ue();  // crop offsets
        }
    }
    // The reader now stands on the VUI flag, which has not been read. The copy runs through the
    // byte that holds it, and one spare zero byte is added because the stop bit may fall into the
    // next byte: with pos = 15 the flag is the last bit of byte 1 and the stop bit the first of
    // byte 2.
    std::vector<std::uint8_t> out(rbsp.begin(), rbsp.begin() + std::ptrdiff_t(r.pos / 8 + 1));
    out.resize(r.pos / 8 + 2, 0);
    // The flag (0) and the stop bit right behind it.
    std::size_t at = r.pos;
    // Bits are numbered as in BitReader, so position 10 is mask 0x20 in byte 1.
    auto set = [&](std::size_t bitPos, unsigned v) {
        const auto mask = static_cast<std::uint8_t>(0x80u >> (bitPos % 8));
        out[bitPos / 8] =
            static_cast<std::uint8_t>(v ? (out[bitPos / 8] | mask) : (out[bitPos / 8] & ~mask));
    };
    set(at++, 0);
    set(at++, 1);
    // The rest of the last byte may still hold bits of the old VUI, which must be cleared, as only
    // zeros may follow the stop bit.
    for (; at % 8 != 0; ++at) {
        set(at, 0);
    }
    // Drops the spare byte if it was not needed: with pos = 14 the stop bit is bit 15, `at` is 16
    // and two bytes remain.
    out.resize(at / 8);
    return RemoteAvc::escape(spsNal[0], out);
}

TEST(RemoteParameterSetRewriter, AnSpsWithoutVuiIsPatchedAndTheStreamStillDecodesAtOnce) {
    Units sink;
    encodeStream({}, sink);
    ASSERT_EQ(sink.units.size(), std::size_t(kFrames));
    // Decoded before the key frame is changed, as the reference for the comparison at the end.
    const auto original = decodeAtOnce(sink.units, 0);

    // The key frame as an encoder without a VUI would write it, through the stream's rewriting.
    auto& key = sink.units[0];
    const auto nals = annexb::split(key.bytes);
    // The SPS, the PPS and at least one more NAL, in that order; the rebuilding below relies on
    // it.
    ASSERT_GE(nals.size(), 3u);
    ASSERT_EQ(annexb::nalType(nals[0]), 7);
    ASSERT_EQ(annexb::nalType(nals[1]), 8);
    const auto stripped = withoutVui(nals[0]);
    ASSERT_TRUE(stripped) << "the encoder's SPS uses what the test reader does not follow";
    const auto strippedInfo = RemoteAvc::parseSps(*stripped);
    ASSERT_TRUE(strippedInfo);
    // Proves that the stripping worked; without this check the rewriter might be given a set that
    // still has its VUI.
    EXPECT_FALSE(strippedInfo->vui);
    std::vector<std::uint8_t> sets;
    annexb::append(sets, *stripped);
    annexb::append(sets, nals[1]);
    const auto patched = remoteParameterSetRewriter()(sets, kConfig.fps);
    EXPECT_TRUE(patched.facts.starts_with("profile=100 ")) << patched.facts;
    // The size still being 320x180 shows that the crop offsets came through the stripping.
    EXPECT_NE(patched.facts.find(" 320x180 num_ref=1 vui=0 "), std::string::npos) << patched.facts;
    EXPECT_FALSE(patched.change.empty()) << "a VUI is added";
    const auto info = spsOf(patched.annexB);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->vui && info->bitstreamRestriction && info->timing);
    EXPECT_EQ(info->reorder, 0u);

    // Built apart from key.bytes, from which `nals` was split, and put in its place only when the
    // last NAL has been copied. The new SPS and PPS stand for the first two, so the copy starts at
    // 2. Only this first key frame is changed; the later units keep the encoder's bytes.
    std::vector<std::uint8_t> rebuilt = patched.annexB;
    for (std::size_t i = 2; i < nals.size(); ++i) {
        annexb::append(rebuilt, nals[i]);
    }
    key.bytes = rebuilt;
    const auto decoded = decodeAtOnce(sink.units, 0);
    ASSERT_EQ(decoded.size(), original.size());
    // A VUI describes the stream and does not alter how samples are decoded, so the luma must be
    // equal byte for byte.
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i], original[i]) << "picture " << i << " decodes alike";
    }
}

}  // namespace
}  // namespace ovistra
