/*
 * Splits an Annex B H.264 stream into NAL units and rewrites its sequence parameter sets so that
 * they announce no frame reordering, which lets a decoder show each frame without waiting for
 * later ones. One routine, walk(), both reads an SPS and, given a writer, copies it bit by bit
 * with the changed fields put in. Emulation-prevention bytes are removed before the walk and put
 * back after it, since the fields are not byte-aligned. Parse errors travel as exceptions inside
 * and end in the caller getting the original bytes or no info.
 */
#include "remote/RemoteAvc.h"

#include <algorithm>
#include <limits>

namespace ovistra {

namespace {

using Bytes = std::vector<std::uint8_t>;
using ParseError = RemoteAvc::ParseError;

// Reads bits from the most significant end of each byte, over a copy it owns. Running past the end
// throws, so a truncated SPS ends the parse instead of yielding zeros.
class Reader {
public:
    explicit Reader(Bytes d) : d_(std::move(d)) {}

    std::uint32_t bit() {
        if (byteIdx_ >= d_.size()) {
            throw ParseError{"sps eof"};
        }
        const std::uint32_t b = (d_[byteIdx_] >> (7 - bitIdx_)) & 1u;
        if (++bitIdx_ == 8) {
            bitIdx_ = 0;
            ++byteIdx_;
        }
        return b;
    }

    // Unsigned Exp-Golomb. Every syntax element read this way lands in 32 bits, so a larger
    // value (32 leading zeros and a non-zero suffix, or more zeros) makes the SPS unparsable.
    std::uint32_t ue() {
        int zeros = 0;
        while (bit() == 0) {
            if (++zeros > 32) {
                throw ParseError{"bad ue"};
            }
        }
        std::uint64_t v = 0;
        for (int i = 0; i < zeros; ++i) {
            v = (v << 1) | bit();
        }
        // The bits 00101 have two zeros and the suffix 01: 4 - 1 + 1 = 4. The sum is kept in 64
        // bits because 32 zeros already give 2^32 - 1 before the suffix.
        const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + v;
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            throw ParseError{"bad ue"};
        }
        return static_cast<std::uint32_t>(value);
    }

private:
    Bytes d_;
    std::size_t byteIdx_ = 0;
    int bitIdx_ = 0;
};

// The counterpart of Reader: appends bits from the most significant end and leaves the result in
// `bytes`, without header or emulation-prevention bytes.
class Writer {
public:
    void bit(std::uint32_t b) {
        // Each new byte starts at zero, so only set bits need writing and the unused tail of the
        // last byte is already zero padding.
        if (bitIdx_ == 0) {
            bytes.push_back(0);
        }
        if (b & 1u) {
            bytes.back() = static_cast<std::uint8_t>(bytes.back() | (1u << (7 - bitIdx_)));
        }
        bitIdx_ = (bitIdx_ + 1) % 8;
    }
    void bits(std::uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            // Positions from 32 up are written as zero; a value must fit in 32 bits.
            bit(i < 32 ? static_cast<std::uint32_t>((value >> i) & 1u) : 0u);
        }
    }
    void ue(std::uint32_t v) {
        // Widened first, as the largest v plus 1 would wrap to 0 in 32 bits. For v = 4 the code is
        // 5, binary 101, and the length 2: two zeros, then 101, the 00101 that Reader::ue() reads
        // back as 4.
        const std::uint64_t code = std::uint64_t{v} + 1;
        int length = 0;
        while ((code >> length) > 1) {
            ++length;
        }
        bits(0, length);
        // Written bit by bit and not through bits(), because the largest v has its top bit at
        // position 32.
        for (int i = length; i >= 0; --i) {
            bit(static_cast<std::uint32_t>((code >> i) & 1u));
        }
    }
    // The next bit then opens a new byte; the padding is there already.
    void align() { bitIdx_ = 0; }

    Bytes bytes;

private:
    int bitIdx_ = 0;
};

