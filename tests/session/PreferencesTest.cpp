#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fakes/InMemorySettingsStore.h"
#include "session/Preferences.h"

namespace ovistra {
namespace {

using platform::SettingsValue;
using Values = std::map<std::string, SettingsValue, std::less<>>;

// Every persisted field away from its default (and within its range), so a field that
// persist() forgets or load() reads from a wrong key shows up as a difference.
void changeEveryField(Preferences& p) {
    using V = PreferenceValues;
    p.set(&V::depthStrengthPercent, 2.5);
    p.set(&V::convergence, 0.25);
    p.set(&V::smoothing, 0.5);
    p.set(&V::foregroundEmphasis, -1.5);
    p.set(&V::edgeRefinement, 3.0);
    p.set(&V::invertDepth, true);
    p.set(&V::swapEyes, true);
    p.set(&V::autoConvergence, false);
    p.set(&V::autoSmoothing, false);
    p.set(&V::movieSync, true);
    p.set(&V::sbsFormat, SBSFormat::half);
    p.set(&V::outputRatio, OutputRatioMode::stretch);
    p.set(&V::ratioBeforeHalf, std::optional(OutputRatioMode::fit));
    p.set(&V::maxFPS, std::int64_t{120});
    p.set(&V::captureResPref, CaptureResPref::r720);
    p.set(&V::depthQuality, DepthQuality::fast);
    p.set(&V::sourceKey, std::optional(QStringLiteral("source")));
    p.set(&V::outputKey, std::optional(QStringLiteral("output")));
    p.set(&V::glassesOverrides, std::set<QString>{QStringLiteral("a"), QStringLiteral("b")});
    p.set(&V::outputModePrefs, std::map<QString, std::int64_t>{{QStringLiteral("output"), 7}});
    p.set(&V::language, AppLanguage::th);
}

// The fields persist() writes, compared one by one (the record has no equality of its own).
void expectPersistedFieldsEqual(const PreferenceValues& a, const PreferenceValues& b) {
    EXPECT_DOUBLE_EQ(a.depthStrengthPercent, b.depthStrengthPercent);
    EXPECT_DOUBLE_EQ(a.convergence, b.convergence);
    EXPECT_DOUBLE_EQ(a.smoothing, b.smoothing);
    EXPECT_DOUBLE_EQ(a.foregroundEmphasis, b.foregroundEmphasis);
    EXPECT_DOUBLE_EQ(a.edgeRefinement, b.edgeRefinement);
    EXPECT_EQ(a.invertDepth, b.invertDepth);
    EXPECT_EQ(a.swapEyes, b.swapEyes);
    EXPECT_EQ(a.autoConvergence, b.autoConvergence);
    EXPECT_EQ(a.autoSmoothing, b.autoSmoothing);
    EXPECT_EQ(a.movieSync, b.movieSync);
    EXPECT_EQ(a.sbsFormat, b.sbsFormat);
    EXPECT_EQ(a.outputRatio, b.outputRatio);
    EXPECT_EQ(a.ratioBeforeHalf, b.ratioBeforeHalf);
    EXPECT_EQ(a.maxFPS, b.maxFPS);
    EXPECT_EQ(a.captureResPref, b.captureResPref);
    EXPECT_EQ(a.depthQuality, b.depthQuality);
    EXPECT_EQ(a.sourceKey, b.sourceKey);
    EXPECT_EQ(a.outputKey, b.outputKey);
    EXPECT_EQ(a.glassesOverrides, b.glassesOverrides);
    EXPECT_EQ(a.outputModePrefs, b.outputModePrefs);
    EXPECT_EQ(a.language, b.language);
}

// What persist() writes, a later load() reads back unchanged, and the second run's migrations
// leave it alone.
TEST(Preferences, PersistedValuesComeBackOnTheNextLoad) {
    fakes::InMemorySettingsStore store;
    Preferences first(store);
    first.load();
    changeEveryField(first);
    first.persist();

    Preferences second(store);
    second.load();
    expectPersistedFieldsEqual(second.values(), first.values());
    EXPECT_EQ(second.values().language, AppLanguage::th);  // not just two sets of defaults
}

// Each knob assigned out of its range, through set() or from the store, lands on the nearer end;
// not a number takes the lower end.
TEST(Preferences, KnobsStayWithinTheirRangesWhateverTheSource) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* key;
        double PreferenceValues::*field;
        double below, lower, above, upper;
    };
    const Case cases[] = {
        {"depthStrengthPercent", &PreferenceValues::depthStrengthPercent, -3, 0, 9, 5},
        {"convergence", &PreferenceValues::convergence, -1, 0, 1e6, 1},
        {"smoothing", &PreferenceValues::smoothing, -5, 0, 0.95, 0.9},
        {"foregroundEmphasis", &PreferenceValues::foregroundEmphasis, -4, -3, 3.5, 3},
        {"edgeRefinement", &PreferenceValues::edgeRefinement, -1, 0, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fakes::InMemorySettingsStore empty;
        Preferences prefs(empty);
        prefs.set(c.field, c.below);
        EXPECT_DOUBLE_EQ(prefs.values().*c.field, c.lower);
        EXPECT_DOUBLE_EQ(prefs.set(c.field, c.above), c.lower);  // returns the value it replaced
        EXPECT_DOUBLE_EQ(prefs.values().*c.field, c.upper);
        prefs.set(c.field, nan);
        EXPECT_DOUBLE_EQ(prefs.values().*c.field, c.lower);

        for (const auto& [stored, expected] :
             {std::pair{c.below, c.lower}, std::pair{c.above, c.upper}}) {
            // Convergence and the others are read only along with a stored depth.
            Values values{{"depthStrengthPercent", 1.0}, {"convergence", 1.0}};
            values.insert_or_assign(c.key, stored);
            fakes::InMemorySettingsStore store(values);
            Preferences loaded(store);
            loaded.load();
            EXPECT_DOUBLE_EQ(loaded.values().*c.field, expected) << "stored " << stored;
        }
    }
}

// Stored values of the wrong kind or out of range keep the default (or their checked value) and
// never reach the record as they are.
TEST(Preferences, StoredNonsenseKeepsTheDefaults) {
    fakes::InMemorySettingsStore store(Values{
        {"maxFPS", std::int64_t{-5}},
        {"remoteBitrate", std::int64_t{5000}},
        {"sbsFormat", std::string("cube")},
        {"language", std::int64_t{3}},
        {"hotkeysEnabled", std::string("yes")},
        {"outputRatio", true},
    });
    Preferences prefs(store);
    prefs.load();
    const PreferenceValues defaults;
    EXPECT_EQ(prefs.values().maxFPS, defaults.maxFPS);
    EXPECT_EQ(prefs.values().remoteBitrate, 0);
    EXPECT_EQ(prefs.values().sbsFormat, defaults.sbsFormat);
    EXPECT_EQ(prefs.values().language, defaults.language);
    EXPECT_EQ(prefs.values().hotkeysEnabled, defaults.hotkeysEnabled);
    EXPECT_EQ(prefs.values().outputRatio, defaults.outputRatio);

    fakes::InMemorySettingsStore fast(Values{{"maxFPS", std::int64_t{1000}}});
    Preferences capped(fast);
    capped.load();
    EXPECT_EQ(capped.values().maxFPS, 240);
}

// A switch stored on its own writes its one key; a field without a key of its own writes nothing.
TEST(Preferences, SwitchesWriteOnlyTheirOwnKey) {
    fakes::InMemorySettingsStore store;
    Preferences prefs(store);
    prefs.set(&PreferenceValues::guideDialogEnabled, false);
    prefs.store(&PreferenceValues::guideDialogEnabled);
    prefs.set(&PreferenceValues::remoteBitrate, std::int64_t{30});
    prefs.store(&PreferenceValues::remoteBitrate);
    prefs.store(&PreferenceValues::invertDepth);  // travels with persist(), never alone
    prefs.store(&PreferenceValues::maxFPS);
    EXPECT_EQ(store.setKeys(), (std::vector<std::string>{"guideDialogEnabled", "remoteBitrate"}));
    EXPECT_EQ(store.values().at("guideDialogEnabled"), SettingsValue(false));
    EXPECT_EQ(store.values().at("remoteBitrate"), SettingsValue(std::int64_t{30}));
}

}  // namespace
}  // namespace ovistra
