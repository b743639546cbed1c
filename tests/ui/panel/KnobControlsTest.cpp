/*
 * Drives the real knob widgets in a shown window with synthetic mouse events and checks that the
 * result reaches AppState, the engine parameters and the renderer. The fixture builds the controls
 * on a shared context, and its helpers drag and double-click sliders. Changes are followed by a
 * settle before the widgets are read, so the interface has caught up with the state. Several tests
 * also compare the restart count, since a knob must take effect without restarting the engine.
 */
#include "ui/panel/KnobControls.h"

#include <gtest/gtest.h>

#include <QTest>

#include "engine/LiveStats.h"
#include "engine/StereoRenderer.h"
#include "ui/kit/CheckOption.h"
#include "ui/kit/SliderMath.h"
#include "ui/kit/ThemedSlider.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/KnobBox.h"
#include "ui/panel/KnobChips.h"
#include "ui/panel/KnobSliderRow.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

using test::CardFixture;

struct KnobWidgets : ::testing::Test {
    KnobWidgets() {
        // Both automatic modes off, so every slider takes the pointer.
        fx.state->setAutoConvergence(false);
        fx.state->setAutoSmoothing(false);
        // Set before the controls exist, so they are built against a state that already wants to
        // run.
        fx.state->setWantRunning(true);
        controls = new KnobControls(*fx.context);
        window = test::showOnPanel(controls, 376);
        for (Knob k : allKnobs()) controls->row(k)->slider()->setClock(&fx.clock);
        fx.settle();
    }
    // A press, a drag to `fraction` of the track and a release, through the window.
    void drag(ui::ThemedSlider* s, double fraction) {
        // Starts 2 px inside the track and passes through a midpoint, so the slider sees real
        // movement before the end. With a track from x = 10 and 300 wide, a fraction of 0.7
        // presses at 12, moves to 116 and then 220, and releases there.
        const QRectF a = s->trackArea();
        const QPoint from(static_cast<int>(a.left() + 2), static_cast<int>(a.center().y()));
        const QPoint to(static_cast<int>(a.left() + a.width() * fraction), from.y());
        test::routedPress(s, from);
        test::routedMove(s, QPoint((from.x() + to.x()) / 2, from.y()));
        test::routedMove(s, to);
        test::routedRelease(s, to);
        fx.settle();
    }
    void doubleClick(ui::ThemedSlider* s) {
        const QPoint at(static_cast<int>(s->trackArea().center().x()), s->height() / 2);
        // Two quick clicks as the window delivers them (the second press arrives as a double
        // click event).
        for (int i = 0; i < 2; ++i) {
            test::routedPress(s, at);
            test::routedRelease(s, at);
        }
        fx.settle();
    }
    // Reads the value from AppState, not from the slider, so the tests see what was stored and not
    // just what is drawn. A new Knob needs a case here, or it reads as 0.
    double knobValue(Knob k) const {
        switch (k) {
            case Knob::depth:
                return fx.state->depthStrengthPercent();
            case Knob::foreground:
                return fx.state->foregroundEmphasis();
            case Knob::convergence:
                return fx.state->convergence();
            case Knob::edge:
                return fx.state->edgeRefinement();
            case Knob::antiFlicker:
                return fx.state->smoothing();
        }
        return 0;
    }

    // Declared before the window because members are destroyed in reverse order: the widgets go
    // first, while the context they were built on still exists.
    CardFixture fx{{}, true};
    KnobControls* controls = nullptr;
    std::unique_ptr<QWidget> window;
};

