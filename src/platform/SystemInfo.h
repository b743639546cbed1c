#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovistra::platform {

// How hot the machine runs, in the words of the power line.
enum class ThermalState { nominal, fair, serious, critical };

// Facts about the machine for the launch lines. A fact the system does not offer is absent and
// left out of the line rather than guessed.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // "Debian GNU/Linux 12 (bookworm)"
    virtual std::string osNameAndVersion() const = 0;
    // The machine's model as the firmware names it.
    virtual std::optional<std::string> machineModel() const = 0;
    // The name of the GPU that OpenGL renders on.
    virtual std::optional<std::string> gpuName() const = 0;
    virtual std::uint64_t physicalMemoryBytes() const = 0;
    virtual std::optional<ThermalState> thermalState() const = 0;
    // The desktop's power-saver profile is on.
    virtual std::optional<bool> lowPowerMode() const = 0;
};

}  // namespace ovistra::platform
