#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ovistra {

// One attached display as the rest of the system speaks of it. Stored settings hold its
// `persistentKey`, never its `id` (which changes when the display is reconnected).
struct DisplayInfo {
    std::uint32_t id = 0;
    std::string persistentKey;
    std::string name;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    // The current mode's rate rounded to whole hertz; 0 when unknown.
    std::int64_t refreshHz = 0;
    bool isMain = false;
    bool isBuiltin = false;
    // Recognised by name or shape; the user's own marks are kept apart (AppState).
    bool isGlasses = false;
    bool isMirrored = false;
    // Our own working screen.
    bool isOwnVirtual = false;

    bool operator==(const DisplayInfo&) const = default;
};

}  // namespace ovistra

template <>
struct std::hash<ovistra::DisplayInfo> {
    std::size_t operator()(const ovistra::DisplayInfo& d) const noexcept {
        std::size_t h = 0;
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<std::uint32_t>{}(d.id));
        mix(std::hash<std::string>{}(d.persistentKey));
        mix(std::hash<std::string>{}(d.name));
        mix(std::hash<std::int64_t>{}(d.pixelWidth));
        mix(std::hash<std::int64_t>{}(d.pixelHeight));
        mix(std::hash<std::int64_t>{}(d.refreshHz));
        mix((d.isMain ? 1u : 0u) | (d.isBuiltin ? 2u : 0u) | (d.isGlasses ? 4u : 0u) |
            (d.isMirrored ? 8u : 0u) | (d.isOwnVirtual ? 16u : 0u));
        return h;
    }
};