// The loop reuses one fixture, so earlier knobs keep their dragged values while later ones are
// tested. The starting value and restart count are therefore read afresh for each case.
TEST_F(KnobWidgets, DraggingEachSliderWritesAppStateAndTheEngineWithoutARestart) {
    struct Case {
        Knob knob;
        double fraction;
        std::function<double(const EngineParams&)> engine;
        // Repeats the engine's conversion, including the narrowing to float; without it a value
        // such as 0.7 would differ from its widened float and fail the exact comparison.
        // Anti-flicker is inverted: a smoothing of 0.25 gives a new-frame weight of 0.75.
        std::function<double(double)> expectedEngine;
    };
    const Case cases[] = {
        {Knob::depth, 0.7, [](const EngineParams& p) { return p.strength; },
         [](double v) { return static_cast<float>(v / 100.0); }},
        {Knob::foreground, 0.2, [](const EngineParams& p) { return p.foregroundEmphasis; },
         [](double v) { return static_cast<float>(v); }},
        {Knob::convergence, 0.4, [](const EngineParams& p) { return p.convergence; },
         [](double v) { return static_cast<float>(v); }},
        {Knob::edge, 0.8, [](const EngineParams& p) { return p.edgeRefinementIterations; },
         [](double v) { return static_cast<double>(std::lround(v)); }},
        {Knob::antiFlicker, 0.5, [](const EngineParams& p) { return p.newFrameWeight; },
         [](double v) { return 1.0f - static_cast<float>(v); }},
    };
    for (const auto& c : cases) {
        const KnobSpec spec = knobSpec(c.knob, AppLanguage::en);
        const double before = knobValue(c.knob);
        const int restarts = fx.restarts();
        auto* slider = controls->row(c.knob)->slider();
        drag(slider, c.fraction);
        const double v = knobValue(c.knob);
        // Guards against a fraction that lands on the starting value, which would let the
        // remaining checks pass without any change.
        EXPECT_NE(v, before) << spec.title.toStdString();
        EXPECT_GE(v, spec.lower);
        EXPECT_LE(v, spec.upper);
        // A stepped knob must land on its grid, counted from the lower bound. The tolerance
        // absorbs division error: 0.7 / 0.1 gives 6.999999999999999 and not 7.
        if (spec.step) {
            const double steps = (v - spec.lower) / *spec.step;
            EXPECT_NEAR(steps, std::round(steps), 1e-9) << spec.title.toStdString();
        }
        EXPECT_DOUBLE_EQ(slider->value(), v);
        EXPECT_DOUBLE_EQ(c.engine(fx.state->engineParams()), c.expectedEngine(v))
            << spec.title.toStdString();
        // The renderer got the new figures at once (the other knobs go to the depth model).
        const StereoRenderer::Params pushed = fx.state->renderer()->params();
        EXPECT_FLOAT_EQ(pushed.strength, fx.state->engineParams().strength)
            << spec.title.toStdString();
        EXPECT_FLOAT_EQ(pushed.convergence, fx.state->engineParams().convergence)
            << spec.title.toStdString();
        EXPECT_EQ(fx.restarts(), restarts) << spec.title.toStdString();
        EXPECT_EQ(controls->row(c.knob)->valueText(),
                  knobValueText(c.knob, v, false, 0, AppLanguage::en));
    }
}

// The numbers are the values a double click must restore, whatever was set before.
TEST_F(KnobWidgets, DoubleClickResetsEachKnob) {
    const std::pair<Knob, double> cases[] = {{Knob::depth, 1.0},
                                             {Knob::foreground, 0.0},
                                             {Knob::convergence, 1.0},
                                             {Knob::edge, 0.0},
                                             {Knob::antiFlicker, 0.0}};
    for (const auto& [knob, reset] : cases) {
        auto* slider = controls->row(knob)->slider();
        drag(slider, 0.15);
        // Stops here if the drag left the knob at its reset value, since the double click would
        // then prove nothing.
        ASSERT_NE(knobValue(knob), reset) << static_cast<int>(knob);
        doubleClick(slider);
        EXPECT_DOUBLE_EQ(knobValue(knob), reset) << static_cast<int>(knob);
    }
}

TEST_F(KnobWidgets, ChipsSetExactValuesAndShowTheOneInForce) {
    const auto& chips = controls->row(Knob::depth)->chips();
    ASSERT_EQ(chips.size(), 5u);
    // Reads the chips anew on each call, so it must run after settle to see the state just
    // written.
    auto selected = [&] {
        std::vector<bool> out;
        for (auto* c : chips) out.push_back(c->selected());
        return out;
    };
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false, false, false}));  // 1.0: Natural
    // A value between the presets selects no chip, which shows that a chip lights on a match and
    // not for the nearest preset.
    fx.state->setDepthStrengthPercent(1.2);
    fx.settle();
    EXPECT_EQ(selected(), (std::vector<bool>(5, false)));
    QTest::mouseClick(chips[3], Qt::LeftButton);  // "Deep"
    fx.settle();
    EXPECT_EQ(fx.state->depthStrengthPercent(), 2.0);
    EXPECT_EQ(controls->row(Knob::depth)->valueText(), "2.0");
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, true, false}));
}

