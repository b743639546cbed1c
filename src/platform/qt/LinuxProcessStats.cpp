#include "platform/qt/LinuxProcessStats.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace ovistra::platform {

namespace {

// The value of a "Name:   1234 kB" line, in bytes.
std::optional<std::uint64_t> kilobyteField(const std::filesystem::path& file,
                                           const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) != 0) {
            continue;
        }
        std::istringstream fields(line.substr(name.size() + 1));
        std::uint64_t kb = 0;
        if (fields >> kb) {
            return kb * 1024;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// avg10 of the "some" or "full" line: the share (percent) of the last 10 s in which some (or
// all) tasks waited for memory.
std::optional<double> stallShare(const std::filesystem::path& file, const std::string& kind) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(kind + " ", 0) != 0) {
            continue;
        }
        const auto at = line.find("avg10=");
        if (at == std::string::npos) {
            return std::nullopt;
        }
        try {
            return std::stod(line.substr(at + 6));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

LinuxProcessStats::LinuxProcessStats(std::filesystem::path sysRoot)
    : root_(sysRoot), system_(std::move(sysRoot)) {}

std::optional<std::uint64_t> LinuxProcessStats::residentBytes() const {
    return kilobyteField(root_ / "proc/self/status", "VmRSS");
}

std::optional<SwapUsage> LinuxProcessStats::swapUsage() const {
    const auto file = root_ / "proc/meminfo";
    const auto total = kilobyteField(file, "SwapTotal");
    const auto free = kilobyteField(file, "SwapFree");
    if (!total || !free) {
        return std::nullopt;
    }
    return SwapUsage{*total >= *free ? *total - *free : 0, *total};
}

// Stalls in a tenth of the last ten seconds are where the desktop starts to stutter: "some"
// tasks waiting that long is a warning, every task waiting that long ("full") is critical.
// systemd-oomd only steps in at 60 % full stalls, far past what a viewer puts up with.
std::optional<ProcessStats::MemoryPressure> LinuxProcessStats::memoryPressure() const {
    constexpr double kStallPercent = 10.0;
    const auto file = root_ / "proc/pressure/memory";
    const auto some = stallShare(file, "some");
    if (!some) {
        return std::nullopt;
    }
    const auto full = stallShare(file, "full").value_or(0.0);
    if (full >= kStallPercent) {
        return MemoryPressure::critical;
    }
    return *some >= kStallPercent ? MemoryPressure::warn : MemoryPressure::normal;
}

std::optional<ThermalState> LinuxProcessStats::thermalState() const {
    return system_.thermalState();
}

}  // namespace ovistra::platform
