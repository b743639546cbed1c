#include "platform/AnnexB.h"

namespace ovistra::platform::annexb {

namespace {

// Position just past the next 00 00 01 at or after `from`, or the stream's size.
std::size_t nextStart(std::span<const std::uint8_t> s, std::size_t from, std::size_t& codeAt) {
    for (std::size_t i = from; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            codeAt = i;
            return i + 3;
        }
    }
    codeAt = s.size();
    return s.size();
}

}  // namespace

std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> stream) {
    std::vector<std::span<const std::uint8_t>> out;
    std::size_t codeAt = 0;
    std::size_t begin = nextStart(stream, 0, codeAt);
    while (begin < stream.size()) {
        const std::size_t next = nextStart(stream, begin, codeAt);
        std::size_t end = codeAt;
        // A NAL unit never ends in a zero byte (its last byte holds the stop bit): zeros there
        // are trailing_zero_8bits or the first byte of a 4-byte start code.
        while (end > begin && stream[end - 1] == 0) {
            --end;
        }
        if (end > begin) {
            out.push_back(stream.subspan(begin, end - begin));
        }
        begin = next;
    }
    return out;
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> nal) {
    static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
    out.insert(out.end(), nal.begin(), nal.end());
}

}  // namespace ovistra::platform::annexb
