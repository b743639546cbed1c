/*
 * Pins down how AppState turns a key-value store into settings and back again. A test seeds an
 * in-memory store, or leaves it empty, and builds an AppStateFixture over it. Loading, clamping,
 * one-time migrations and restores have all happened by the time the fixture exists. Results are
 * then read from two sides: f.state for what the program sees and f.store for what was written or
 * removed. Order matters for the recorders: a LogMark is created before the fixture when load-time
 * messages count, and clearWrites comes after it when load-time writes must not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using platform::SettingsValue;
using test::AppStateFixture;
using Values = std::map<std::string, SettingsValue, std::less<>>;

// Keys that a load deletes from the store. The list mixes former switches with names that look
// like text settings, and removal must not depend on which is which.
constexpr const char* kRemovedKeys[] = {"autoDepth",
                                        "blankSourceDuringConvert",
                                        "ui.compactMode",
                                        "ui.sidebarHorizontal",
                                        "virtualDisplayEnabled",
                                        "sourceMode",
                                        "sourceWindowBundleID",
                                        "sourceWindowTitle"};

TEST(SettingsLoad, EmptyStoreKeepsDefaultsAndWritesOnlyTheMigrationFlag) {
    test::LogMark log;
    AppStateFixture f;
    const AppState& s = *f.state;
    // The whole list of written keys is compared, so a load that also saved a default would fail
    // here. The capture flag is written even though there was no captureResPref to convert, which
    // marks that migration as done for good.
    EXPECT_EQ(f.store.setKeys(), std::vector<std::string>{"captureResAutoMigrated"});
    EXPECT_EQ(f.store.values().size(), 1u);
    // With no depthStrengthPercent stored, convergence takes its own default of 1.0. Once a depth
    // is stored, a missing convergence reads 0.0 instead, as the table below shows.
    EXPECT_DOUBLE_EQ(s.depthStrengthPercent(), 1.0);
    EXPECT_DOUBLE_EQ(s.convergence(), 1.0);
    EXPECT_EQ(s.maxFPS(), 60);
    EXPECT_EQ(s.captureResPref(), CaptureResPref::auto_);
    EXPECT_EQ(s.depthQuality(), DepthQuality::balanced);
    EXPECT_EQ(s.sbsFormat(), SBSFormat::auto_);
    EXPECT_EQ(s.outputRatio(), OutputRatioMode::fit);
    EXPECT_TRUE(s.autoConvergence());
    EXPECT_TRUE(s.autoSmoothing());
    EXPECT_TRUE(s.monitorEnabled());
    EXPECT_TRUE(s.hotkeysEnabled());
    EXPECT_TRUE(s.guideDialogEnabled());
    EXPECT_FALSE(s.sourceKey());
    EXPECT_EQ(s.language(), AppLanguage::en);
    // The mark was set before the fixture was built, so this covers the load itself: setting the
    // capture flag with nothing to convert is silent.
    EXPECT_TRUE(log.lines().empty());
}

TEST(SettingsLoad, RemovesTheEightObsoleteKeys) {
    Values values;
    for (auto key : kRemovedKeys) {
        // Every key gets the boolean true whatever it once held, so deletion has to go by name and
        // not by value type.
        values.emplace(key, true);
    }
    AppStateFixture f(fakes::InMemorySettingsStore{values});
    for (auto key : kRemovedKeys) {
        EXPECT_FALSE(f.store.present(key)) << key;
    }
    // The store said true, yet the property reads false: the old value is dropped and not adopted
    // before its key goes.
    EXPECT_FALSE(f.state->blankSourceDuringConvert());
}

// One stored key (or a few) → what the properties become.
struct LoadCase {
    // Becomes the last part of the test's name through the generator at the end of the suite, so
    // it must be unique within the table and use only letters, digits and underscores, as
    // GoogleTest requires.
    const char* name;
    Values stored;
    // Receives the state after loading finished. It sees only a const AppState, so a case can
    // check properties but not what was written to the store.
    std::function<void(const AppState&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup when it describes a parameter.
// Without it a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

// Carries only the parameter. The AppStateFixture is built in the test body instead, because its
// store has to be filled from GetParam() first.
class SettingsLoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoadTable, Loads) {
    AppStateFixture f(fakes::InMemorySettingsStore{GetParam().stored});
    GetParam().check(*f.state);
}

// NaN compares false against any bound, so a clamp built on plain comparisons would pass it
// through. Infinity would clamp to an end of the range. The cases using these two expect the
// default in both situations.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Flags that keep the migrations out of the way.
Values migrated(Values v) {
    // emplace leaves an existing key alone, so a case can pass its own value for one of these
    // flags and keep it.
    v.emplace("convergenceDefault10Migrated", true);
    v.emplace("captureResAutoMigrated", true);
    // Without advancedMode a load may replace the knobs with a preset: basicModeSnapsToGeneral
    // stores a depth of 3.0 and reads back 1.0. Cases that check a single knob need this switch
    // on.
    v.emplace("advancedMode", true);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsLoadTable,
    ::testing::Values(
        LoadCase{"depthWithoutConvergenceReadsZero", migrated({{"depthStrengthPercent", 2.0}}),
                 [](const AppState& s) {
                     // depthStrengthPercent acts as the gate for its group. When it is present the
                     // other knobs are read too, and a missing convergence counts as 0.0 and not
                     // as the 1.0 of an empty store.
                     EXPECT_DOUBLE_EQ(s.depthStrengthPercent(), 2.0);
                     EXPECT_DOUBLE_EQ(s.convergence(), 0.0);
                     EXPECT_DOUBLE_EQ(s.smoothing(), 0.0);
                 }},
        LoadCase{"convergenceIgnoredWithoutDepth",
                 migrated({{"convergence", 0.3}, {"smoothing", 0.4}, {"invertDepth", true}}),
                 [](const AppState& s) {
                     // The reverse of the case above: without the depth key the stored 0.3, 0.4
                     // and true are all ignored and the group keeps its defaults.
                     EXPECT_DOUBLE_EQ(s.convergence(), 1.0);
                     EXPECT_DOUBLE_EQ(s.smoothing(), 0.0);
                     EXPECT_FALSE(s.invertDepth());
                 }},
        LoadCase{"depthGroupRead",
                 migrated({{"depthStrengthPercent", 1.5},
                           {"convergence", 0.3},
                           {"smoothing", 0.4},
                           {"invertDepth", true}}),
                 [](const AppState& s) {
                     EXPECT_DOUBLE_EQ(s.convergence(), 0.3);
                     EXPECT_DOUBLE_EQ(s.smoothing(), 0.4);
                     EXPECT_TRUE(s.invertDepth());
                     // The automatic convergence starts from the loaded value, so it begins at 0.3
                     // and not at the default 1.0.
                     EXPECT_DOUBLE_EQ(s.autoConvValue(), 0.3);
                 }},
        LoadCase{"foregroundClampedHigh", migrated({{"foregroundEmphasis", 7.0}}),
                 [](const AppState& s) { EXPECT_DOUBLE_EQ(s.foregroundEmphasis(), 3.0); }},
        LoadCase{"foregroundClampedLow", migrated({{"foregroundEmphasis", -9.0}}),
                 [](const AppState& s) { EXPECT_DOUBLE_EQ(s.foregroundEmphasis(), -3.0); }},
        LoadCase{"edgeClampedHigh", migrated({{"edgeRefinement", 9.0}}),
                 [](const AppState& s) { EXPECT_DOUBLE_EQ(s.edgeRefinement(), 4.0); }},
        LoadCase{"edgeClampedLow", migrated({{"edgeRefinement", -1.0}}),
                 [](const AppState& s) { EXPECT_DOUBLE_EQ(s.edgeRefinement(), 0.0); }},
        LoadCase{"knobsClampedToTheirControls",
                 migrated({{"depthStrengthPercent", -3.0},
                           {"convergence", 1000000.0},
                           {"smoothing", -5.0}}),
                 [](const AppState& s) {
                     // Out-of-range numbers move to the nearest end and do not fall back to the
                     // default: -3 becomes 0 although the default depth is 1.0.
                     EXPECT_DOUBLE_EQ(s.depthStrengthPercent(), 0.0);
                     EXPECT_DOUBLE_EQ(s.convergence(), 1.0);
                     EXPECT_DOUBLE_EQ(s.smoothing(), 0.0);
                 }},
        LoadCase{
            "knobsClampedAtTheirUpperEnds",
            migrated({{"depthStrengthPercent", 7.5}, {"convergence", -0.5}, {"smoothing", 2.0}}),
            [](const AppState& s) {
                // Depth 7.5 stops at 5 and smoothing 2.0 at 0.9, while convergence goes past its
                // lower end here. Together with the previous case, both ends of all three ranges
                // are covered.
                EXPECT_DOUBLE_EQ(s.depthStrengthPercent(), 5.0);
                EXPECT_DOUBLE_EQ(s.convergence(), 0.0);
                EXPECT_DOUBLE_EQ(s.smoothing(), 0.9);
            }},
        LoadCase{"formatIsCaseSensitive", migrated({{"sbsFormat", std::string("Half")}}),
                 [](const AppState& s) { EXPECT_EQ(s.sbsFormat(), SBSFormat::auto_); }},
        LoadCase{"formatAndRatios",
                 migrated({{"sbsFormat", std::string("half")},
                           {"outputRatio", std::string("stretch")},
                           {"ratioBeforeHalf", std::string("fit")}}),
                 [](const AppState& s) {
                     // Stored names must match exactly: "half" is accepted here, while "Half" in
                     // the case above leaves the format on auto.
                     EXPECT_EQ(s.sbsFormat(), SBSFormat::half);
                     EXPECT_EQ(s.outputRatio(), OutputRatioMode::stretch);
                     EXPECT_EQ(s.ratioBeforeHalf(), OutputRatioMode::fit);
                 }},
        LoadCase{"wrongTypesKeepDefaults",
                 migrated({{"swapEyes", std::string("yes")},
                           {"autoConvergence", std::int64_t{0}},
                           {"maxFPS", std::string("30")},
                           {"glassesOverrides", std::string("a")},
                           {"outputModePrefs", std::vector<std::string>{"a"}},
                           {"language", true}}),
                 [](const AppState& s) {
                     // Nothing is converted between types. The text "yes" does not switch swapEyes
                     // on, the integer 0 does not switch autoConvergence off, and the text "30"
                     // does not become a frame rate.
                     EXPECT_FALSE(s.swapEyes());
                     EXPECT_TRUE(s.autoConvergence());
                     EXPECT_EQ(s.maxFPS(), 60);
                     // A lone string is not taken as a one-element list, so the overrides stay
                     // empty.
                     EXPECT_TRUE(s.glassesOverrides().empty());
                     EXPECT_TRUE(s.outputModePrefs().empty());
                     EXPECT_EQ(s.language(), AppLanguage::en);
                 }},
        LoadCase{"collections",
                 migrated({{"glassesOverrides", std::vector<std::string>{"b", "a"}},
                           {"outputModePrefs", std::map<std::string, std::int64_t>{{"a", 7}}}}),
                 [](const AppState& s) {
                     // The stored list is read into a set, so its order "b", "a" carries no
                     // meaning.
                     EXPECT_EQ(s.glassesOverrides(), (std::set<QString>{"a", "b"}));
                     EXPECT_EQ(s.outputModePrefs().at("a"), 7);
                 }},
        LoadCase{"nonFiniteNumbersTakeTheDefault",
                 migrated({{"depthStrengthPercent", kNaN},
                           {"foregroundEmphasis", kInf},
                           {"edgeRefinement", kNaN}}),
                 [](const AppState& s) {
                     EXPECT_DOUBLE_EQ(s.depthStrengthPercent(), 1.0);
                     // A NaN depth counts as no depth at all. Had the key still opened the group,
                     // the missing convergence would read 0.0, as in
                     // depthWithoutConvergenceReadsZero.
                     EXPECT_DOUBLE_EQ(s.convergence(), 1.0);
                     // The check for finite numbers has to come before the clamp: clamping
                     // infinity first would give 3.0, the top of the range.
                     EXPECT_DOUBLE_EQ(s.foregroundEmphasis(), 0.0);
                     EXPECT_DOUBLE_EQ(s.edgeRefinement(), 0.0);
                 }},
        LoadCase{"nonFiniteConvergenceTakesTheDefault",
                 migrated({{"depthStrengthPercent", 1.0}, {"convergence", kNaN}}),
                 [](const AppState& s) { EXPECT_DOUBLE_EQ(s.convergence(), 1.0); }},
        LoadCase{"maxFPSNegativeIsDefault", migrated({{"maxFPS", std::int64_t{-5}}}),
                 [](const AppState& s) { EXPECT_EQ(s.maxFPS(), 60); }},
        LoadCase{"maxFPSClampedTo240", migrated({{"maxFPS", std::int64_t{1000}}}),
                 [](const AppState& s) { EXPECT_EQ(s.maxFPS(), 240); }},
        LoadCase{"maxFPSZeroMeansNoCap", migrated({{"maxFPS", std::int64_t{0}}}),
                 [](const AppState& s) { EXPECT_EQ(s.maxFPS(), 0); }},
        LoadCase{"remoteBitrateInRange", migrated({{"remoteBitrate", std::int64_t{25}}}),
                 [](const AppState& s) { EXPECT_EQ(s.remoteBitrate(), 25); }},
        LoadCase{"remoteBitrateOutOfRange", migrated({{"remoteBitrate", std::int64_t{5000}}}),
                 [](const AppState& s) { EXPECT_EQ(s.remoteBitrate(), 0); }},
        LoadCase{"remoteBitrateNegative", migrated({{"remoteBitrate", std::int64_t{-3}}}),
                 [](const AppState& s) { EXPECT_EQ(s.remoteBitrate(), 0); }},
        LoadCase{"switches",
                 migrated({{"launchReminderSuppressed", true},
                           {"monitorEnabled", false},
                           {"remoteHalfNoticeSuppressed", true},
                           {"guideDialogEnabled", false},
                           {"hotkeysEnabled", false},
                           {"autoStartEnabled", true},
                           {"singleGlassesMode", true},
                           {"language", std::string("th")},
                           {"sourceKey", std::string("1-2-3-A")},
                           {"depthQuality", std::string("fast")}}),
                 [](const AppState& s) {
                     EXPECT_TRUE(s.launchReminderSuppressed());
                     // This switch, guideDialogEnabled and hotkeysEnabled default to true, so they
                     // are stored as false. A loader that skipped one of these keys would fail.
                     EXPECT_FALSE(s.monitorEnabled());
                     EXPECT_TRUE(s.remoteHalfNoticeSuppressed());
                     EXPECT_FALSE(s.guideDialogEnabled());
                     EXPECT_FALSE(s.hotkeysEnabled());
                     EXPECT_TRUE(s.autoStartEnabled());
                     EXPECT_TRUE(s.singleGlassesMode());
                     EXPECT_EQ(s.language(), AppLanguage::th);
                     EXPECT_EQ(s.sourceKey(), QString("1-2-3-A"));
                     // Only sourceKey was stored. The two selections load independently, and an
                     // absent one stays empty.
                     EXPECT_FALSE(s.outputKey());
                     EXPECT_EQ(s.depthQuality(), DepthQuality::fast);
                 }},
        LoadCase{"basicModeSnapsToGeneral",
                 Values{{"depthStrengthPercent", 3.0},
                        {"convergence", 1.0},
                        {"convergenceDefault10Migrated", true},
                        {"captureResAutoMigrated", true}},
                 [](const AppState& s) {
                     // advancedMode is missing here, and depth 3.0 with convergence 1.0 fits no
                     // preset, so the knobs fall back to the general preset, whose depth is 1.0.
                     EXPECT_DOUBLE_EQ(s.depthStrengthPercent(), 1.0);
                     EXPECT_TRUE(s.matchesPreset(ScenePreset::general));
                 }},
        LoadCase{"basicModeKeepsAMatchingPreset",
                 Values{{"depthStrengthPercent", 1.5},
                        {"edgeRefinement", 1.0},
                        {"convergence", 0.4},
                        {"convergenceDefault10Migrated", true},
                        {"captureResAutoMigrated", true}},
                 [](const AppState& s) {
                     // Also basic mode, but depth 1.5, edge 1.0 and convergence 0.4 together equal
                     // a preset, so the load leaves them as stored.
                     EXPECT_DOUBLE_EQ(s.depthStrengthPercent(), 1.5);
                     EXPECT_DOUBLE_EQ(s.convergence(), 0.4);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Migration 1: the old default convergence 0.5 becomes 1.0, once.
TEST(SettingsMigration, ConvergenceOldDefault) {
    // flag says whether the migration already ran, and logged whether this load should report a
    // conversion.
    struct Case {
        double stored;
        bool flag;
        double expected;
        bool logged;
    };
    // The old default is matched with a small tolerance: 0.50005 is 0.00005 away and converts,
    // 0.5002 is 0.0002 away and stays. An exact 0.5 also stays once the flag is set, because by
    // then it is the user's own choice.
    const Case cases[] = {
        {0.50005, false, 1.0, true},
        {0.5002, false, 0.5002, false},
        {0.5, true, 0.5, false},
    };
    for (const auto& c : cases) {
        // The depth key is needed for convergence to be read at all, and advancedMode keeps the
        // preset snap from changing the result.
        Values v{{"depthStrengthPercent", 1.0}, {"convergence", c.stored}, {"advancedMode", true}};
        if (c.flag) {
            v.emplace("convergenceDefault10Migrated", true);
        }
        // A new mark for each pass, set before the load. The first case logs the message, and the
        // second must not find it again.
        test::LogMark log;
        AppStateFixture f(fakes::InMemorySettingsStore{v});
        EXPECT_DOUBLE_EQ(f.state->convergence(), c.expected) << c.stored;
        EXPECT_EQ(log.contains("settings: convergence 0.5 (old default) → 1.0 (new default)"),
                  c.logged);
        // The converted number must reach the store as well, since the flag stops a later load
        // from converting it again.
        EXPECT_EQ(f.store.values().at("convergence"), SettingsValue(c.expected));
        // The flag is set even when the value was not the old default, so 0.5002 is examined once
        // and then left alone.
        EXPECT_EQ(f.store.values().at("convergenceDefault10Migrated"), SettingsValue(true));
    }
}

TEST(SettingsMigration, ConvergenceFlagUntouchedWithoutDepth) {
    AppStateFixture f;
    // This migration belongs to the depth group, so an empty store leaves its flag unset. The
    // capture migration differs: it sets its flag even on an empty store.
    EXPECT_FALSE(f.store.present("convergenceDefault10Migrated"));
}

// Migration 2: "native" becomes "auto", once.
TEST(SettingsMigration, CaptureResolutionNativeToAuto) {
    {
        test::LogMark log;
        AppStateFixture f(
            fakes::InMemorySettingsStore{{{"captureResPref", std::string("native")}}});
        EXPECT_EQ(f.state->captureResPref(), CaptureResPref::auto_);
        // The new name is saved together with the flag. If only the flag were saved, the next load
        // would read "native" and keep it.
        EXPECT_EQ(f.store.values().at("captureResPref"), SettingsValue(std::string("auto")));
        EXPECT_TRUE(log.contains("settings: capture resolution migrated native → auto (one-time)"));
    }
    {
        test::LogMark log;
        AppStateFixture f(fakes::InMemorySettingsStore{{{"captureResPref", std::string("native")},
                                                        {"captureResAutoMigrated", true},
                                                        {"advancedMode", true}}});
        // With the flag present, "native" is a deliberate choice made after the migration and has
        // to survive the load.
        EXPECT_EQ(f.state->captureResPref(), CaptureResPref::native);
        EXPECT_FALSE(
            log.contains("settings: capture resolution migrated native → auto (one-time)"));
    }
}

// The BeforeRemote keys hold the values from before remote mode. Finding them at load means the
// last run ended without putting them back, so they win over the current keys: "half" over "full",
// 60 over 30, "native" over "r1080". The migration flag is stored so that the one-time conversion
// does not touch "native".
TEST(SettingsRestore, AfterARunThatEndedInRemoteScreenMode) {
    AppStateFixture f(
        fakes::InMemorySettingsStore{{{"sbsFormat", std::string("full")},
                                      {"maxFPS", std::int64_t{30}},
                                      {"captureResPref", std::string("r1080")},
                                      {"formatBeforeRemote", std::string("half")},
                                      {"maxFPSBeforeRemote", std::int64_t{60}},
                                      {"captureResBeforeRemote", std::string("native")},
                                      {"captureResAutoMigrated", true},
                                      {"advancedMode", true}}});
    EXPECT_EQ(f.state->sbsFormat(), SBSFormat::half);
    EXPECT_EQ(f.state->maxFPS(), 60);
    EXPECT_EQ(f.state->captureResPref(), CaptureResPref::native);
    // All three are written back at once.
    EXPECT_EQ(f.store.values().at("sbsFormat"), SettingsValue(std::string("half")));
    // Writing back matters because the saved copies are deleted below. Otherwise the next load
    // would find only the remote-mode 30.
    EXPECT_EQ(f.store.values().at("maxFPS"), SettingsValue(std::int64_t{60}));
    EXPECT_EQ(f.store.values().at("captureResPref"), SettingsValue(std::string("native")));
    // A copy left behind would be restored again at the next start and overwrite whatever the user
    // had chosen since.
    for (auto key : {"formatBeforeRemote", "maxFPSBeforeRemote", "captureResBeforeRemote"}) {
        EXPECT_FALSE(f.store.present(key)) << key;
    }
}

TEST(SettingsRestore, RestoredFrameRateIsCheckedToo) {
    // One saved copy is enough to trigger its restore. The -1 goes through the same check as a
    // stored maxFPS and becomes the default 60. It must not end up as 0, which means no cap.
    AppStateFixture f(fakes::InMemorySettingsStore{{{"maxFPSBeforeRemote", std::int64_t{-1}}}});
    EXPECT_EQ(f.state->maxFPS(), 60);
    EXPECT_EQ(f.store.values().at("maxFPS"), SettingsValue(std::int64_t{60}));
}

// Every setter (views, presets, hotkeys, a remote command) keeps the knob within its control's
// range, so neither the engine nor the store sees a value the control cannot show.
TEST(SettingsKnobs, EverySetterClampsToItsControlsRange) {
    // Pointers to members let one loop drive five setter and getter pairs. key is the name under
    // which the setter stores its value.
    struct Case {
        const char* key;
        void (AppState::*set)(double);
        double (AppState::*get)() const;
        // below and above are inputs outside the range, and lower and upper are the ends they must
        // land on. For smoothing, -5 gives 0 and 0.95 gives 0.9.
        double below, lower, above, upper;
    };
    const Case cases[] = {
        {"depthStrengthPercent", &AppState::setDepthStrengthPercent,
         &AppState::depthStrengthPercent, -3, 0, 9, 5},
        {"convergence", &AppState::setConvergence, &AppState::convergence, -1, 0, 1e6, 1},
        {"smoothing", &AppState::setSmoothing, &AppState::smoothing, -5, 0, 0.95, 0.9},
        {"foregroundEmphasis", &AppState::setForegroundEmphasis, &AppState::foregroundEmphasis, -4,
         -3, 3.5, 3},
        {"edgeRefinement", &AppState::setEdgeRefinement, &AppState::edgeRefinement, -1, 0, 10, 4},
    };
    // One state serves all the cases, so a setter that disturbed its own knob's range after
    // earlier calls would also show up here.
    AppStateFixture f(fakes::InMemorySettingsStore{migrated({})});
    for (const Case& c : cases) {
        (*f.state.*c.set)(c.below);
        EXPECT_DOUBLE_EQ((*f.state.*c.get)(), c.lower) << c.key;
        // No persist() call comes before this: the setter stores at once, and it stores the
        // clamped number and not its argument.
        EXPECT_EQ(f.store.doubleValue(c.key), c.lower) << c.key;
        (*f.state.*c.set)(c.above);
        EXPECT_DOUBLE_EQ((*f.state.*c.get)(), c.upper) << c.key;
        EXPECT_EQ(f.store.doubleValue(c.key), c.upper) << c.key;
    }
    // A smoothing of -5 once made the new frame's weight 6.
    f.state->setSmoothing(-5);
    // Both figures fit a weight of 1 minus smoothing: 1 - (-5) is 6, while the clamped 0 gives 1.
    // A weight above 1 would no longer be a blend of the old and new frames.
    EXPECT_FLOAT_EQ(f.state->engineParams().newFrameWeight, 1.0f);
}

// ratioBeforeHalf, sourceKey and outputKey are seeded because they are optional. Without a value
// they would be removed and could not appear among the written keys.
TEST(SettingsPersist, WritesItsKeysInOrderAndRemovesAbsentSelections) {
    AppStateFixture f(fakes::InMemorySettingsStore{{{"ratioBeforeHalf", std::string("fit")},
                                                    {"sourceKey", std::string("s")},
                                                    {"outputKey", std::string("o")}}});
    f.state->persist();
    // Drops the record of writes made by the load and the first persist(), so the list below comes
    // from the later calls alone.
    f.store.clearWrites();
    // This setter and the next leave storing to persist(). If they wrote by themselves, their keys
    // would show up ahead of depthStrengthPercent in the list.
    f.state->setGlassesOverrides({"g"});
    f.state->setOutputModePrefs({{"o", 5}});
    f.state->persist();
    std::vector<std::string> keys;
    for (const auto& w : f.store.writes()) {
        keys.push_back(w.key);
    }
    const std::vector<std::string> expected = {"depthStrengthPercent",
                                               "convergence",
                                               "smoothing",
                                               "invertDepth",
                                               "foregroundEmphasis",
                                               "edgeRefinement",
                                               "sbsFormat",
                                               "swapEyes",
                                               "outputRatio",
                                               "ratioBeforeHalf",
                                               "glassesOverrides",
                                               "outputModePrefs",
                                               "autoConvergence",
                                               "autoSmoothing",
                                               "movieSync",
                                               "maxFPS",
                                               "captureResPref",
                                               "depthQuality",
                                               "language",
                                               "sourceKey",
                                               "outputKey"};
    // Order and number both count. persist() writes the full set again, though only two entries
    // changed since the previous call. Switches such as monitorEnabled are not part of it.
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(f.store.values().at("glassesOverrides"),
              SettingsValue(std::vector<std::string>{"g"}));
    EXPECT_EQ(f.store.values().at("outputModePrefs"),
              SettingsValue(std::map<std::string, std::int64_t>{{"o", 5}}));

    // Absent selections are removed rather than written.
    f.state->setOutputRatio(
        OutputRatioMode::stretch);  // a hand-picked ratio forgets the remembered one
    // Clearing a selection deletes its key immediately, without another persist(), so the next
    // load finds no selection instead of an outdated one.
    f.state->setSourceKey(std::nullopt);
    f.state->setOutputKey(std::nullopt);
    EXPECT_FALSE(f.store.present("ratioBeforeHalf"));
    EXPECT_FALSE(f.store.present("sourceKey"));
    EXPECT_FALSE(f.store.present("outputKey"));
}

TEST(SettingsSwitches, StoredOnlyWhenChanged) {
    AppStateFixture f;
    // The load has already written captureResAutoMigrated. Unless that record is cleared, the
    // check for no writes would fail.
    f.store.clearWrites();
    f.state->setLaunchReminderSuppressed(false);
    f.state->setGuideDialogEnabled(true);
    f.state->setRemoteHalfNoticeSuppressed(false);
    f.state->setAdvancedMode(false);
    // Each argument above equals the value already held, so the setters return without touching
    // the store. It also shows that advancedMode is off by default.
    EXPECT_TRUE(f.store.writes().empty());
    f.state->setLaunchReminderSuppressed(true);
    EXPECT_EQ(f.store.setKeys(), std::vector<std::string>{"launchReminderSuppressed"});
}

TEST(SettingsSwitches, AutoStartLogsItsChange) {
    AppStateFixture f;
    // Set after the fixture, so only messages caused by the calls below are counted.
    test::LogMark log;
    f.state->setAutoStartEnabled(true);
    // The repeated call changes nothing and must not log a second time, which is why the count
    // stays at one.
    f.state->setAutoStartEnabled(true);
    EXPECT_EQ(log.count("auto-start: ON"), 1);
    EXPECT_EQ(f.store.values().at("autoStartEnabled"), SettingsValue(true));
}

}  // namespace
}  // namespace ovistra
