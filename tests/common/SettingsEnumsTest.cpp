/*
 * Pins the strings that stand for the settings enums, and the conversion between those strings and
 * the enum cases. Two templates walk EnumCases<E>::table for the enum they are given: one collects
 * the strings in table order, the other converts each case to its string and back, then tries near
 * misses. The tests run them on the enums, and also check the order of allCases and the renderer's
 * numbers.
 */
#include "common/SettingsEnums.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovistra {
namespace {

template <typename E>
std::vector<std::string> rawValues() {
    std::vector<std::string> out;
    for (const auto& [c, raw] : EnumCases<E>::table) {
        out.emplace_back(raw);
    }
    return out;
}

template <typename E>
void expectRoundTrip() {
    for (const auto& [c, raw] : EnumCases<E>::table) {
        EXPECT_EQ(rawValue(c), raw);
        const auto back = fromRawValue<E>(raw);
        // The fatal form leaves the helper here, because the next line dereferences the optional
        // and must not do so when it is empty.
        ASSERT_TRUE(back.has_value()) << raw;
        EXPECT_EQ(*back, c);
    }
    for (const char* unknown :
         {"", " ", "Auto", "AUTO", "auto ", " en", "EN", "r1440p", "Fit", "highspeed", "none"}) {
        // Only strings that are exactly some case's raw value convert.
        bool isRaw = false;
        // One list of near misses serves all the enums, so the expected result is looked up in the
        // enum's own table: an enum that gained a case with the string "none" would then be
        // expected to convert it.
        for (const auto& [c, raw] : EnumCases<E>::table) {
            isRaw = isRaw || raw == unknown;
        }
        EXPECT_EQ(fromRawValue<E>(unknown).has_value(), isRaw) << '"' << unknown << '"';
    }
}

// The strings are written out because a round trip alone would still pass if a table entry and its
// conversions changed together.
TEST(SettingsEnums, PersistedRawValuesAreExactly) {
    EXPECT_EQ(rawValues<AppLanguage>(), (std::vector<std::string>{"en", "th"}));
    EXPECT_EQ(rawValues<CaptureResPref>(),
              (std::vector<std::string>{"auto", "native", "r1440", "r1080", "r720", "r480"}));
    EXPECT_EQ(rawValues<DepthQuality>(), (std::vector<std::string>{"high", "balanced", "fast"}));
    EXPECT_EQ(rawValues<OutputRatioMode>(), (std::vector<std::string>{"fit", "stretch"}));
    EXPECT_EQ(rawValues<ScenePreset>(),
              (std::vector<std::string>{"general", "still", "motion", "highSpeed"}));
    EXPECT_EQ(rawValues<SBSFormat>(), (std::vector<std::string>{"auto", "full", "half"}));
}

TEST(SettingsEnums, EveryRawValueRoundTripsAndNothingElseConverts) {
    expectRoundTrip<AppLanguage>();
    expectRoundTrip<CaptureResPref>();
    expectRoundTrip<DepthQuality>();
    expectRoundTrip<OutputRatioMode>();
    expectRoundTrip<ScenePreset>();
    expectRoundTrip<SBSFormat>();
    EXPECT_FALSE(fromRawValue<SBSFormat>("Auto").has_value());
    EXPECT_FALSE(fromRawValue<ScenePreset>("highspeed").has_value());
}

TEST(SettingsEnums, AllCasesInDeclarationOrder) {
    // Being constexpr, this also stops the build if allCases cannot be evaluated at compile time.
    constexpr auto res = allCases<CaptureResPref>();
    EXPECT_EQ(std::vector<CaptureResPref>(res.begin(), res.end()),
              (std::vector<CaptureResPref>{CaptureResPref::auto_, CaptureResPref::native,
                                           CaptureResPref::r1440, CaptureResPref::r1080,
                                           CaptureResPref::r720, CaptureResPref::r480}));
    constexpr auto presets = allCases<ScenePreset>();
    EXPECT_EQ(presets.front(), ScenePreset::general);
    EXPECT_EQ(presets.back(), ScenePreset::highSpeed);
    EXPECT_EQ(allCases<SBSFormat>().size(), 3u);
    EXPECT_EQ(allCases<DepthQuality>().size(), 3u);
    EXPECT_EQ(allCases<OutputRatioMode>().size(), 2u);
}

TEST(SettingsEnums, RendererRatioMode) {
    EXPECT_EQ(rendererRatioMode(OutputRatioMode::fit), 0);
    EXPECT_EQ(rendererRatioMode(OutputRatioMode::stretch), 1);
}

}  // namespace
}  // namespace ovistra
