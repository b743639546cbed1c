#include <gtest/gtest.h>

#include "remote/RemoteAvc.h"

namespace ovistra {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    }
    return out;
}
std::string toHex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}
Bytes annexB(std::initializer_list<std::pair<int, Bytes>> units) {
    Bytes out;
    for (const auto& [startCode, unit] : units) {
        for (int i = 0; i < startCode - 1; ++i) out.push_back(0);
        out.push_back(1);
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// The built-in SPS of the self-test (High 5.2, 1920x1080, one reference frame, no VUI) and the
// parameter sets libx264 writes (ffmpeg 5.1, High profile, yuv420p, 60 fps): "zl" with
// -preset ultrafast -tune zerolatency (VUI with a restriction and reorder 0, so nothing to do),
// "med" with -preset medium (B-frames: reorder 2). Every one carries emulation-prevention bytes.
const Bytes builtIn = hex("27640034AC5680780227E540");
const Bytes zl1080 = hex("6764002aacb403c0113f2e0220000003002000000f11e30654");
const Bytes zl3840 = hex("67640033acb401e0044fcb8088000003000800000303c478c195");
const Bytes med1080 = hex("6764002aacd940780227e5c044000003000400000301e03c60c658");
const Bytes med3840 = hex("67640033acd9403c0089f97011000003000100000300780f183196");
const Bytes pps = hex("68ee0fcb");

TEST(RemoteAvc, ParsesEncoderParameterSets) {
    struct Case {
        const char* what;
        const Bytes& sps;
        RemoteAvc::Info info;
    };
    const Case cases[] = {
        {"built-in", builtIn, {100, 52, 1, 1920, 1080, false, false, 0, 0, false, 0, 0}},
        {"x264 zerolatency 1920", zl1080, {100, 42, 1, 1920, 1080, true, true, 0, 1, true, 1, 120}},
        {"x264 zerolatency 3840", zl3840, {100, 51, 1, 3840, 1080, true, true, 0, 1, true, 1, 120}},
        {"x264 medium 1920", med1080, {100, 42, 4, 1920, 1080, true, true, 2, 4, true, 1, 120}},
        {"x264 medium 3840", med3840, {100, 51, 4, 3840, 1080, true, true, 2, 4, true, 1, 120}},
    };
    for (const Case& c : cases) {
        auto info = RemoteAvc::parseSps(c.sps);
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(*info, c.info) << c.what << ": " << info->profile << " " << info->level << " ref"
                                 << info->numRef << " " << info->width << "x" << info->height
                                 << " vui" << info->vui << " br" << info->bitstreamRestriction
                                 << " reorder" << info->reorder << " buf" << info->decBuffering
                                 << " timing" << info->timing << " " << info->numUnitsInTick << "/"
                                 << info->timeScale;
    }
}

TEST(RemoteAvc, InjectsVuiIntoTheBuiltInSps) {
    const auto out = RemoteAvc::ensureLowLatencyVui(builtIn, 60);
    ASSERT_TRUE(out.change);
    EXPECT_EQ(*out.change,
              "no VUI in the encoder's SPS -> injected one (timing 60 fps + bitstream_restriction "
              "reorder=0)");
    const auto info = RemoteAvc::parseSps(out.sps);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (RemoteAvc::Info{100, 52, 1, 1920, 1080, true, true, 0, 1, true, 1, 120}));
    // num_units_in_tick 1 and time_scale 120 are long zero runs: the unit carries emulation
    // prevention there, and its RBSP has none left.
    int escapes = 0;
    for (std::size_t i = 2; i < out.sps.size(); ++i) {
        escapes += out.sps[i - 2] == 0 && out.sps[i - 1] == 0 && out.sps[i] == 3;
    }
    EXPECT_GE(escapes, 2) << toHex(out.sps);
    EXPECT_EQ(RemoteAvc::escape(out.sps[0], RemoteAvc::unescape(out.sps)), out.sps);

    const auto again = RemoteAvc::ensureLowLatencyVui(out.sps, 60);
    EXPECT_FALSE(again.change);
    EXPECT_EQ(again.sps, out.sps);

    const auto zeroFps = RemoteAvc::ensureLowLatencyVui(builtIn, 0);
    EXPECT_NE(zeroFps.change->find("timing 0 fps"), std::string::npos);
    EXPECT_EQ(RemoteAvc::parseSps(zeroFps.sps)->timeScale, 2u);
}

TEST(RemoteAvc, ForcesReorderToZeroInX264ParameterSets) {
    for (const Bytes* sps : {&med1080, &med3840}) {
        const auto before = *RemoteAvc::parseSps(*sps);
        const auto out = RemoteAvc::ensureLowLatencyVui(*sps, 60);
        ASSERT_TRUE(out.change);
        EXPECT_EQ(*out.change, "max_num_reorder_frames 2 -> 0");
        auto after = *RemoteAvc::parseSps(out.sps);
        EXPECT_EQ(after.reorder, 0u);
        EXPECT_EQ(after.decBuffering, std::max(before.decBuffering, before.numRef));
        after.reorder = before.reorder;
        after.decBuffering = before.decBuffering;
        EXPECT_EQ(after, before) << "every other field is kept";
        EXPECT_FALSE(RemoteAvc::ensureLowLatencyVui(out.sps, 60).change);
    }
    // zerolatency already promises no reordering: byte for byte, also through patchAnnexB with
    // 3-byte start codes.
    for (const Bytes* sps : {&zl1080, &zl3840}) {
        EXPECT_FALSE(RemoteAvc::ensureLowLatencyVui(*sps, 60).change);
        const Bytes stream = annexB({{3, *sps}, {3, pps}});
        const auto patched = RemoteAvc::patchAnnexB(stream, 60);
        EXPECT_EQ(patched.data, stream);
        EXPECT_FALSE(patched.change);
        ASSERT_TRUE(patched.info);
        EXPECT_EQ(patched.info->width, sps == &zl1080 ? 1920u : 3840u);
    }
}

// A VUI without a bitstream restriction gets the restriction block appended. Such an SPS is made
// from the built-in one rewritten at 30 fps, cut where parsing yields a VUI with timing and no
// restriction (the cut puts the stop bit where the restriction flag was).
TEST(RemoteAvc, AddsARestrictionToAnExistingVui) {
    const auto injected = RemoteAvc::ensureLowLatencyVui(builtIn, 30);
    Bytes rbsp = RemoteAvc::unescape(injected.sps);
    std::optional<Bytes> noRestriction;
    for (std::size_t bytes = 1; bytes <= rbsp.size() && !noRestriction; ++bytes) {
        for (int bit = 0; bit < 8 && !noRestriction; ++bit) {
            Bytes cut(rbsp.begin(), rbsp.begin() + static_cast<std::ptrdiff_t>(bytes));
            // Clear from this bit on and put the stop bit there.
            cut.back() = static_cast<std::uint8_t>((cut.back() & (0xFF00 >> bit)) | (0x80 >> bit));
            const Bytes unit = RemoteAvc::escape(injected.sps[0], cut);
            auto info = RemoteAvc::parseSps(unit);
            if (info && info->vui && info->timing && !info->bitstreamRestriction) {
                noRestriction = unit;
            }
        }
    }
    ASSERT_TRUE(noRestriction);
    const auto out = RemoteAvc::ensureLowLatencyVui(*noRestriction, 60);
    ASSERT_TRUE(out.change);
    EXPECT_EQ(*out.change, "added bitstream_restriction (reorder=0) to the existing VUI");
    const auto info = *RemoteAvc::parseSps(out.sps);
    EXPECT_TRUE(info.bitstreamRestriction);
    EXPECT_EQ(info.reorder, 0u);
    EXPECT_EQ(info.decBuffering, 1u);
    EXPECT_EQ(info.timeScale, 60u) << "the existing timing (30 fps) is kept";
}

TEST(RemoteAvc, EmulationPrevention) {
    // 00 00 03 is dropped before 00…03 and at the end of the unit, and kept before anything else.
    EXPECT_EQ(RemoteAvc::unescape(hex("67000003010000030000")), hex("00000100000000"));
    EXPECT_EQ(RemoteAvc::unescape(hex("6700000304")), hex("00000304"));
    EXPECT_EQ(RemoteAvc::unescape(hex("67000003")), hex("0000"));
    EXPECT_EQ(RemoteAvc::unescape(hex("67")), Bytes{});
    EXPECT_EQ(RemoteAvc::escape(0x67, hex("0000010000000400")), hex("6700000301000003000400"));
}

TEST(RemoteAvc, NalSplitting) {
    const Bytes stream = annexB({{4, builtIn}, {3, pps}});
    Bytes withTrailingZeros = stream;
    withTrailingZeros.insert(withTrailingZeros.end(), {0, 0});
    for (const Bytes* s : std::initializer_list<const Bytes*>{&stream, &withTrailingZeros}) {
        const auto units = RemoteAvc::nals(*s);
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0].type, 7);
        EXPECT_EQ(units[0].payload, builtIn);
        EXPECT_EQ(units[1].type, 8);
        EXPECT_EQ(units[1].payload, pps);
    }
    EXPECT_TRUE(RemoteAvc::nals(hex("000001")).empty());
    EXPECT_TRUE(RemoteAvc::nals(hex("6764002a")).empty());

    // With a change every unit comes back behind a 4-byte start code.
    const auto patched = RemoteAvc::patchAnnexB(annexB({{3, builtIn}, {3, pps}}), 60);
    ASSERT_TRUE(patched.change);
    const Bytes expected = annexB({{4, RemoteAvc::ensureLowLatencyVui(builtIn, 60).sps}, {4, pps}});
    EXPECT_EQ(patched.data, expected);
    EXPECT_EQ(patched.info->vui, false) << "the info is of the SPS as read";

    const Bytes noStartCode = builtIn;
    const auto untouched = RemoteAvc::patchAnnexB(noStartCode, 60);
    EXPECT_EQ(untouched.data, noStartCode);
    EXPECT_FALSE(untouched.change || untouched.info);
}

