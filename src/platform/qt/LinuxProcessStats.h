#pragma once

#include <filesystem>

#include "platform/ProcessStats.h"
#include "platform/qt/LinuxSystemInfo.h"

namespace ovistra::platform {

// The figures from /proc and /sys:
// - resident memory: VmRSS of /proc/self/status;
// - swap: SwapTotal and SwapFree of /proc/meminfo (no swap configured is 0 of 0, not a failure);
// - memory pressure: the kernel's pressure-stall figures, /proc/pressure/memory (needs PSI);
// - thermal state: as LinuxSystemInfo reads it from /sys/class/thermal.
class LinuxProcessStats final : public ProcessStats {
public:
    // `sysRoot` prefixes the /proc and /sys paths (tests point it at a folder of their own).
    explicit LinuxProcessStats(std::filesystem::path sysRoot = "/");

    std::optional<std::uint64_t> residentBytes() const override;
    std::optional<SwapUsage> swapUsage() const override;
    std::optional<MemoryPressure> memoryPressure() const override;
    std::optional<ThermalState> thermalState() const override;

private:
    std::filesystem::path root_;
    LinuxSystemInfo system_;
};

}  // namespace ovistra::platform
