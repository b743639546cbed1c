// Parameter sets as an encoder might write them: the rewriter must never crash, must leave what
// it cannot parse untouched, and what it rewrites must parse again and need no second rewrite.
#include <cstddef>
#include <cstdint>

#include "remote/RemoteAvc.h"

using namespace ovistra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const int fps = size > 0 ? data[0] % 241 : 60;

    const auto patched = RemoteAvc::patchAnnexB(input, fps);
    if (!patched.change &&
        !std::equal(patched.data.begin(), patched.data.end(), input.begin(), input.end())) {
        __builtin_trap();
    }
    if (patched.change) {
        const auto again = RemoteAvc::patchAnnexB(patched.data, fps);
        if (again.change) {
            __builtin_trap();
        }
    }

    // The input as one SPS unit (an SPS header byte in front).
    std::vector<std::uint8_t> unit{0x67};
    unit.insert(unit.end(), data, data + size);
    const auto one = RemoteAvc::ensureLowLatencyVui(unit, fps);
    if (one.change) {
        const auto before = RemoteAvc::parseSps(unit);
        const auto after = RemoteAvc::parseSps(one.sps);
        if (!before || !after || !after->vui || !after->bitstreamRestriction ||
            after->reorder != 0 || after->width != before->width ||
            after->height != before->height || after->numRef != before->numRef ||
            RemoteAvc::ensureLowLatencyVui(one.sps, fps).change) {
            __builtin_trap();
        }
    } else if (one.sps != unit) {
        __builtin_trap();
    }
    return 0;
}
