#pragma once

#include <cstdint>
#include <optional>

#include "platform/SystemInfo.h"

namespace ovistra::platform {

struct SwapUsage {
    std::uint64_t usedBytes = 0;
    std::uint64_t totalBytes = 0;
};

// Live figures of this process and the machine for the statistics tick. Each is absent when
// the system cannot be asked.
class ProcessStats {
public:
    // How hard the machine is pressed for memory, in three levels.
    enum class MemoryPressure { normal = 1, warn = 2, critical = 4 };

    virtual ~ProcessStats() = default;
    // The memory of this process resident in RAM.
    virtual std::optional<std::uint64_t> residentBytes() const = 0;
    virtual std::optional<SwapUsage> swapUsage() const = 0;
    virtual std::optional<MemoryPressure> memoryPressure() const = 0;
    virtual std::optional<ThermalState> thermalState() const = 0;
};

}  // namespace ovistra::platform
