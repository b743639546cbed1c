/*
 * Drives the real output controls on a scripted set of displays and checks what reaches the
 * application state, the renderer and the screen. A click or a status change goes through the
 * state, and settle must run before the widgets are read again. Restarts are compared as
 * differences from a count taken just before the action. The tests cover format, ratio and
 * resolution choices, the locks, the Full-SBS hint and its log lines, and how the resolution row
 * is laid out.
 */
#include "ui/panel/OutputFormatControls.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextLayout>

#include "engine/StereoRenderer.h"
#include "support/ScriptedDisplays.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/FullSBSHint.h"
#include "ui/panel/LockedSegmented.h"
#include "ui/panel/OutputControlsModel.h"
#include "ui/panel/ResolutionMenuButton.h"

namespace ovistra::panel {
namespace {

// Shared setup for the tests that start from the default displays: a session is wanted, and the
// controls are shown 376 wide and settled before the test body runs.
struct OutputWidgets : ::testing::Test {
    OutputWidgets() {
        fx.state->setWantRunning(true);
        // Has to exist before the controls are shown, because the hint already appears during
        // setup and its first log line must be counted.
        log = std::make_unique<test::LogMark>();
        controls = new OutputFormatControls(*fx.context);
        window = test::showOnPanel(controls, 376);
        fx.settle();
    }
    // Sends a real mouse click instead of calling the state, so a locked segment gets the chance
    // to refuse it. The lock tests depend on this.
    void pick(LockedSegmented* picker, int index) {
        QTest::mouseClick(picker->segmentButton(index), Qt::LeftButton);
        fx.settle();
    }
    int restarts() { return fx.restarts(); }

