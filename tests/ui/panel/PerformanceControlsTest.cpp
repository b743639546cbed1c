/*
 * Clicks the performance pickers and the motion switch as a user would, then checks the app state,
 * the number of session restarts and which segments stay usable. The fixture shows the controls in
 * a window over the state of a card fixture, and a pick is a click followed by a settle, so the
 * expectations read the state once the change has gone through. Both directions are covered: from
 * a click to the state and the engine parameters, and from a value set on the state back to the
 * selected segment.
 */
#include "ui/panel/PerformanceControls.h"

#include <gtest/gtest.h>

#include <QTest>

#include "ui/kit/ThemedSwitch.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/LockedSegmented.h"

namespace ovistra::panel {
namespace {

struct PerformanceWidgets : ::testing::Test {
    PerformanceWidgets() {
        fx.state->setWantRunning(true);  // a wanted session: a restart starts it again
        controls = new PerformanceControls(*fx.context);
        window = test::showOnPanel(controls, 392);
        fx.settle();
    }
    // Clicks the segment's own button instead of setting an index, so a disabled segment ignores
    // the pick. The lock test below relies on that.
    void pick(LockedSegmented* picker, int index) {
        QTest::mouseClick(picker->segmentButton(index), Qt::LeftButton);
        fx.settle();
    }
    // Declared before the window, so the window is destroyed first, while the context the controls
    // were built with still exists.
    test::CardFixture fx;
    PerformanceControls* controls = nullptr;
    std::unique_ptr<QWidget> window;
};

TEST_F(PerformanceWidgets, EachSegmentSetsItsSettingAndRestartsOnlyWhereItShould) {
    struct Case {
        const char* name;
        std::function<LockedSegmented*()> picker;
        int index;
        std::function<bool()> holds;
        int restarts;    // restarts of the wanted session
        int modelLoads;  // depth-model loads run
    };
    auto* c = controls;
    auto& s = *fx.state;
    // The rows run in order on one fixture, so each starts from what the row before left. That
    // makes the "again" rows true repeats: Efficient is already chosen, so a second click on
    // segment 2 must give 0 restarts and 0 model loads.
    const Case cases[] = {
        {"quality Maximum", [c] { return c->qualityPicker(); }, 0,
         [&s] { return s.depthQuality() == DepthQuality::high; }, 0, 1},
        {"quality Efficient", [c] { return c->qualityPicker(); }, 2,
         [&s] { return s.depthQuality() == DepthQuality::fast; }, 0, 1},
        {"quality Efficient again", [c] { return c->qualityPicker(); }, 2,
         [&s] { return s.depthQuality() == DepthQuality::fast; }, 0, 0},
        {"fps 30", [c] { return c->fpsPicker(); }, 0, [&s] { return s.maxFPS() == 30; }, 1, 0},
        {"fps Unlimited", [c] { return c->fpsPicker(); }, 2, [&s] { return s.maxFPS() == 0; }, 1,
         0},
        {"fps Unlimited again", [c] { return c->fpsPicker(); }, 2, [&s] { return s.maxFPS() == 0; },
         0, 0},
        {"capture 720p", [c] { return c->capturePicker(); }, 4,
         [&s] { return s.captureResPref() == CaptureResPref::r720; }, 1, 0},
        {"capture Native", [c] { return c->capturePicker(); }, 1,
         [&s] { return s.captureResPref() == CaptureResPref::native; }, 1, 0},
    };
    // Without a GPU a model load ends at once by saying so in the model status.
    const QString beforeThePick = QStringLiteral("(before the pick)");
    for (const auto& cs : cases) {
        const int restarts = fx.restarts();
        // Written anew before each pick, since an earlier load may have replaced it. A status that
        // still equals the marker counts as 0 loads and any other text as 1, so this tells whether
        // a load ran, not how many.
        fx.state->setModelStatus(beforeThePick);
        pick(cs.picker(), cs.index);
        EXPECT_TRUE(cs.holds()) << cs.name;
        EXPECT_EQ(cs.picker()->selected(), cs.index) << cs.name;
        EXPECT_EQ(fx.restarts() - restarts, cs.restarts) << cs.name;
        EXPECT_EQ(fx.state->modelStatus() == beforeThePick ? 0 : 1, cs.modelLoads) << cs.name;
    }
}

TEST_F(PerformanceWidgets, MotionEnhancementReachesTheEngineWithoutARestart) {
    const int restarts = fx.restarts();
    // Aims at the centre of the track, because a click without a position lands in the middle of
    // the whole widget, which need not be on the track.
    QTest::mouseClick(controls->motionSwitch(), Qt::LeftButton, Qt::NoModifier,
                      controls->motionSwitch()->trackRect().center().toPoint());
    fx.settle();
    EXPECT_TRUE(fx.state->movieSync());
    EXPECT_TRUE(fx.state->engineParams().syncEveryFrame);
    EXPECT_TRUE(fx.state->engineParams().movieSync);
    EXPECT_EQ(fx.restarts(), restarts);
}

TEST_F(PerformanceWidgets, AnActiveSessionLocksEverythingButKeepsTheChoiceVisible) {
    fx.state->setStatus(AppStatus::running());
    fx.settle();
    for (auto* picker :
         {controls->qualityPicker(), controls->fpsPicker(), controls->capturePicker()}) {
        for (int i = 0; i < picker->count(); ++i) {
            EXPECT_FALSE(picker->segment(i).enabled);
            EXPECT_FALSE(picker->segmentButton(i)->isEnabled());
        }
        ASSERT_TRUE(picker->selected().has_value());
        // One step on, modulo the count, is a different segment that stays in range: of three
        // segments, 2 leads to 0. Clicking the selected segment would prove nothing, as its value
        // is already set.
        pick(picker, (*picker->selected() + 1) % picker->count());
    }
    EXPECT_EQ(fx.state->depthQuality(), DepthQuality::balanced);
    // 60 sits at segment 1, so a click that got through would have chosen segment 2 and left 0
    // here.
    EXPECT_EQ(fx.state->maxFPS(), 60);
    EXPECT_EQ(fx.state->captureResPref(), CaptureResPref::auto_);
    EXPECT_FALSE(controls->motionSwitch()->isEnabled());
    EXPECT_DOUBLE_EQ(drawnOpacity(controls->motionSwitch()), 0.4);

    // An error is not an active status, so the lock must open again without anything else being
    // reset.
    fx.state->setStatus(AppStatus::error("Capture failed to start"));
    fx.settle();
    EXPECT_TRUE(controls->fpsPicker()->segment(0).enabled);
    EXPECT_TRUE(controls->motionSwitch()->isEnabled());
    EXPECT_DOUBLE_EQ(drawnOpacity(controls->motionSwitch()), 1.0);
}

TEST_F(PerformanceWidgets, PickersFollowValuesSetElsewhere) {
    // What Remote Screen mode sets: 30 fps and 1080p capture.
    fx.state->setMaxFPS(30);
    fx.state->setCaptureResPref(CaptureResPref::r1080);
    fx.settle();
    EXPECT_EQ(controls->fpsPicker()->selected(), 0);
    EXPECT_EQ(controls->capturePicker()->selected(), 3);
    // 45 lies between two entries; the picker has to show no choice instead of the nearest one.
    fx.state->setMaxFPS(45);
    fx.settle();
    EXPECT_EQ(controls->fpsPicker()->selected(), std::nullopt);
    fx.state->setLanguage(AppLanguage::th);
    fx.settle();
    EXPECT_EQ(controls->fpsPicker()->segment(2).label, QString::fromUtf8("ไม่จำกัด"));
    EXPECT_EQ(controls->fpsPicker()->segment(0).label, "30");
}

TEST_F(PerformanceWidgets, OnlyAnEnabledUnchosenSegmentLightsUnderThePointer) {
    auto* fps = controls->fpsPicker();
    test::hover(fps->segmentButton(0));
    EXPECT_TRUE(fps->segmentHovered(0));
    // Leaves the segment first, so that the hover under the starting status is a new entry and not
    // the earlier one carried over.
    test::unhover(fps->segmentButton(0));
    fx.state->setStatus(AppStatus::starting());
    fx.settle();
    test::hover(fps->segmentButton(0));
    EXPECT_FALSE(fps->segmentHovered(0));
}

}  // namespace
}  // namespace ovistra::panel