// Made by a bit writer of their own (Baseline 66, level 3.0, 16x16): pic_order_cnt_type 1 with
// 256 and 255 offset_for_ref_frame values of 1.
const char* pocCycle256 =
    "6742001ed30080a4924924924924924924924924924924924924924924924924924924924924924924924924924924"
    "92"
    "4924924924924924924924924924924924924924924924924924924924924924924924924924924924924924924924"
    "92"
    "492492492492492790";
const char* pocCycle255 =
    "6742001ed3008024924924924924924924924924924924924924924924924924924924924924924924924924924924"
    "92"
    "4924924924924924924924924924924924924924924924924924924924924924924924924924924924924924924924"
    "92"
    "492492492492493c80";

TEST(RemoteAvc, UnparsableParameterSetsPassThrough) {
    struct Case {
        const char* what;
        Bytes sps;
        std::string error;
    };
    // Hand-made SPS units (Baseline 66, no chroma fields) around one bad field.
    const Case cases[] = {
        {"truncated", Bytes(builtIn.begin(), builtIn.begin() + 6), "sps eof"},
        {"header only", hex("67"), "sps eof"},
        // seq_parameter_set_id with 33 leading zeros.
        {"ue beyond 33 zeros", hex("6742001e0000000000"), "bad ue"},
        // log2_max_frame_num_minus4 = 2^32 (32 zeros, a 1, then 31 zeros and a 1): beyond 32 bits.
        {"ue beyond 32 bits", hex("6742001e800000004000000060"), "bad ue"},
        // One macroblock (16 px) wide with a left crop of 8 (16 px): nothing left.
        {"crop eats the picture", hex("6742001eda7c4f40"), "bad sps"},
        // pic_order_cnt_type 1 with 256 reference frames in the cycle.
        {"poc cycle above 255", hex(pocCycle256), "bad sps"},
    };
    // The same units one step inside the limits parse.
    EXPECT_EQ(RemoteAvc::parseSps(hex("6742001eda7c4740"))->width, 2u);
    EXPECT_EQ(RemoteAvc::parseSps(hex(pocCycle255))->numRef, 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            RemoteAvc::parseSpsOrThrow(c.sps);
            ADD_FAILURE() << "parsed";
        } catch (const RemoteAvc::ParseError& e) {
            EXPECT_EQ(e.what, c.error);
        }
        const auto out = RemoteAvc::ensureLowLatencyVui(c.sps, 60);
        EXPECT_EQ(out.sps, c.sps);
        EXPECT_FALSE(out.change);
        const Bytes stream = annexB({{4, c.sps}, {4, pps}});
        const auto patched = RemoteAvc::patchAnnexB(stream, 60);
        EXPECT_EQ(patched.data, stream);
        EXPECT_FALSE(patched.info);
    }
}

