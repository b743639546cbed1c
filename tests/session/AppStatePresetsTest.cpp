/*
 * Checks how the user's picture settings behave as a group: scene presets, their translation into
 * engine parameters, the capture size limit and the ratio that follows the Half-SBS format. Each
 * test changes settings through the state's setters, then reads back the state, the recorded store
 * writes, the restart count or the log. Presets tie most of it together, since applying one writes
 * many settings, matching compares only some of them, and leaving advanced mode uses the match to
 * decide whether to fall back to general.
 */
#include <gtest/gtest.h>

#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using test::AppStateFixture;

TEST(Presets, EachPresetSetsItsKnobsAndMatchesOnlyItself) {
    struct Case {
        ScenePreset preset;
        bool movieSync;
        double depth;
        double edge;
        const char* english;
    };
    // Still and motion share the depth 1.5 and differ only in the edge value, 0 against 1, so a
    // match has to look at both.
    const Case cases[] = {
        {ScenePreset::general, false, 1.0, 0, "General"},
        {ScenePreset::still, false, 1.5, 0, "Still Image"},
        {ScenePreset::motion, false, 1.5, 1, "Movie"},
        {ScenePreset::highSpeed, true, 2.0, 2, "High-Quality Movie"},
    };
    for (const auto& c : cases) {
        AppStateFixture f;
        f.state->setAdvancedMode(true);
        // The knobs are first moved away from what a preset gives, for example 30 fps against 60.
        // Otherwise a preset that forgot one could pass on a value that was right already.
        f.state->setForegroundEmphasis(2);
        f.state->setConvergence(0.3);
        f.state->setSmoothing(0.5);
        f.state->setMaxFPS(30);
        f.state->setCaptureResPref(CaptureResPref::r720);
        f.state->setDepthQuality(DepthQuality::high);
        f.state->applyPreset(c.preset);
        const AppState& s = *f.state;
        EXPECT_EQ(s.movieSync(), c.movieSync);
        EXPECT_DOUBLE_EQ(s.depthStrengthPercent(), c.depth);
        EXPECT_DOUBLE_EQ(s.edgeRefinement(), c.edge);
        EXPECT_DOUBLE_EQ(s.foregroundEmphasis(), 0);
        EXPECT_DOUBLE_EQ(s.convergence(), 1.0);
        EXPECT_FALSE(s.autoConvergence());
        EXPECT_DOUBLE_EQ(s.smoothing(), 0);
        EXPECT_FALSE(s.autoSmoothing());
        EXPECT_EQ(s.captureResPref(), CaptureResPref::auto_);
        EXPECT_EQ(s.maxFPS(), 60);
        EXPECT_EQ(s.depthQuality(), DepthQuality::balanced);
        // Checks each pair, so exactly one preset matches after each apply; two presets with the
        // same matched knobs would fail here.
        for (const auto& other : cases) {
            EXPECT_EQ(s.matchesPreset(other.preset), other.preset == c.preset)
                << c.english << " vs " << other.english;
        }
        EXPECT_EQ(s.presetName(c.preset), QString(c.english));
    }
}

TEST(Presets, MatchIgnoresConvergenceSmoothingAndAutomatics) {
    AppStateFixture f;
    f.state->setAdvancedMode(true);
    f.state->setDepthStrengthPercent(1.5);
    f.state->setConvergence(0.2);
    f.state->setSmoothing(0.6);
    // Foreground emphasis is left out of the match as well: -2 differs from the 0 that a preset
    // applies, and still matches all the same. The frame rate does count, as the change to 30
    // shows.
    f.state->setForegroundEmphasis(-2);
    f.state->setAutoConvergence(true);
    EXPECT_TRUE(f.state->matchesPreset(ScenePreset::still));
    f.state->setMaxFPS(30);
    EXPECT_FALSE(f.state->matchesPreset(ScenePreset::still));
}

TEST(Presets, ThaiNames) {
    AppStateFixture f;
    f.state->setLanguage(AppLanguage::th);
    for (ScenePreset p : allCases<ScenePreset>()) {
        EXPECT_FALSE(f.state->presetName(p).isEmpty());
        // A name equal to the raw value would mean an untranslated identifier reached the user.
        // fromUtf8 on a bare pointer reads up to a null byte, so the raw value must be
        // null-terminated.
        EXPECT_NE(f.state->presetName(p), QString::fromUtf8(rawValue(p).data()));
    }
    EXPECT_NE(f.state->presetName(ScenePreset::general), f.state->presetName(ScenePreset::still));
}