TEST_F(KnobWidgets, AutoTakesTheSliderOverAndShowsTheEnginesValue) {
    auto* row = controls->row(Knob::convergence);
    // Stands in for the figure the running engine reports. It differs from the stored 1.0, so the
    // text shows which of the two is displayed.
    fx.state->stats().setAutoConvergenceNow(0.62);
    QTest::mouseClick(row->autoCapsule(), Qt::LeftButton);
    fx.settle();
    ASSERT_TRUE(fx.state->autoConvergence());
    EXPECT_TRUE(row->autoCapsule()->on());
    EXPECT_EQ(row->valueText(), QString::fromUtf8("Auto \u00B7 0.62"));
    fx.state->setLanguage(AppLanguage::th);
    fx.settle();
    EXPECT_EQ(row->valueText(), QString::fromUtf8("Auto \u00B7 0.62"));

    // Neither a drag nor a double click reaches the slider: the window routes past it.
    drag(row->slider(), 0.2);
    doubleClick(row->slider());
    // The automatic figure of 0.62 is only displayed; the manual value stays in AppState and
    // returns as "1.00" once auto is off.
    EXPECT_DOUBLE_EQ(fx.state->convergence(), 1.0);

    QTest::mouseClick(row->autoCapsule(), Qt::LeftButton);
    fx.settle();
    EXPECT_FALSE(fx.state->autoConvergence());
    EXPECT_EQ(row->valueText(), "1.00");
    drag(row->slider(), 0.2);
    EXPECT_LT(fx.state->convergence(), 0.5);
}

// Follows each toggle through AppState, the engine parameters and the renderer. Swapping back
// while inverting shows that the two flags do not disturb each other.
TEST_F(KnobWidgets, CheckboxesToggleTheirKnobs) {
    const int restarts = fx.restarts();
    QTest::mouseClick(controls->toggle(KnobToggle::swapEyes), Qt::LeftButton);
    fx.settle();
    EXPECT_TRUE(fx.state->swapEyes());
    EXPECT_TRUE(fx.state->engineParams().swapEyes);
    EXPECT_TRUE(fx.state->renderer()->params().swapEyes);
    EXPECT_TRUE(controls->toggle(KnobToggle::swapEyes)->isOn());
    QTest::mouseClick(controls->toggle(KnobToggle::invertDepth), Qt::LeftButton);
    QTest::mouseClick(controls->toggle(KnobToggle::swapEyes), Qt::LeftButton);
    fx.settle();
    EXPECT_FALSE(fx.state->swapEyes());
    EXPECT_TRUE(fx.state->invertDepth());
    EXPECT_TRUE(fx.state->engineParams().invertDepth);
    EXPECT_TRUE(fx.state->renderer()->params().invertDepth);
    EXPECT_FALSE(fx.state->renderer()->params().swapEyes);
    EXPECT_EQ(fx.restarts(), restarts);
}

// "Soft" and "Auto" stay in English in both languages, whereas knob titles and the word for off
// are translated.
TEST_F(KnobWidgets, LanguageChangesTitlesAndOffButNotChips) {
    fx.state->setLanguage(AppLanguage::th);
    fx.settle();
    EXPECT_EQ(controls->row(Knob::depth)->title(), QString::fromUtf8("ความลึก"));
    EXPECT_EQ(controls->row(Knob::edge)->valueText(), QString::fromUtf8("ปิด"));
    EXPECT_EQ(controls->row(Knob::depth)->chips()[0]->text(), "Soft");
    EXPECT_EQ(controls->row(Knob::convergence)->autoCapsule()->text(), "Auto");
}

// The topic is written on hover and then kept: neither an area without a topic nor switching the
// guide off clears it. That is why "invert" is still expected after the last hover over the edge
// box.
TEST_F(KnobWidgets, HoveringWritesTheGuideTopicOnlyWhileTheGuideIsShown) {
    test::hover(controls->box(Knob::depth));
    EXPECT_EQ(fx.view.guideTopic(), std::nullopt);  // basic mode: no guide column
    // Advanced mode has to come first, because hovering the same box in basic mode leaves the
    // topic empty.
    fx.state->setAdvancedMode(true);
    fx.settle();
    test::hover(controls->box(Knob::depth));
    EXPECT_EQ(fx.view.guideTopic(), QString("depth"));
    test::hover(controls->toggleBox());  // the checkbox box itself has no topic
    EXPECT_EQ(fx.view.guideTopic(), QString("depth"));
    test::hover(controls->toggle(KnobToggle::invertDepth));
    EXPECT_EQ(fx.view.guideTopic(), QString("invert"));
    fx.state->setGuideDialogEnabled(false);
    test::hover(controls->box(Knob::edge));
    EXPECT_EQ(fx.view.guideTopic(), QString("invert"));
}

}  // namespace
}  // namespace ovistra::panel
