/*
 * Turns raw counters and system readings into the numbers and text lines used for session
 * statistics. The functions keep no state and work only on their arguments, so the order of calls
 * does not matter. The line builders assemble a whole line from one input struct, with small label
 * functions supplying the system parts. A reading that is missing becomes a placeholder in its
 * label, so the line keeps its shape.
 */
#include "session/StatsFormulas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovistra::StatsFormulas {

namespace {

// The first snprintf only measures and the second writes. A negative error result is treated as
// length 0. The extra byte in the second call lands on the string's own terminator.
std::string format(const char* fmt, auto... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

}  // namespace

// Scales the presented rate by the share of captured frames that were new. With 60 presented, 30
// captured and 15 fresh in 1 s, the share is 0.5 and the result 30.
double renderFPS(double presentFPS, double captureFPS, int fresh, double dt) {
    // Keeps both divisors above zero; without a usable capture rate or interval the presented rate
    // is returned as it is.
    if (captureFPS < 1.0 || dt <= 0.0) {
        return presentFPS;
    }
    // The cap at 1.0 stops uneven counting from giving more than the presented rate.
    return presentFPS * std::min(fresh / dt / captureFPS, 1.0);
}

// At least one idle report is required, so a capture that delivers nothing at all does not count
// as idle. Two complete frames and one idle report do.
bool sourceIdle(bool running, int complete, int idle) {
    return running && complete < 3 && idle > 0;
}

// Halves go away from zero, so 59.5 becomes 60.
long long rounded(double value) {
    return std::llround(value);
}

std::string fpsLine(const FpsLineInput& in) {
    std::string line = "fps capture=" + std::to_string(rounded(in.capture)) +
                       " shown=" + std::to_string(in.fresh) +
                       " present=" + std::to_string(rounded(in.present)) +
                       " depth=" + std::to_string(rounded(in.depth));
    if (in.movieSync) {
        line += " sync exact=" + std::to_string(in.syncExact) +
                " fallback=" + std::to_string(in.syncFallback);
    }
    return line;
}

std::string swapLabel(const std::optional<platform::SwapUsage>& swap) {
    if (!swap) {
        return "swap=?";
    }
    constexpr double kGiB = 1073741824.0;
    // The divisor is 2^30, so 8589934592 bytes print as 8.0.
    return format("swap=%.1f/%.1fGB", static_cast<double>(swap->usedBytes) / kGiB,
                  static_cast<double>(swap->totalBytes) / kGiB);
}

std::string pressureLabel(const std::optional<platform::ProcessStats::MemoryPressure>& pressure) {
    if (!pressure) {
        return "mem=?";
    }
    switch (*pressure) {
        case platform::ProcessStats::MemoryPressure::normal:
            return "mem=normal";
        case platform::ProcessStats::MemoryPressure::warn:
            return "mem=WARN";
        case platform::ProcessStats::MemoryPressure::critical:
            return "mem=CRITICAL";
    }
    // A value outside the known levels is printed as its number, whereas thermalWord reports such
    // a value as unknown.
    return "mem=" + std::to_string(static_cast<int>(*pressure));
}

std::string thermalWord(const std::optional<platform::ThermalState>& thermal) {
    if (!thermal) {
        return "thermal=unknown";
    }
    switch (*thermal) {
        case platform::ThermalState::nominal:
            return "thermal=nominal";
        case platform::ThermalState::fair:
            return "thermal=fair";
        case platform::ThermalState::serious:
            return "thermal=serious";
        case platform::ThermalState::critical:
            return "thermal=critical";
    }
    return "thermal=unknown";
}

std::string remoteDiagLine(const RemoteDiagInput& in) {
    return "remote diag: sck complete=" + std::to_string(in.complete) +
           " idle=" + std::to_string(in.idle) + " other=" + std::to_string(in.other) +
           " \u00b7 tick late=" + std::to_string(in.tickLate) +
           " max=" + std::to_string(rounded(in.tickMaxGapMs)) + "ms" +
           " \u00b7 pool starved=" + std::to_string(in.poolStarved) + " \u00b7 " +
           swapLabel(in.swap) + " \u00b7 " + pressureLabel(in.pressure) + " \u00b7 " +
           thermalWord(in.thermal);
}

std::string stageLine(const StageInput& in) {
    // The arguments must match the format in order and type, which the compiler cannot check
    // through this wrapper; the casts to long long are there for %lld.
    return format(
        "stage: infer avg=%.1f ms over %d frames \u00b7 reused=%d \u00b7 cuts=%d \u00b7 duck "
        "min=%.2f "
        "\u00b7 ram=%.0f MB \u00b7 render idle=%lld/%lld ticks",
        in.inferAvgMs, in.inferCount, in.reused, in.cuts, in.duckMin, in.ramMB,
        static_cast<long long>(in.idleSkips), static_cast<long long>(in.ticks));
}

// Divides by 2^20, so 268435456 bytes give 256. A missing reading gives 0.0, which cannot be told
// apart from a real zero.
double memoryMB(const std::optional<std::uint64_t>& residentBytes) {
    return residentBytes ? static_cast<double>(*residentBytes) / 1048576.0 : 0.0;
}

}  // namespace ovistra::StatsFormulas
