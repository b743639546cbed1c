/*
 * Clicks real preset buttons and follows the effect through the app state, the stored choice and
 * the highlight. A click applies the preset's knobs and stores its name; the highlight then needs
 * both to agree, so moving a knob puts it out and moving it back lights it again. The tests also
 * cover a running session, which blocks the buttons, and leaving advanced mode, which can change
 * the preset without a click. Each change is followed by a settle before the highlight is read.
 */
#include "ui/panel/PresetGrid.h"

#include <gtest/gtest.h>

#include <QTest>

#include "ui/panel/CardTestSupport.h"

namespace ovistra::panel {
namespace {

struct PresetWidgets : ::testing::Test {
    PresetWidgets() {
        grid = new PresetGrid(*fx.context, fx.store);
        window = test::showOnPanel(grid, 392);
        fx.settle();
    }
    // Reads the highlight of all four buttons in enum order: general, still, motion, highSpeed.
    // Comparing the whole row also catches a second button that is lit by mistake.
    std::vector<bool> selected() const {
        std::vector<bool> out;
        for (ScenePreset p : allCases<ScenePreset>())
            out.push_back(grid->button(p)->state().selected);
        return out;
    }
    void choose(ScenePreset p) {
        QTest::mouseClick(grid->button(p), Qt::LeftButton);
        fx.settle();
    }
    // Outlives the window, which is declared later and so destroyed first; the grid was built on
    // this fixture's context and store.
    test::CardFixture fx;
    PresetGrid* grid = nullptr;
    std::unique_ptr<QWidget> window;
};

using Sel = std::vector<bool>;

TEST_F(PresetWidgets, NothingIsLitUntilAPresetIsChosenThenTheHighlightFollowsTheKnobs) {
    fx.state->applyPreset(ScenePreset::general);  // knobs equal General, but it was never chosen
    fx.settle();
    EXPECT_EQ(selected(), Sel(4, false));

    choose(ScenePreset::still);
    EXPECT_EQ(fx.store.stringValue("ui.scenePreset"), "still");
    EXPECT_EQ(fx.state->depthStrengthPercent(), 1.5);
    EXPECT_EQ(selected(), (Sel{false, true, false, false}));

    fx.state->setDepthStrengthPercent(1.6);  // the depth slider moved
    fx.settle();
    EXPECT_EQ(selected(), Sel(4, false));
    // Setting the old value again is enough to relight the button, with no new click: moving the
    // knob left the stored choice in place.
    fx.state->setDepthStrengthPercent(1.5);
    fx.settle();
    EXPECT_EQ(selected(), (Sel{false, true, false, false}));

    // Movie with its edge refinement set back to 0 equals Still Image, which was not chosen.
    choose(ScenePreset::motion);
    EXPECT_EQ(selected(), (Sel{false, false, true, false}));
    fx.state->setEdgeRefinement(0);
    fx.settle();
    EXPECT_EQ(selected(), Sel(4, false));
}

TEST_F(PresetWidgets, AppliesThroughAppStateWithItsSideEffects) {
    fx.state->setWantRunning(true);
    // Gives the preset a frame rate to change. The baseline is read after this line, so that a
    // restart caused here is not put down to the preset.
    fx.state->setMaxFPS(30);
    const int restarts = fx.restarts();
    choose(ScenePreset::highSpeed);
    EXPECT_TRUE(fx.state->movieSync());
    EXPECT_EQ(fx.state->engineParams().edgeRefinementIterations, 2);
    EXPECT_FLOAT_EQ(fx.state->engineParams().strength, 0.02f);
    // Only the frame rate changed among the session-shaping knobs.
    EXPECT_EQ(fx.restarts() - restarts, 1);
    EXPECT_EQ(selected(), (Sel{false, false, false, true}));
}

TEST_F(PresetWidgets, AnActiveSessionBlocksEveryButtonAndKeepsTheHighlight) {
    choose(ScenePreset::still);
    fx.state->setStatus(AppStatus::waitingOutput());
    fx.settle();
    for (ScenePreset p : allCases<ScenePreset>()) {
        EXPECT_TRUE(grid->button(p)->state().blocked);
        EXPECT_FALSE(grid->button(p)->isEnabled());
    }
    // Two ways in are tried. The disabled button ignores this click, but the direct call below
    // goes round the button, so the grid has to check the status itself.
    choose(ScenePreset::highSpeed);
    grid->choose(ScenePreset::highSpeed);  // a click already on its way when the status changed
    EXPECT_EQ(fx.store.stringValue("ui.scenePreset"), "still");
    // High speed would have turned this on, so false shows that the knobs were left alone and not
    // just the stored name.
    EXPECT_FALSE(fx.state->movieSync());
    EXPECT_EQ(selected(), (Sel{false, true, false, false}));
}

TEST_F(PresetWidgets, LeavingAdvancedModeOffAnyPresetLightsGeneral) {
    fx.state->setAdvancedMode(true);
    choose(ScenePreset::still);
    // Takes the knobs off the stored preset, so nothing is lit when advanced mode ends. That is
    // the condition for the fallback.
    fx.state->setDepthStrengthPercent(3.0);
    fx.settle();
    EXPECT_EQ(selected(), Sel(4, false));
    fx.state->setAdvancedMode(false);  // AppState falls back to General and stores it
    fx.settle();
    EXPECT_EQ(fx.store.stringValue("ui.scenePreset"), "general");
    EXPECT_EQ(selected(), (Sel{true, false, false, false}));
}

TEST_F(PresetWidgets, NamesFollowTheLanguageAndHoverFeedsTheGuide) {
    fx.state->setLanguage(AppLanguage::th);
    fx.settle();
    EXPECT_EQ(grid->button(ScenePreset::highSpeed)->text(), QString::fromUtf8("ภาพยนตร์คุณภาพสูง"));
    // Two rows of two equal buttons, the long Thai name notwithstanding.
    EXPECT_EQ(grid->button(ScenePreset::motion)->width(),
              grid->button(ScenePreset::highSpeed)->width());
    // Widths are compared within a row, the first row here and the second above; nothing is said
    // about one row against the other.
    EXPECT_EQ(grid->button(ScenePreset::general)->width(),
              grid->button(ScenePreset::still)->width());

    fx.state->setAdvancedMode(true);
    test::hover(grid->button(ScenePreset::still));
    EXPECT_EQ(fx.view.guideTopic(), QString("preset.still"));
    EXPECT_TRUE(grid->button(ScenePreset::still)->hovered());
}

}  // namespace
}  // namespace ovistra::panel
