/*
 * Runs the SPS rewriter end to end on one hex-coded SPS and prints the outcome of each check. The
 * checks build on each other: the facts parsed from the input are the baseline, the rewritten SPS
 * is parsed again and compared with them, and that rewritten SPS must then survive a second
 * rewrite unchanged and match what the Annex-B path produces. A failed parse ends the run at once
 * with 1, since the later checks read the parsed facts.
 */
#include <cstdio>
#include <string>

#include "remote/RemoteAvc.h"

namespace ovistra {

namespace {

// Stops at the first pair with a non-hex character and returns the bytes so far; an odd last digit
// is dropped, so "27640" gives 0x27 0x64.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            break;
        }
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

class Checks {
public:
    explicit Checks(const std::function<void(const std::string&)>& print) : print_(print) {}

    void check(bool pass, const std::string& name, const std::string& detail = {}) {
        print_("avc: " + std::string(pass ? "PASS" : "FAIL") + " " + name +
               (detail.empty() ? "" : " — " + detail));
        failures_ += pass ? 0 : 1;
    }
    int verdict() {
        print_(failures_ == 0 ? std::string("avc: ALL PASS")
                              : "avc: " + std::to_string(failures_) + " FAILURE(S)");
        return failures_ == 0 ? 0 : 1;
    }

private:
    // Held by reference, so the function passed to the constructor must outlive this object.
    const std::function<void(const std::string&)>& print_;
    int failures_ = 0;
};

}  // namespace

int RemoteAvcSelfTest::run() {
    return run(builtInSps, [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        // Flushing per line keeps the results already printed visible if a later check crashes.
        std::fflush(stdout);
    });
}

int RemoteAvcSelfTest::run(std::string_view spsHex,
                           const std::function<void(const std::string&)>& print) {
    Checks checks(print);
    const std::vector<std::uint8_t> sps = fromHex(spsHex);

    // The low five bits of the header byte are the unit type: 0x27 & 0x1F is 7. The empty test
    // comes first so that sps[0] is not read from an empty buffer.
    checks.check(!sps.empty() && (sps[0] & 0x1F) == 7, "nal type is SPS");

    const auto info = RemoteAvc::parseSps(sps);
    if (!info) {
        checks.check(false, "parse the PoC SPS", "parse returned nil");
        return 1;
    }
    checks.check(
        info->profile == 100 && info->level == 52, "profile/level",
        "profile=" + std::to_string(info->profile) + " level=" + std::to_string(info->level));
    checks.check(info->width == 1920, "geometry",
                 std::to_string(info->width) + "x" + std::to_string(info->height));
    checks.check(!info->vui, "vui absent as measured");

    const auto patched = RemoteAvc::ensureLowLatencyVui(sps, 60);
    checks.check(patched.change.has_value(), "injector reports a change",
                 patched.change.value_or("nil"));

    const auto after = RemoteAvc::parseSps(patched.sps);
    if (!after) {
        checks.check(false, "re-parse the patched SPS", "parse returned nil");
        return 1;
    }
    checks.check(after->vui && after->bitstreamRestriction, "vui + restriction present");
    checks.check(after->reorder == 0, "reorder forced to 0",
                 "reorder=" + std::to_string(after->reorder));
    // H.264 counts two ticks per frame, so 60 fps with one unit per tick needs a time scale of 2 *
    // 60 = 120.
    checks.check(after->timing && after->numUnitsInTick == 1 && after->timeScale == 120,
                 "timing injected at 60 fps",
                 "num_units=" + std::to_string(after->numUnitsInTick) +
                     " time_scale=" + std::to_string(after->timeScale));
    checks.check(after->width == info->width && after->height == info->height, "geometry kept",
                 std::to_string(after->width) + "x" + std::to_string(after->height));
    checks.check(after->numRef == info->numRef, "num_ref kept");

    const auto again = RemoteAvc::ensureLowLatencyVui(patched.sps, 60);
    checks.check(!again.change && again.sps == patched.sps, "idempotent",
                 again.change.value_or("no change"));

    std::vector<std::uint8_t> annexB = {0, 0, 0, 1};
    annexB.insert(annexB.end(), sps.begin(), sps.end());
    // A 4-byte start code and a short PPS: 0x28 & 0x1F is type 8.
    for (std::uint8_t b : {0x00, 0x00, 0x00, 0x01, 0x28, 0xEE, 0x3C, 0xB0}) {
        annexB.push_back(b);
    }
    const auto rewritten = RemoteAvc::patchAnnexB(annexB, 60);
    const auto units = RemoteAvc::nals(rewritten.data);
    // The size test precedes the indexing, so a wrong unit count fails the check instead of
    // reading past the vector.
    checks.check(rewritten.change && rewritten.info && units.size() == 2 && units[0].type == 7 &&
                     units[1].type == 8 && units[0].payload == patched.sps,
                 "patchAnnexB rewrote the SPS and kept the PPS");

    return checks.verdict();
}

}  // namespace ovistra