    // Members are destroyed in reverse order, so the window goes first and the context that the
    // controls were built on outlives it. Keep fx at the top.
    test::CardFixture fx;
    std::unique_ptr<test::LogMark> log;
    OutputFormatControls* controls = nullptr;
    std::unique_ptr<QWidget> window;
};

TEST_F(OutputWidgets, FormatRestartsALiveSessionRatioDoesNot) {
    // The count may not be zero after setup, so only the difference is meaningful.
    int before = restarts();
    pick(controls->formatPicker(), 2);  // Half-SBS
    EXPECT_EQ(fx.state->sbsFormat(), SBSFormat::half);
    EXPECT_EQ(fx.state->outputRatio(), OutputRatioMode::stretch);  // AppState's Half-SBS rule
    // The picker has to follow a ratio that the state changed on its own, not only its own clicks.
    EXPECT_EQ(controls->ratioPicker()->selected(), 1);
    EXPECT_EQ(restarts() - before, 1);

    // A fresh count, so the restart caused by the format is not charged to the ratio.
    before = restarts();
    pick(controls->ratioPicker(), 0);
    EXPECT_EQ(fx.state->outputRatio(), OutputRatioMode::fit);
    // Fit is 0 and stretch is 1 in the engine parameters.
    EXPECT_EQ(fx.state->engineParams().ratioMode, 0);
    EXPECT_EQ(restarts(), before);
}

// Uses its own CardFixture with the second argument set, because the test reads the parameters
// from the state's renderer.
TEST(OutputWidgetsOnARenderer, RatioReachesTheRendererAtOnce) {
    test::CardFixture fx({}, true);
    auto* controls = new OutputFormatControls(*fx.context);
    const auto window = test::showOnPanel(controls, 376);
    fx.settle();
    // Stretch is clicked before fit so that both values are seen to arrive; a lone check for 0
    // could pass on an untouched default.
    QTest::mouseClick(controls->ratioPicker()->segmentButton(1), Qt::LeftButton);
    fx.settle();
    ASSERT_EQ(fx.state->outputRatio(), OutputRatioMode::stretch);
    EXPECT_EQ(fx.state->renderer()->params().ratioMode, 1);
    QTest::mouseClick(controls->ratioPicker()->segmentButton(0), Qt::LeftButton);
    fx.settle();
    ASSERT_EQ(fx.state->outputRatio(), OutputRatioMode::fit);
    EXPECT_EQ(fx.state->renderer()->params().ratioMode, 0);
}

TEST_F(OutputWidgets, AnActiveSessionLocksTheFormatButNotTheRatio) {
    fx.state->setStatus(AppStatus::running());
    fx.settle();
    // The click on Full-SBS must be refused both in the state and in the picker, which stays on
    // segment 0.
    pick(controls->formatPicker(), 1);
    EXPECT_EQ(fx.state->sbsFormat(), SBSFormat::auto_);
    EXPECT_EQ(controls->formatPicker()->selected(), 0);
    pick(controls->ratioPicker(), 1);
    EXPECT_EQ(fx.state->outputRatio(), OutputRatioMode::stretch);
    EXPECT_EQ(fx.state->engineParams().ratioMode, 1);
}

TEST_F(OutputWidgets, ResolutionMenuPinsModesAndRestartsOnlyOnAChange) {
    ASSERT_TRUE(controls->resolutionMenu()->isVisible());
    const ResolutionMenu menu = controls->resolutionMenu()->menuModel();
    // Entry 2 is read and triggered below, so the test needs the automatic entry and at least two
    // modes.
    ASSERT_GE(menu.entries.size(), 3u);
    EXPECT_TRUE(menu.onAuto);
    EXPECT_EQ(menu.entries[0].title, QString::fromStdString(fx.state->autoModeLabel()));
    EXPECT_EQ(controls->resolutionMenu()->menuModel().faceTitle, menu.entries[0].title);
    // Only entry 0 stands for automatic and has no mode id, so reading this one through the
    // optional is valid.
    const std::int64_t id = *menu.entries[2].modeId;

    // Through the menu itself: its second mode.
    QMenu* built = controls->resolutionMenu()->buildMenu();
    // Actions and entries must match one to one, since the test uses the same index for both; a
    // separator would shift them.
    ASSERT_EQ(built->actions().size(), static_cast<int>(menu.entries.size()));
    EXPECT_TRUE(built->actions()[0]->isChecked());
    int before = restarts();
    built->actions()[2]->trigger();
    fx.settle();
    EXPECT_EQ(fx.state->outputModePrefs().at(test::kGlassesKey), id);
    EXPECT_EQ(controls->resolutionMenu()->menuModel().faceTitle, menu.entries[2].title);
    EXPECT_EQ(restarts() - before, 1);
    // The test owns the menu that buildMenu returned and deletes it once the action has been
    // handled.
    delete built;

    // The ticked entry again: nothing to change, so no restart of the running picture.
    before = restarts();
    controls->chooseResolution(id);
    fx.settle();
    EXPECT_EQ(restarts(), before);

    before = restarts();
    // Going back to automatic has to erase the pin for this output, not store a special value,
    // hence the count of 0 below.
    controls->chooseResolution(std::nullopt);
    fx.settle();
    EXPECT_EQ(fx.state->outputModePrefs().count(test::kGlassesKey), 0u);
    EXPECT_EQ(restarts() - before, 1);
}

TEST_F(OutputWidgets, NoOutputNoResolutionRow) {
    fx.state->setOutputKey(std::nullopt);
    fx.settle();
    EXPECT_FALSE(controls->resolutionMenu()->isVisible());
    EXPECT_FALSE(controls->resolutionLabel()->isVisible());
    const int before = restarts();
    // Without an output key there is nothing to pin the mode under, so the call must leave both
    // the preferences and the restart count alone.
    controls->chooseResolution(7);
    EXPECT_EQ(restarts(), before);
    EXPECT_TRUE(fx.state->outputModePrefs().empty());
}

TEST_F(OutputWidgets, FullSBSHintShowsForIdleGlassesWithoutAWideModeAndLogsEachAppearance) {
    EXPECT_TRUE(controls->hint()->isVisible());
    // The log line belongs to the change from hidden to shown. Setup gives 1; starting hides the
    // hint and idle brings it back, which gives 2.
    EXPECT_EQ(log->count("panel: Full-SBS available hint shown"), 1);
    fx.state->setStatus(AppStatus::starting());
    fx.settle();
    EXPECT_FALSE(controls->hint()->isVisible());
    fx.state->setStatus(AppStatus::idle());
    fx.settle();
    EXPECT_TRUE(controls->hint()->isVisible());
    EXPECT_EQ(log->count("panel: Full-SBS available hint shown"), 2);
}

TEST_F(OutputWidgets, RemoteScreenModeLocksFormatAndResolutionHidesTheHint) {
    fx.state->setRemoteScreenMode(true);
    fx.settle();
    EXPECT_FALSE(controls->formatPicker()->segment(0).enabled);
    EXPECT_FALSE(controls->resolutionMenu()->isEnabled());
    EXPECT_DOUBLE_EQ(drawnOpacity(controls->resolutionMenu()), 0.4);
    EXPECT_FALSE(controls->hint()->isVisible());
    // The ratio stays usable in remote mode, unlike the format and the resolution.
    pick(controls->ratioPicker(), 1);
    EXPECT_EQ(fx.state->outputRatio(), OutputRatioMode::stretch);
}

TEST(OutputHint, AMarkedDisplayNeverShowsIt) {
    test::CardFixture fx([](fakes::FakeDisplayServices& s) {
        ovistra::test::addLaptop(s);
        s.add("DELL U2720Q", 1920, 1080, 60);
    });
    // The key ends with the name given to the display above and must match it exactly. Marking
    // happens before the controls are built, so their first state already includes it.
    fx.state->toggleGlassesOverride("0-0-0-DELL U2720Q");
    auto* controls = new OutputFormatControls(*fx.context);
    auto window = test::showOnPanel(controls, 376);
    fx.settle();
    EXPECT_FALSE(controls->hint()->isVisible());
}

// The format names never break at their hyphen, at any width the hint may get, in either
// language.
TEST(OutputHint, FormatNamesNeverBreakAtTheirHyphen) {
    // Loaded before the label exists, because the font decides where each line wraps.
    ui::loadBundledFonts();
    for (AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
        FullSBSHint hint;
        hint.setText(fullSBSHintText(lang));
        // Read back from the widget, so the test sees the text as the hint really shows it,
        // including any change made in setText.
        const QString text = hint.text();
        const QFont font = hint.findChild<QLabel*>()->font();
        for (int width = 120; width <= 440; ++width) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            // createLine returns an invalid line once the text is used up, which ends the loop.
            // The width has to be set before the line's start and length are read.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                // A space at the break belongs to the line, so it is trimmed to expose the last
                // visible character. A line that ends in "Full-" fails.
                const QString shown = text.mid(line.textStart(), line.textLength()).trimmed();
                EXPECT_FALSE(shown.endsWith(QLatin1Char('-')))
                    << width << " px: " << shown.toStdString();
            }
            layout.endLayout();
        }
    }
}

