#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ProcessStats.h"

namespace ovistra {

// The arithmetic and the log lines of the one-second statistics tick, apart from the objects
// they read.
namespace StatsFormulas {

// Frames a second that showed a new picture: the render rate scaled by the share of captured
// frames the renderer actually showed fresh (never above 1). Below one captured frame a second
// the source is still and every render counts.
double renderFPS(double presentFPS, double captureFPS, int fresh, double dt);

// The source shows a still picture: while running, fewer than 3 complete frames and at least
// one idle frame in the last second.
bool sourceIdle(bool running, int complete, int idle);

// A rate rounded for the log (half away from zero).
long long rounded(double value);

struct FpsLineInput {
    double capture = 0;
    int fresh = 0;
    double present = 0;
    double depth = 0;
    bool movieSync = false;
    int syncExact = 0;
    int syncFallback = 0;
};
std::string fpsLine(const FpsLineInput& in);

struct RemoteDiagInput {
    std::int64_t complete = 0;
    std::int64_t idle = 0;
    std::int64_t other = 0;
    std::int64_t tickLate = 0;
    double tickMaxGapMs = 0;
    std::int64_t poolStarved = 0;
    std::optional<platform::SwapUsage> swap;
    std::optional<platform::ProcessStats::MemoryPressure> pressure;
    std::optional<platform::ThermalState> thermal;
};
std::string remoteDiagLine(const RemoteDiagInput& in);

// "swap=1.5/4.0GB" in GiB, "swap=?" when unknown.
std::string swapLabel(const std::optional<platform::SwapUsage>& swap);
// "mem=normal", "mem=WARN", "mem=CRITICAL", "mem=?" when unknown.
std::string pressureLabel(const std::optional<platform::ProcessStats::MemoryPressure>& pressure);
// "thermal=nominal" ... "thermal=critical", "thermal=unknown".
std::string thermalWord(const std::optional<platform::ThermalState>& thermal);

struct StageInput {
    double inferAvgMs = 0;
    int inferCount = 0;
    int reused = 0;
    int cuts = 0;
    double duckMin = 0;
    double ramMB = 0;
    std::int64_t idleSkips = 0;
    std::int64_t ticks = 0;
};
std::string stageLine(const StageInput& in);

// Resident memory in MiB; 0 when unknown.
double memoryMB(const std::optional<std::uint64_t>& residentBytes);

}  // namespace StatsFormulas

}  // namespace ovistra
