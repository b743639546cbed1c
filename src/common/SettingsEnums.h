#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ovistra {

// The user's choices as they travel between the settings store, AppState, the engine and the
// views. Each case's raw value is the string persisted in the settings file; conversion from a
// string is exact (case-sensitive) and yields nothing for any other string.

enum class AppLanguage { en, th };
enum class CaptureResPref { auto_, native, r1440, r1080, r720, r480 };
enum class DepthQuality { high, balanced, fast };
enum class OutputRatioMode { fit, stretch };
enum class ScenePreset { general, still, motion, highSpeed };
enum class SBSFormat { auto_, full, half };

// The table of cases and raw values of each enumeration, in declaration order.
template <typename E>
struct EnumCases;

template <>
struct EnumCases<AppLanguage> {
    static constexpr std::array<std::pair<AppLanguage, std::string_view>, 2> table{{
        {AppLanguage::en, "en"},
        {AppLanguage::th, "th"},
    }};
};

template <>
struct EnumCases<CaptureResPref> {
    static constexpr std::array<std::pair<CaptureResPref, std::string_view>, 6> table{{
        {CaptureResPref::auto_, "auto"},
        {CaptureResPref::native, "native"},
        {CaptureResPref::r1440, "r1440"},
        {CaptureResPref::r1080, "r1080"},
        {CaptureResPref::r720, "r720"},
        {CaptureResPref::r480, "r480"},
    }};
};

template <>
struct EnumCases<DepthQuality> {
    static constexpr std::array<std::pair<DepthQuality, std::string_view>, 3> table{{
        {DepthQuality::high, "high"},
        {DepthQuality::balanced, "balanced"},
        {DepthQuality::fast, "fast"},
    }};
};

template <>
struct EnumCases<OutputRatioMode> {
    static constexpr std::array<std::pair<OutputRatioMode, std::string_view>, 2> table{{
        {OutputRatioMode::fit, "fit"},
        {OutputRatioMode::stretch, "stretch"},
    }};
};

template <>
struct EnumCases<ScenePreset> {
    static constexpr std::array<std::pair<ScenePreset, std::string_view>, 4> table{{
        {ScenePreset::general, "general"},
        {ScenePreset::still, "still"},
        {ScenePreset::motion, "motion"},
        {ScenePreset::highSpeed, "highSpeed"},
    }};
};

template <>
struct EnumCases<SBSFormat> {
    static constexpr std::array<std::pair<SBSFormat, std::string_view>, 3> table{{
        {SBSFormat::auto_, "auto"},
        {SBSFormat::full, "full"},
        {SBSFormat::half, "half"},
    }};
};

template <typename E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [c, raw] : EnumCases<E>::table) {
        if (c == value) {
            return raw;
        }
    }
    return {};
}

template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& [c, r] : EnumCases<E>::table) {
        if (r == raw) {
            return c;
        }
    }
    return std::nullopt;
}

// Every case in declaration order, for pickers and loops. AppLanguage has no such list.
template <typename E>
requires(!std::is_same_v<E, AppLanguage>) constexpr auto allCases() {
    std::array<E, EnumCases<E>::table.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = EnumCases<E>::table[i].first;
    }
    return out;
}

// The renderer's ratio mode: 1 for stretch, 0 for fit.
constexpr int rendererRatioMode(OutputRatioMode mode) {
    return mode == OutputRatioMode::stretch ? 1 : 0;
}

}  // namespace ovistra
