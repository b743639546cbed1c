#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovistra {

// The H.264 sequence parameter set (SPS) rewriter of Remote Screen. It parses an SPS (H.264
// 7.3.2.1.1 and Annex E), copies it bit for bit while it reads, and changes only the VUI so that
// it carries timing information and a bitstream restriction with max_num_reorder_frames 0: the
// phone's decoder then never holds frames back for reordering. Pure computation on byte buffers,
// callable from any thread. An SPS that cannot be parsed is passed through unchanged.
struct RemoteAvc {
    RemoteAvc() = delete;

    // The facts of an SPS as it was read (before any rewrite).
    struct Info {
        int profile = 0;
        int level = 0;
        std::uint32_t numRef = 0;  // max_num_ref_frames
        std::uint32_t width = 0;   // after cropping
        std::uint32_t height = 0;
        bool vui = false;
        bool bitstreamRestriction = false;
        std::uint32_t reorder = 0;       // max_num_reorder_frames (0 when absent)
        std::uint32_t decBuffering = 0;  // max_dec_frame_buffering (0 when absent)
        bool timing = false;
        std::uint32_t numUnitsInTick = 0;
        std::uint32_t timeScale = 0;
        bool operator==(const Info&) const = default;
    };

    struct Nal {
        int type = 0;                       // nal_unit_type (first byte & 0x1F)
        std::vector<std::uint8_t> payload;  // header byte included, emulation prevention in place
    };

    struct SpsRewrite {
        std::vector<std::uint8_t> sps;
        std::optional<std::string> change;  // what was changed; none when the SPS is unchanged
    };

    struct AnnexBRewrite {
        std::vector<std::uint8_t> data;
        std::optional<std::string> change;  // the change of the last rewritten SPS
        std::optional<Info> info;           // the last SPS's facts; none when it did not parse
    };

    // Rewrites every SPS of an Annex-B byte string (start codes of 3 or 4 bytes; SPS, PPS and
    // other units in any order) for `fps` frames per second. Without a change the data comes
    // back byte for byte; with one, every unit comes back behind a 4-byte start code. This is
    // what the encoder runs its parameter sets (and every keyframe's) through.
    static AnnexBRewrite patchAnnexB(std::span<const std::uint8_t> annexB, int fps);

    // One SPS NAL unit (header byte included, emulation prevention in place): the rewritten unit
    // and its change, or the input unchanged with no change.
    static SpsRewrite ensureLowLatencyVui(std::span<const std::uint8_t> spsNal, int fps);

    // The NAL units of an Annex-B byte string.
    static std::vector<Nal> nals(std::span<const std::uint8_t> annexB);

    // The facts of one SPS NAL unit, or none when it cannot be parsed (truncated, an Exp-Golomb
    // value beyond 32 bits, crops larger than the picture, more than 255 reference frames in the
    // picture-order cycle, an out-of-range chroma format or HRD count).
    static std::optional<Info> parseSps(std::span<const std::uint8_t> spsNal);
    // The same, with the reason when it cannot be parsed ("sps eof", "bad ue", "bad sps").
    static Info parseSpsOrThrow(std::span<const std::uint8_t> spsNal);

    // The RBSP of a NAL unit: without its header byte and without emulation-prevention bytes.
    static std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> nal);
    // A NAL unit from a header byte and an RBSP, with emulation-prevention bytes inserted.
    static std::vector<std::uint8_t> escape(std::uint8_t header,
                                            std::span<const std::uint8_t> rbsp);

    struct ParseError {
        std::string what;
    };
};

// The "--avctest" self-test: runs the rewriter on a built-in 1920×1080 High-profile SPS without
// VUI and prints one "avc: PASS …" or "avc: FAIL …" line per check and a final verdict.
struct RemoteAvcSelfTest {
    RemoteAvcSelfTest() = delete;

    static constexpr std::string_view builtInSps = "27640034AC5680780227E540";

    // 0 when every check passed, else 1; lines go to standard output.
    static int run();
    // The same on another SPS (hex) and another output, so that tests can make a check fail.
    static int run(std::string_view spsHex, const std::function<void(const std::string&)>& print);
};

}  // namespace ovistra