// Glasses with their wide mode: the automatic entry names it, a title longer than the room
// beside the Thai label.
void laptopAndWideGlasses(fakes::FakeDisplayServices& s) {
    // The glasses must be the last display in the list, because the next line replaces the modes
    // of the last one.
    test::laptopAndGlasses(s);
    // 3840 is twice 1920, room for two full-width pictures side by side.
    s.displays.back().modes = std::vector{fakes::FakeDisplayServices::mode(1920, 1080, 60),
                                          fakes::FakeDisplayServices::mode(3840, 1080, 60)};
}

// The whole title stays readable: beside the label while it fits there, else on a row of its
// own under the label.
TEST(OutputResolution, ALongTitleGetsARowOfItsOwnWhereItDoesNotFitBesideTheLabel) {
    test::CardFixture fx(laptopAndWideGlasses);
    auto* controls = new OutputFormatControls(*fx.context);
    // The 400-point left column less its card's padding.
    auto window = test::showOnPanel(controls, 376);
    fx.settle();
    // Confirms that the long title is really in use; with a short one the layout checks below
    // would prove nothing.
    ASSERT_TRUE(
        controls->resolutionMenu()->menuModel().faceTitle.contains(QStringLiteral("Full-SBS")));
    struct Case {
        AppLanguage lang;
        bool stacked;
    };
    // English comes back after Thai to show that the row also returns to one line and does not
    // stay stacked.
    for (const Case c : {Case{AppLanguage::en, false}, Case{AppLanguage::th, true},
                         Case{AppLanguage::en, false}}) {
        fx.state->setLanguage(c.lang);
        fx.settle();
        // Lets pending layout events run, so the geometry below belongs to the new language.
        QCoreApplication::processEvents();
        ResolutionMenuButton* menu = controls->resolutionMenu();
        EXPECT_EQ(controls->resolutionStacked(), c.stacked);
        // At least the preferred width, so the title is not squeezed in either arrangement.
        EXPECT_GE(menu->width(), menu->sizeHint().width());
        const QRect label = controls->resolutionLabel()->geometry();
        EXPECT_EQ(menu->geometry().top() > label.bottom(), c.stacked);
    }
}

}  // namespace
}  // namespace ovistra::panel