// Reads through the reader and, with a writer, writes every field it reads unchanged.
class Cursor {
public:
    // Keeps only references, so the reader and the writer must outlive it. A null writer makes it
    // a plain parser.
    Cursor(Reader& r, Writer* w) : reader(r), writer(w) {}

    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 1) | reader.bit();
        }
        if (writer) {
            writer->bits(v, n);
        }
        return v;
    }
    std::uint32_t ue() {
        const std::uint32_t v = reader.ue();
        if (writer) {
            writer->ue(v);
        }
        return v;
    }
    // Codes 1, 2, 3, 4 stand for 1, -1, 2, -2. The result is 64-bit since the largest code gives
    // 2^31.
    std::int64_t se() {
        const std::uint32_t k = ue();  // the code is copied as it is
        return (k & 1u) ? (static_cast<std::int64_t>(k) + 1) / 2
                        : -(static_cast<std::int64_t>(k) / 2);
    }

    Reader& reader;
    Writer* writer;
};

// The values must be followed although nobody uses them: once nextScale reaches 0 the stream holds
// no further deltas for this list. A first delta of -8 gives 8 - 8 = 0, so nothing more is read,
// whatever the size.
void skipScalingList(Cursor& c, int size) {
    std::int64_t lastScale = 8;
    std::int64_t nextScale = 8;
    for (int j = 0; j < size; ++j) {
        if (nextScale != 0) {
            const std::int64_t delta = c.se();
            // C++ keeps the sign in %, hence the second step: a delta of -10 on 8 gives -2, then
            // 254.
            nextScale = (((lastScale + delta) % 256) + 256) % 256;
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
}

void skipHrd(Cursor& c) {
    const std::uint32_t cpbCntMinus1 = c.ue();
    // H.264 allows at most 32 entries; the check also bounds the loop below.
    if (cpbCntMinus1 > 31) {
        throw ParseError{"bad sps"};
    }
    c.bits(4);  // bit_rate_scale
    c.bits(4);  // cpb_size_scale
    for (std::uint32_t i = 0; i <= cpbCntMinus1; ++i) {
        c.ue();
        c.ue();
        c.bits(1);
    }
    c.bits(20);  // the four length fields
}

// The bitstream restriction of a low-latency stream (the flag itself is written by the caller).
void writeRestriction(Writer& w, std::uint32_t decBuffering) {
    w.bit(1);  // motion_vectors_over_pic_boundaries_flag
    w.ue(0);   // max_bytes_per_pic_denom
    w.ue(0);   // max_bits_per_mb_denom
    w.ue(16);  // log2_max_mv_length_horizontal
    w.ue(16);  // log2_max_mv_length_vertical
    w.ue(0);   // max_num_reorder_frames
    w.ue(decBuffering);
}

// Ends the payload at the point reached; whatever the source has after that is not copied.
void finish(Writer* w) {
    if (w) {
        w->bit(1);  // rbsp_stop_one_bit
        w->align();
    }
}

// Profiles whose SPS carries chroma format, bit depths and scaling lists. A wrong answer here
// would shift every field read afterwards.
bool hasChromaFormat(std::uint32_t profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

// Reads an SPS NAL unit, header byte included, and throws ParseError when it is malformed.
// `change` is set only if the SPS had to be altered, and only then is the writer's output
// complete; otherwise it lacks the stop bit and must be dropped. `fps` matters only when there is
// no VUI.
RemoteAvc::Info walk(std::span<const std::uint8_t> nal, Writer* w, int fps,
                     std::optional<std::string>& change) {
    change.reset();
    Reader r(RemoteAvc::unescape(nal));
    Cursor c(r, w);
    RemoteAvc::Info info;

    info.profile = static_cast<int>(c.bits(8));
    c.bits(8);  // constraint flags and reserved bits
    info.level = static_cast<int>(c.bits(8));
    c.ue();  // seq_parameter_set_id

    // Profiles without the field are 4:2:0, which is chroma format 1.
    std::uint32_t chroma = 1;
    if (hasChromaFormat(static_cast<std::uint32_t>(info.profile))) {
        chroma = c.ue();
        if (chroma > 3) {
            throw ParseError{"bad sps"};
        }
        if (chroma == 3) {
            c.bits(1);  // separate_colour_plane_flag
        }
        c.ue();           // bit_depth_luma_minus8
        c.ue();           // bit_depth_chroma_minus8
        c.bits(1);        // qpprime_y_zero_transform_bypass_flag
        if (c.bits(1)) {  // seq_scaling_matrix_present_flag
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                if (c.bits(1)) {
                    // The first six lists are 4x4, with 16 entries, and the rest 8x8, with 64.
                    skipScalingList(c, i < 6 ? 16 : 64);
                }
            }
        }
    }

    c.ue();  // log2_max_frame_num_minus4
    const std::uint32_t pocType = c.ue();
    if (pocType == 0) {
        c.ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        c.bits(1);  // delta_pic_order_always_zero_flag
        c.se();     // offset_for_non_ref_pic
        c.se();     // offset_for_top_to_bottom_field
        const std::uint32_t cycle = c.ue();
        if (cycle > 255) {
            throw ParseError{"bad sps"};
        }
        for (std::uint32_t i = 0; i < cycle; ++i) {
            c.se();
        }
    }

    info.numRef = c.ue();
    c.bits(1);  // gaps_in_frame_num_value_allowed_flag
    // 64-bit from here on, so that neither the + 1 nor the products below can overflow.
    const std::uint64_t widthMbs = std::uint64_t{c.ue()} + 1;
    const std::uint64_t heightUnits = std::uint64_t{c.ue()} + 1;
    const std::uint32_t frameMbsOnly = c.bits(1);
    if (!frameMbsOnly) {
        c.bits(1);  // mb_adaptive_frame_field_flag
    }
    c.bits(1);  // direct_8x8_inference_flag
    std::uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (c.bits(1)) {
        cropLeft = c.ue();
        cropRight = c.ue();
        cropTop = c.ue();
        cropBottom = c.ue();
    }
    const std::uint64_t subWidth = (chroma == 1 || chroma == 2) ? 2 : 1;
    const std::uint64_t subHeight = chroma == 1 ? 2 : 1;
    // With field coding a height unit covers two macroblock rows, so the height and the vertical
    // crop double. For 1080p as frames: 68 units make 1088 lines, and a bottom crop of 4 in 4:2:0
    // takes off 2 * 4 = 8, leaving 1080.
    const std::uint64_t fieldFactor = 2 - frameMbsOnly;
    const std::uint64_t codedWidth = widthMbs * 16;
    const std::uint64_t codedHeight = fieldFactor * heightUnits * 16;
    const std::uint64_t cropX = subWidth * (cropLeft + cropRight);
    const std::uint64_t cropY = subHeight * fieldFactor * (cropTop + cropBottom);
    // Checked before subtracting, as an unsigned difference would wrap; a picture cropped to
    // nothing is refused as well.
    if (cropX >= codedWidth || cropY >= codedHeight ||
        codedWidth - cropX > std::numeric_limits<std::uint32_t>::max() ||
        codedHeight - cropY > std::numeric_limits<std::uint32_t>::max()) {
        throw ParseError{"bad sps"};
    }
    info.width = static_cast<std::uint32_t>(codedWidth - cropX);
    info.height = static_cast<std::uint32_t>(codedHeight - cropY);

    // Read past the cursor, which would copy the flag: the output always has a VUI, whatever the
    // source says.
    info.vui = r.bit() != 0;
    if (w) {
        w->bit(1);
    }
    // The decoder's frame buffer must hold all reference frames, and at least one.
    const std::uint32_t decBuffering = std::max<std::uint32_t>(info.numRef, 1);

    if (!info.vui) {
        if (w) {
            w->bits(0, 4);  // aspect ratio, overscan, video signal type, chroma location: absent
            w->bit(1);      // timing_info_present_flag
            w->bits(1, 32);
            // The time scale counts fields, two per frame: 60 fps gives 120 with one unit per
            // tick. Widening before doubling avoids int overflow, and an fps below 1 counts as 1.
            w->bits(2 * static_cast<std::uint64_t>(std::max(fps, 1)), 32);
            w->bit(1);      // fixed_frame_rate_flag
            w->bits(0, 3);  // no NAL or VCL HRD, no pic_struct
            w->bit(1);      // bitstream_restriction_flag
            writeRestriction(*w, decBuffering);
        }
        change = "no VUI in the encoder's SPS -> injected one (timing " + std::to_string(fps) +
                 " fps + bitstream_restriction reorder=0)";
        finish(w);
        return info;
    }

    if (c.bits(1)) {  // aspect_ratio_info_present_flag
        // 255 means the ratio is spelled out, in 16 bits each for width and height.
        if (c.bits(8) == 255) {
            c.bits(32);  // sar_width, sar_height
        }
    }
    if (c.bits(1)) {  // overscan_info_present_flag
        c.bits(1);
    }
    if (c.bits(1)) {  // video_signal_type_present_flag
        c.bits(4);    // video_format, video_full_range_flag
        if (c.bits(1)) {
            c.bits(24);  // colour primaries, transfer, matrix
        }
    }
    if (c.bits(1)) {  // chroma_loc_info_present_flag
        c.ue();
        c.ue();
    }
    info.timing = c.bits(1) != 0;
    if (info.timing) {
        info.numUnitsInTick = c.bits(32);
        info.timeScale = c.bits(32);
        c.bits(1);  // fixed_frame_rate_flag
    }
    const bool nalHrd = c.bits(1) != 0;
    if (nalHrd) {
        skipHrd(c);
    }
    const bool vclHrd = c.bits(1) != 0;
    if (vclHrd) {
        skipHrd(c);
    }
    // Present when either HRD is, and only once.
    if (nalHrd || vclHrd) {
        c.bits(1);  // low_delay_hrd_flag
    }
    c.bits(1);  // pic_struct_present_flag

    // As with the VUI flag, the output always says 1, so the bit is not copied.
    info.bitstreamRestriction = r.bit() != 0;
    if (w) {
        w->bit(1);
    }
    if (!info.bitstreamRestriction) {
        if (w) {
            writeRestriction(*w, decBuffering);
        }
        change = "added bitstream_restriction (reorder=0) to the existing VUI";
        finish(w);
        return info;
    }

    c.bits(1);  // motion_vectors_over_pic_boundaries_flag
    c.ue();     // max_bytes_per_pic_denom
    c.ue();     // max_bits_per_mb_denom
    c.ue();     // log2_max_mv_length_horizontal
    c.ue();     // log2_max_mv_length_vertical
    // Both read from the reader directly, since other values may be written. With reorder 2,
    // buffering 4 and 3 reference frames, the output gets 0 and 4.
    info.reorder = r.ue();
    info.decBuffering = r.ue();
    if (w) {
        w->ue(0);
        w->ue(std::max(info.decBuffering, info.numRef));
    }
    // A reorder count of 0 is already what is wanted: `change` stays empty and the caller keeps
    // the original.
    if (info.reorder > 0) {
        change = "max_num_reorder_frames " + std::to_string(info.reorder) + " -> 0";
        finish(w);
    }
    return info;
}

}  // namespace

std::vector<std::uint8_t> RemoteAvc::unescape(std::span<const std::uint8_t> nal) {
    Bytes out;
    if (nal.size() <= 1) {
        return out;
    }
    out.reserve(nal.size() - 1);
    int zeros = 0;
    // Starts after the header byte, which escape() takes separately. The bytes 00 00 03 01 come
    // out as 00 00 01.
    for (std::size_t i = 1; i < nal.size(); ++i) {
        const std::uint8_t b = nal[i];
        // H.264 7.4.1: 0x000003 is followed by 0x00…0x03 (or ends the unit); only then is the 03 an
        // emulation-prevention byte. Anything else keeps the 03 as data.
        if (zeros >= 2 && b == 0x03 && (i + 1 == nal.size() || nal[i + 1] <= 0x03)) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<std::uint8_t> RemoteAvc::escape(std::uint8_t header,
                                            std::span<const std::uint8_t> rbsp) {
    Bytes out;
    out.reserve(rbsp.size() + rbsp.size() / 16 + 2);
    out.push_back(header);
    int zeros = 0;
    for (const std::uint8_t b : rbsp) {
        // Two zeros followed by a byte up to 3 could pass for a start code or an escape, so 00 00
        // 01 becomes 00 00 03 01. The count restarts after the inserted byte: four zeros become 00
        // 00 03 00 00.
        if (zeros >= 2 && b <= 0x03) {
            out.push_back(0x03);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Finds units behind three- and four-byte start codes; bytes before the first one are ignored.
// Each payload keeps its header byte and its emulation-prevention bytes.
std::vector<RemoteAvc::Nal> RemoteAvc::nals(std::span<const std::uint8_t> d) {
    std::vector<Nal> units;
    const std::size_t n = d.size();
    if (n < 4) {
        return units;
    }
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < n;) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 3;
        } else if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) {
            starts.push_back(i + 4);
            // Lands on the 01 of the start code, which cannot begin another match.
            i += 3;
        } else {
            ++i;
        }
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t begin = starts[k];
        // Takes off a three-byte start code; the loop below then strips the extra zero of a
        // four-byte one and any zero padding. In 00 00 00 01 67 42 00 00 00 01 68 the starts are 4
        // and 10, so the end moves from 7 to 6 and the payload is 67 42.
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
        while (end > begin && d[end - 1] == 0) {
            --end;
        }
        // Two start codes in a row leave an empty unit, which has no header byte to read.
        if (end <= begin) {
            continue;
        }
        units.push_back(Nal{d[begin] & 0x1F, Bytes(d.begin() + static_cast<std::ptrdiff_t>(begin),
                                                   d.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    return units;
}

// Without a writer nothing is rewritten, so the fps of 0 is never used.
RemoteAvc::Info RemoteAvc::parseSpsOrThrow(std::span<const std::uint8_t> spsNal) {
    std::optional<std::string> change;
    return walk(spsNal, nullptr, 0, change);
}

std::optional<RemoteAvc::Info> RemoteAvc::parseSps(std::span<const std::uint8_t> spsNal) {
    try {
        return parseSpsOrThrow(spsNal);
    } catch (const ParseError&) {
        return std::nullopt;
    }
}

// The result always holds an SPS to send on: the input itself when it is empty, cannot be parsed
// or needs no change. `change` tells the cases apart.
RemoteAvc::SpsRewrite RemoteAvc::ensureLowLatencyVui(std::span<const std::uint8_t> spsNal,
                                                     int fps) {
    const Bytes original(spsNal.begin(), spsNal.end());
    if (spsNal.empty()) {
        return {original, std::nullopt};
    }
    Writer w;
    std::optional<std::string> change;
    try {
        walk(spsNal, &w, fps, change);
    } catch (const ParseError&) {
        return {original, std::nullopt};
    }
    if (!change) {
        return {original, std::nullopt};
    }
    // The walk worked without the header byte, so the original one goes back in front.
    return {escape(spsNal[0], w.bytes), change};
}

// Rebuilds the stream with four-byte start codes, but returns that only if some SPS changed;
// otherwise the input comes back byte for byte.
RemoteAvc::AnnexBRewrite RemoteAvc::patchAnnexB(std::span<const std::uint8_t> annexB, int fps) {
    AnnexBRewrite result;
    const auto units = nals(annexB);
    bool changed = false;
    Bytes out;
    out.reserve(annexB.size() + 64);
    for (const Nal& unit : units) {
        static constexpr std::uint8_t startCode[] = {0, 0, 0, 1};
        out.insert(out.end(), std::begin(startCode), std::end(startCode));
        if (unit.type != 7) {
            out.insert(out.end(), unit.payload.begin(), unit.payload.end());
            continue;
        }
        // Describes the SPS as it arrived, before the rewrite. With several in the stream the last
        // one counts, for the info as for the reported change.
        result.info = parseSps(unit.payload);
        SpsRewrite rewritten = ensureLowLatencyVui(unit.payload, fps);
        if (rewritten.change) {
            changed = true;
            result.change = std::move(rewritten.change);
        }
        out.insert(out.end(), rewritten.sps.begin(), rewritten.sps.end());
    }
    if (changed) {
        result.data = std::move(out);
    } else {
        result.data.assign(annexB.begin(), annexB.end());
    }
    return result;
}

}  // namespace ovistra