TEST(RemoteAvcSelfTest, PassesOnTheBuiltInSpsAndFailsOnAnother) {
    std::vector<std::string> lines;
    auto print = [&](const std::string& l) { lines.push_back(l); };
    EXPECT_EQ(RemoteAvcSelfTest::run(RemoteAvcSelfTest::builtInSps, print), 0);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "avc: PASS nal type is SPS");
    EXPECT_EQ(lines[1], "avc: PASS profile/level — profile=100 level=52");
    EXPECT_EQ(lines[2], "avc: PASS geometry — 1920x1080");
    EXPECT_EQ(lines[4],
              "avc: PASS injector reports a change — no VUI in the encoder's SPS -> injected one "
              "(timing 60 fps + bitstream_restriction reorder=0)");
    EXPECT_EQ(lines[7], "avc: PASS timing injected at 60 fps — num_units=1 time_scale=120");
    EXPECT_EQ(lines[10], "avc: PASS idempotent — no change");
    EXPECT_EQ(lines[11], "avc: PASS patchAnnexB rewrote the SPS and kept the PPS");
    EXPECT_EQ(lines[12], "avc: ALL PASS");

    // x264's zerolatency SPS needs no change: the checks that expect one fail.
    lines.clear();
    EXPECT_EQ(RemoteAvcSelfTest::run("6764002aacb403c0113f2e0220000003002000000f11e30654", print),
              1);
    EXPECT_EQ(lines[1], "avc: FAIL profile/level — profile=100 level=42");
    EXPECT_EQ(lines[3], "avc: FAIL vui absent as measured");
    EXPECT_EQ(lines[4], "avc: FAIL injector reports a change — nil");
    EXPECT_EQ(lines.back(), "avc: 4 FAILURE(S)");

    lines.clear();
    EXPECT_EQ(RemoteAvcSelfTest::run("2764", print), 1);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"avc: PASS nal type is SPS",
                                        "avc: FAIL parse the PoC SPS — parse returned nil"}));
}

}  // namespace
}  // namespace ovistra