TEST(Presets, LeavingAdvancedModeSnapsToGeneralOnlyWhenNothingMatches) {
    AppStateFixture f;
    f.state->setAdvancedMode(true);
    // A depth of 3.0 belongs to no preset, whose depths are 1.0, 1.5 and 2.0, so leaving advanced
    // mode has to replace it.
    f.state->setDepthStrengthPercent(3.0);
    f.state->setAdvancedMode(false);
    EXPECT_TRUE(f.state->matchesPreset(ScenePreset::general));
    EXPECT_EQ(f.store.values().at("ui.scenePreset"),
              platform::SettingsValue(std::string("general")));

    AppStateFixture g;
    g.state->setAdvancedMode(true);
    g.state->applyPreset(ScenePreset::motion);
    // Forgets the writes made by applyPreset, so the key list below holds only what leaving
    // advanced mode wrote. A lone "advancedMode" shows that the matching preset was not applied
    // again.
    g.store.clearWrites();
    g.state->setAdvancedMode(false);
    EXPECT_TRUE(g.state->matchesPreset(ScenePreset::motion));
    EXPECT_EQ(g.store.setKeys(), std::vector<std::string>{"advancedMode"});
}

TEST(Presets, ApplyRestartsOnlyForChangedPipelineKnobs) {
    struct Case {
        std::int64_t fps;
        CaptureResPref res;
        int restarts;
    };
    // Still brings 60 fps and automatic resolution. From 30 and r720 both change and each costs a
    // restart, giving 2; from 60 and auto neither changes, and setting the preset's other knobs
    // costs none.
    const Case cases[] = {
        {30, CaptureResPref::auto_, 1},
        {30, CaptureResPref::r720, 2},
        {60, CaptureResPref::auto_, 0},
    };
    for (const auto& c : cases) {
        AppStateFixture f;
        f.state->setAdvancedMode(true);
        f.state->setMaxFPS(c.fps);
        f.state->setCaptureResPref(c.res);
        f.state->setWantRunning(true);
        // Taken after the setup, so restarts caused by the setters or by setWantRunning are not
        // counted against the preset.
        const int before = f.restarts();
        f.state->applyPreset(ScenePreset::still);
        EXPECT_EQ(f.restarts() - before, c.restarts) << c.fps;
    }
}

