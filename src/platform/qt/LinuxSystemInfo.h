#pragma once

#include <filesystem>

#include "platform/SystemInfo.h"

namespace ovistra::platform {

// The facts from /etc/os-release, /sys, /proc and the system D-Bus:
// - model: /sys/class/dmi/id/sys_vendor + product_name (x86 firmware), else
//   /proc/device-tree/model (ARM boards);
// - GPU: the OpenGL renderer string of a throwaway offscreen context (needs a QGuiApplication);
// - memory: sysconf physical pages;
// - thermal state: the kernel's thermal zones against their trip points (/sys/class/thermal):
//   at or past a "critical" or "hot" trip = critical, a "passive" trip (the kernel throttles) =
//   serious, an "active" trip (fans) = fair, else nominal; no zones = unknown;
// - low-power mode: power-profiles-daemon's ActiveProfile is "power-saver" (system bus).
class LinuxSystemInfo final : public SystemInfo {
public:
    // `sysRoot` prefixes the /sys and /proc paths (tests point it at a folder of their own).
    explicit LinuxSystemInfo(std::filesystem::path sysRoot = "/");

    std::string osNameAndVersion() const override;
    std::optional<std::string> machineModel() const override;
    std::optional<std::string> gpuName() const override;
    std::uint64_t physicalMemoryBytes() const override;
    std::optional<ThermalState> thermalState() const override;
    std::optional<bool> lowPowerMode() const override;

private:
    std::filesystem::path root_;
};

}  // namespace ovistra::platform
