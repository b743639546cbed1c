#pragma once

#include "platform/ProcessStats.h"

namespace ovistra::fakes {

// Figures set by the test; counts how often the resident size is asked for.
class FakeProcessStats final : public platform::ProcessStats {
public:
    std::optional<std::uint64_t> residentBytes() const override {
        ++residentReads;
        return resident;
    }
    std::optional<platform::SwapUsage> swapUsage() const override { return swap; }
    std::optional<MemoryPressure> memoryPressure() const override { return pressure; }
    std::optional<platform::ThermalState> thermalState() const override { return thermal; }

    std::optional<std::uint64_t> resident;
    std::optional<platform::SwapUsage> swap;
    std::optional<MemoryPressure> pressure;
    std::optional<platform::ThermalState> thermal;
    mutable int residentReads = 0;
};

}  // namespace ovistra::fakes
