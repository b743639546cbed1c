/*
 * Drives a RemoteScreenRow with simulated mouse clicks inside a shown window and checks both
 * directions: what the row displays when the app state changes, and what it writes back when it is
 * clicked. The fixture holds the app state, the row and its window, and is built afresh for each
 * test. A change is normally followed by fx.settle() before the widgets are read. Expected status
 * texts and colours come partly from the row's model functions and partly from literals, so wiring
 * and wording are both covered.
 */
#include "ui/panel/RemoteScreenRow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "session/RemoteHost.h"
#include "ui/kit/GoldCapsuleButton.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/LockedSegmented.h"
#include "ui/panel/RemoteRowModel.h"
#include "ui/panel/RemoteStatusLine.h"

namespace ovistra::panel {
namespace {

// Members are destroyed in reverse order, so the window goes before fx, whose context the row was
// built with. Keep fx declared first. The row is a plain pointer that this fixture does not
// delete.
struct RemoteRowWidgets : ::testing::Test {
    RemoteRowWidgets() {
        row = new RemoteScreenRow(*fx.context);
        // The tests read isVisible(), which Qt reports as false for a widget whose window is not
        // shown, so the row has to be on a shown window before the first check.
        window = test::showOnPanel(row, 376);
        fx.settle();
    }
    // Toggles the mode: a second call undoes the first. The click is aimed at the centre of the
    // drawn track, because QTest would otherwise click the centre of the whole widget.
    void clickSwitch() {
        QTest::mouseClick(row->modeSwitch(), Qt::LeftButton, Qt::NoModifier,
                          row->modeSwitch()->trackRect().center().toPoint());
        fx.settle();
    }
    test::CardFixture fx;
    RemoteScreenRow* row = nullptr;
    std::unique_ptr<QWidget> window;
};

TEST_F(RemoteRowWidgets, ModeOffShowsTheTagAndManageDevicesOnly) {
    EXPECT_TRUE(row->tag()->isVisible());
    EXPECT_EQ(row->tag()->text(), "Stream 3D to your smartphone");
    EXPECT_FALSE(row->statusLine()->isVisible());
    EXPECT_FALSE(row->phaseButton()->isVisible());
    EXPECT_FALSE(row->bitrateLine()->isVisible());

    // The manage button is usable while the mode is off. One click must set three things: the
    // request for the remote tab, the settings window, and its general page.
    QTest::mouseClick(row->manageButton(), Qt::LeftButton);
    EXPECT_TRUE(fx.state->requestedRemoteTab());
    EXPECT_TRUE(fx.state->showSettings());
    EXPECT_EQ(fx.state->settingsPage(), AppState::SettingsPage::general);
}

TEST_F(RemoteRowWidgets, ModeOnFollowsThePhase) {
    clickSwitch();
    ASSERT_TRUE(fx.state->remoteScreenMode());
    EXPECT_FALSE(row->tag()->isVisible());
    EXPECT_TRUE(row->bitrateLine()->isVisible());
    QSignalSpy shows(row, &RemoteScreenRow::showRemoteWindowRequested);
    const RemoteHost::Phase phases[] = {
        RemoteHost::Phase::waiting(), RemoteHost::Phase::confirm("Pixel 8"),
        RemoteHost::Phase::connected("Pixel 8 <b>Pro</b>"), RemoteHost::Phase::noGlasses("Pixel 8"),
        RemoteHost::Phase::dropped()};
    for (const RemoteHost::Phase& phase : phases) {
        fx.state->handleRemotePhase(phase);
        fx.settle();
        // The expectation is computed with the model functions, so this loop checks that the
        // widget shows their result for each phase, not that the wording is right.
        const RemoteRowStatus expected = remoteRowStatus(phase, AppLanguage::en);
        const auto button = remoteRowButtonTitle(phase, AppLanguage::en);
        const int kind = static_cast<int>(phase.kind);
        EXPECT_TRUE(row->statusLine()->isVisible()) << kind;
        EXPECT_EQ(row->statusLine()->text(), expected.text) << kind;
        EXPECT_EQ(row->statusLine()->color(), expected.color) << kind;
        EXPECT_EQ(row->phaseButton()->isVisible(), button.has_value()) << kind;
        if (button) {
            EXPECT_EQ(row->phaseButton()->text(), *button) << kind;
            // The spy keeps counting over the whole loop, so each phase compares with the count
            // taken just before its own click.
            const int before = static_cast<int>(shows.count());
            QTest::mouseClick(row->phaseButton(), Qt::LeftButton);
            EXPECT_EQ(shows.count(), before + 1) << kind;
        }
    }
    // The phone's name arrives as plain text, never as markup.
    fx.state->handleRemotePhase(RemoteHost::Phase::connected("Pixel 8 <b>Pro</b>"));
    fx.settle();
    // A QLabel left at its default format guesses whether a text is rich, and would draw the <b>
    // in this name as bold.
    EXPECT_EQ(row->statusLine()->findChild<QLabel*>()->textFormat(), Qt::PlainText);

    clickSwitch();
    EXPECT_FALSE(fx.state->remoteScreenMode());
    EXPECT_FALSE(row->statusLine()->isVisible());
}

TEST_F(RemoteRowWidgets, BitratePickerWritesTheRateAndRestartsOnlyOnAChange) {
    fx.state->setRemoteScreenMode(true);
    fx.state->setWantRunning(true);
    fx.settle();
    auto* picker = row->bitratePicker();
    EXPECT_EQ(picker->selected(), 0);  // automatic
    // Read after the setup has settled, so restarts caused by switching on the mode or the running
    // wish are not counted.
    int before = fx.restarts();
    QTest::mouseClick(picker->segmentButton(2), Qt::LeftButton);
    fx.settle();
    EXPECT_EQ(fx.state->remoteBitrate(), 20);
    EXPECT_EQ(picker->selected(), 2);
    EXPECT_EQ(fx.restarts() - before, 1);
    EXPECT_EQ(fx.store.intValue("remoteBitrate"), 20);
    before = fx.restarts();
    // Clicking the segment that is already selected must leave the restart count alone, or a
    // running session would be interrupted for nothing.
    QTest::mouseClick(picker->segmentButton(2), Qt::LeftButton);
    fx.settle();
    EXPECT_EQ(fx.restarts(), before);
}

TEST_F(RemoteRowWidgets, SingleGlassesModeDimsTheRowAndLocksTheSwitchOnly) {
    fx.state->setSingleGlassesMode(true);
    fx.settle();
    EXPECT_DOUBLE_EQ(drawnOpacity(row->group()), 0.4);
    EXPECT_FALSE(row->modeSwitch()->isEnabled());
    // A disabled Qt widget does not react to mouse clicks, so the mode has to stay off. The manage
    // button below is dimmed with the row but must still open the settings.
    clickSwitch();
    EXPECT_FALSE(fx.state->remoteScreenMode());
    QTest::mouseClick(row->manageButton(), Qt::LeftButton);
    EXPECT_TRUE(fx.state->showSettings());
    fx.state->setSingleGlassesMode(false);
    fx.settle();
    EXPECT_DOUBLE_EQ(drawnOpacity(row->group()), 1.0);
}

TEST_F(RemoteRowWidgets, ThaiTextsAndTheGuideTopic) {
    fx.state->setLanguage(AppLanguage::th);
    // The phase button and the status line belong to the switched-on mode, so the mode is set
    // before their Thai texts are read.
    fx.state->setRemoteScreenMode(true);
    fx.state->handleRemotePhase(RemoteHost::Phase::dropped());
    fx.settle();
    EXPECT_EQ(row->manageButton()->text(), QString::fromUtf8("จัดการอุปกรณ์"));
    EXPECT_EQ(row->phaseButton()->text(), QString::fromUtf8("ลองใหม่"));
    EXPECT_EQ(row->statusLine()->text(), QString::fromUtf8("การเชื่อมต่อหลุด"));
    fx.state->setAdvancedMode(true);
    test::hover(row);
    EXPECT_EQ(fx.view.guideTopic(), QString("remotescreen"));
}

}  // namespace
}  // namespace ovistra::panel