// The conversions checked here: depth in percent is divided by 100, so 2.0 becomes 0.02; smoothing
// becomes the weight of the new frame, 1 - 0.3 = 0.7; edge refinement is rounded to a whole count
// with halves going up, so 2.5 gives 3, where rounding halves to even would give 2, and 1.49 gives
// 1.
TEST(EngineParams, KnobsMapIntoTheEnginesUnits) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> set;
        std::function<void(const EngineParams&)> check;
    };
    const Case cases[] = {
        {"strength", [](AppState& s) { s.setDepthStrengthPercent(2.0); },
         [](const EngineParams& p) {
             EXPECT_FLOAT_EQ(p.strength, 0.02f);
             EXPECT_FLOAT_EQ(p.cropStrength, 0.02f);
         }},
        {"smoothing", [](AppState& s) { s.setSmoothing(0.3); },
         [](const EngineParams& p) { EXPECT_FLOAT_EQ(p.newFrameWeight, 0.7f); }},
        {"edgeHalfRoundsUp", [](AppState& s) { s.setEdgeRefinement(2.5); },
         [](const EngineParams& p) { EXPECT_EQ(p.edgeRefinementIterations, 3); }},
        {"edgeBelowHalf", [](AppState& s) { s.setEdgeRefinement(1.49); },
         [](const EngineParams& p) { EXPECT_EQ(p.edgeRefinementIterations, 1); }},
        {"stretch", [](AppState& s) { s.setOutputRatio(OutputRatioMode::stretch); },
         [](const EngineParams& p) { EXPECT_EQ(p.ratioMode, 1); }},
        {"movieSync", [](AppState& s) { s.setMovieSync(true); },
         [](const EngineParams& p) {
             // One setting drives two engine fields, and both must follow it.
             EXPECT_TRUE(p.movieSync);
             EXPECT_TRUE(p.syncEveryFrame);
         }},
        {"flags",
         [](AppState& s) {
             s.setInvertDepth(true);
             s.setSwapEyes(true);
             s.setAutoSmoothing(false);
             s.setAutoConvergence(false);
             s.setForegroundEmphasis(-2);
             s.setConvergence(0.25);
         },
         [](const EngineParams& p) {
             EXPECT_TRUE(p.invertDepth);
             EXPECT_TRUE(p.swapEyes);
             EXPECT_FALSE(p.autoSmoothing);
             EXPECT_FALSE(p.autoConvergence);
             EXPECT_FLOAT_EQ(p.foregroundEmphasis, -2.0f);
             EXPECT_FLOAT_EQ(p.convergence, 0.25f);
             // This row leaves the ratio alone, so it also covers the default: fit maps to 0,
             // where stretch maps to 1.
             EXPECT_EQ(p.ratioMode, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateFixture f;
        c.set(*f.state);
        c.check(f.state->engineParams());
    }
}

TEST(CaptureFit, LimitByPreferenceAndEye) {
    using Eye = AppState::EyeSize;
    using Limit = AppState::CaptureLimit;
    struct Case {
        CaptureResPref pref;
        std::optional<Eye> eye;
        Limit expected;
    };
    // Automatic limits both sides to the eye, but only when both are known and not zero; a missing
    // eye or a zero side gives no limit. The fixed sizes limit the height alone and disregard the
    // eye, and native sets no limit at all.
    const Case cases[] = {
        {CaptureResPref::auto_, Eye{1920, 1080}, {1920, 1080}},
        {CaptureResPref::auto_, std::nullopt, {}},
        {CaptureResPref::auto_, Eye{0, 1080}, {}},
        {CaptureResPref::auto_, Eye{1920, 0}, {}},
        {CaptureResPref::native, Eye{1920, 1080}, {}},
        {CaptureResPref::r1440, Eye{1920, 1080}, {std::nullopt, 1440}},
        {CaptureResPref::r1080, std::nullopt, {std::nullopt, 1080}},
        {CaptureResPref::r720, Eye{1920, 1080}, {std::nullopt, 720}},
        {CaptureResPref::r480, std::nullopt, {std::nullopt, 480}},
    };
    AppStateFixture f;
    f.state->setAdvancedMode(true);
    for (const auto& c : cases) {
        f.state->setCaptureResPref(c.pref);
        EXPECT_EQ(f.state->captureFit(c.eye), c.expected) << rawValue(c.pref);
    }
}

TEST(RatioRule, HalfSBSSwitchesFitToStretchAndBack) {
    AppStateFixture f;
    test::LogMark log;
    f.state->setSbsFormat(SBSFormat::half);
    EXPECT_EQ(f.state->outputRatio(), OutputRatioMode::stretch);
    // The ratio replaced by the switch is remembered in the state and in the store, and leaving
    // Half-SBS uses it up.
    EXPECT_EQ(f.state->ratioBeforeHalf(), OutputRatioMode::fit);
    EXPECT_TRUE(log.contains("format: Half-SBS picked → ratio auto-switched Fit → Stretch"));
    EXPECT_EQ(f.store.values().at("ratioBeforeHalf"), platform::SettingsValue(std::string("fit")));
    f.state->setSbsFormat(SBSFormat::full);
    EXPECT_EQ(f.state->outputRatio(), OutputRatioMode::fit);
    EXPECT_FALSE(f.state->ratioBeforeHalf());
    EXPECT_TRUE(log.contains("format: left Half-SBS → ratio restored to fit"));
}

TEST(RatioRule, StretchAlreadyAndHandPickedRatioAreLeftAlone) {
    {
        AppStateFixture f;
        f.state->setOutputRatio(OutputRatioMode::stretch);
        test::LogMark log;
        f.state->setSbsFormat(SBSFormat::half);
        // Nothing was switched, so nothing is remembered; a remembered value here would later undo
        // a stretch the user chose.
        EXPECT_FALSE(f.state->ratioBeforeHalf());
        EXPECT_TRUE(log.lines().empty());
    }
    {
        AppStateFixture f;
        f.state->setSbsFormat(SBSFormat::half);
        f.state->setOutputRatio(OutputRatioMode::fit);  // by hand
        test::LogMark log;
        f.state->setSbsFormat(SBSFormat::auto_);
        EXPECT_EQ(f.state->outputRatio(), OutputRatioMode::fit);
        // The ratio is fit whether it was restored or left alone, so the empty log is what shows
        // that picking a ratio by hand dropped the remembered one.
        EXPECT_TRUE(log.lines().empty());
    }
}

}  // namespace
}  // namespace ovistra
