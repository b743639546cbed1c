#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include "support/AnimationClock.h"
#include "support/LeapingWallClock.h"
#include "ui/kit/Animation.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/KitTestSupport.h"
#include "ui/kit/Transition.h"

namespace ovistra::ui {
namespace {

using namespace std::chrono_literals;

TEST(Animation, CurvesRunFromStartToEndAlongTheirBezier) {
    struct Case {
        Curve curve;
        double t;
        double eased;
    };
    // Reference points of the cubic Béziers (0, 0, 0.58, 1) and (0.42, 0, 0.58, 1), solved for
    // x = t by hand: ease-out is past halfway at half the time, ease-in-out exactly halfway and
    // point-symmetric about it.
    const Case cases[] = {
        {Curve::easeOut, 0.0, 0.0},       {Curve::easeOut, 0.5, 0.6846},
        {Curve::easeOut, 1.0, 1.0},       {Curve::easeInOut, 0.0, 0.0},
        {Curve::easeInOut, 0.25, 0.1291}, {Curve::easeInOut, 0.5, 0.5},
        {Curve::easeInOut, 0.75, 0.8709}, {Curve::easeInOut, 1.0, 1.0},
        {Curve::easeOut, -1.0, 0.0},      {Curve::easeInOut, 2.0, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(easedProgress(c.curve, c.t), c.eased, 0.002)
            << static_cast<int>(c.curve) << " at " << c.t;
    }
    for (Curve curve : {Curve::easeOut, Curve::easeInOut}) {
        double last = 0;
        for (int i = 1; i <= 100; ++i) {
            const double v = easedProgress(curve, i / 100.0);
            EXPECT_GE(v, last) << "never goes back";
            last = v;
        }
    }
}

TEST(Animation, AChangeSeesItsAnimationOnlyWhileItRunsAndOnlyWhenAnimationsAreOn) {
    const bool was = animationsEnabled();
    setAnimationsEnabled(true);
    EXPECT_FALSE(currentAnimation());
    const Animation outer{220, Curve::easeInOut};
    const Animation inner{120, Curve::easeOut};
    std::optional<Animation> seenOuter, seenInner, seenAfterInner;
    withAnimation(outer, [&] {
        seenOuter = currentAnimation();
        withAnimation(inner, [&] { seenInner = currentAnimation(); });
        seenAfterInner = currentAnimation();
    });
    EXPECT_EQ(seenOuter, outer);
    EXPECT_EQ(seenInner, inner);
    EXPECT_EQ(seenAfterInner, outer);
    EXPECT_FALSE(currentAnimation());
    // Switched off (screenshots, tests): every change happens at once.
    setAnimationsEnabled(false);
    withAnimation(outer, [&] { seenOuter = currentAnimation(); });
    EXPECT_FALSE(seenOuter);
    setAnimationsEnabled(was);
}

TEST(Animation, TransitionLooksRunFromHiddenToRestingAndBack) {
    struct Case {
        Transition transition;
        bool inserting;
        double eased;
        double dx;
        double opacity;
    };
    const Case cases[] = {
        {Transition::opacity, true, 0.0, 0, 0},
        {Transition::opacity, true, 0.5, 0, 0.5},
        {Transition::opacity, true, 1.0, 0, 1},
        {Transition::opacity, false, 0.25, 0, 0.75},
        {Transition::slideFromLeading, true, 0.0, -320, 0},
        {Transition::slideFromLeading, true, 0.5, -160, 0.5},
        {Transition::slideFromLeading, true, 1.0, 0, 1},
        {Transition::slideFromLeading, false, 0.0, 0, 1},
        {Transition::slideFromLeading, false, 0.75, -240, 0.25},
        {Transition::slideFromLeading, false, 1.0, -320, 0},
    };
    for (const Case& c : cases) {
        const TransitionLook look = transitionLook(c.transition, c.inserting, c.eased, 320);
        EXPECT_DOUBLE_EQ(look.dx, c.dx) << c.inserting << " " << c.eased;
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.inserting << " " << c.eased;
    }
}

TEST(Animation, EasedProgressFollowsItsOwnAnimationOnTheClock) {
    test::AnimationClock clock;
    QObject owner;
    EasedProgress hover(&owner, kHoverAnimation);
    EasedProgress fold(&owner, Animation{180, Curve::easeInOut});
    hover.setTarget(true);
    fold.setTarget(true);
    clock.advance(60ms);
    EXPECT_NEAR(hover.value(), easedProgress(Curve::easeOut, 0.5), 0.01);
    clock.advance(30ms);
    EXPECT_NEAR(fold.value(), 0.5, 0.01);
    clock.advance(90ms);
    EXPECT_DOUBLE_EQ(hover.value(), 1.0);
    EXPECT_DOUBLE_EQ(fold.value(), 1.0);
    // Not animated: the end at once.
    fold.jumpTo(false);
    EXPECT_DOUBLE_EQ(fold.value(), 0.0);
    EXPECT_FALSE(fold.target());
}

// An animation on the clock begins where the clock stands and moves by its steps alone, also
// when Qt's animation timer starts it from rest (the first one, one after another has ended, one
// after steps in which nothing ran) and however far real time runs on between two readings of
// the wall clock, as on a loaded machine.
TEST(Animation, AnAnimationOnTheClockMovesByItsStepsAloneWhateverWentBefore) {
    test::LeapingWallClock wall(40ms);
    QElapsedTimer probe;
    probe.start();
    ASSERT_GE(probe.elapsed(), 40) << "the leaps reach Qt's timers";
    test::AnimationClock clock;
    QObject owner;
    EasedProgress hover(&owner, kHoverAnimation);
    const double quarter = easedProgress(Curve::easeOut, 0.25);
    struct Run {
        const char* before;
        int idleSteps;
        bool on;
    };
    const Run runs[] = {
        {"nothing", 0, true},
        {"an animation that ended", 0, false},
        {"steps with nothing running", 2, true},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.before);
        for (int i = 0; i < r.idleSteps; ++i) {
            clock.advance(30ms);
        }
        hover.setTarget(r.on);
        clock.advance(30ms);
        EXPECT_NEAR(hover.value(), r.on ? quarter : 1.0 - quarter, 1e-9);
        clock.advance(90ms);
        EXPECT_DOUBLE_EQ(hover.value(), r.on ? 1.0 : 0.0);
    }
}

// Two columns side by side; the second comes and goes inside animated changes, drawn by its
// ghost over the row, and is at its place or gone when the change ends.
class Transitions : public ::testing::Test {
protected:
    void SetUp() override {
        test::prepareKit();
        row_ = new QWidget;
        auto* layout = new QHBoxLayout(row_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        left_ = new QWidget(row_);
        left_->setFixedSize(100, 80);
        right_ = new QWidget(row_);
        right_->setFixedSize(120, 80);
        right_->setAutoFillBackground(true);
        QPalette pal = right_->palette();
        pal.setColor(QPalette::Window, Qt::red);
        right_->setPalette(pal);
        layout->addWidget(left_);
        layout->addWidget(right_);
        layout->addStretch(1);
        test::showInWindow(&window_, row_);
        row_->setFixedWidth(300);
    }
    // The row as it paints itself, over black.
    QImage renderRow() const {
        QImage image(row_->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        row_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    QWidget window_;
    QWidget* row_ = nullptr;
    QWidget* left_ = nullptr;
    QWidget* right_ = nullptr;
};

TEST_F(Transitions, AnInsertedWidgetKeepsItsPlaceWhileItsPictureSlidesInAndAppearsAtTheEnd) {
    right_->hide();
    QCoreApplication::processEvents();
    test::AnimationClock clock;
    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, true, Transition::slideFromLeading); });
    TransitionGhost* ghost = TransitionGhost::of(right_);
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(ghost->inserting());
    EXPECT_TRUE(right_->isHidden()) << "the real widget waits for the end";
    clock.advance(100ms);
    // Its place is already taken in the layout; the picture is half-way in and half opaque.
    EXPECT_EQ(ghost->targetRect(), QRect(110, 0, 120, 80));
    EXPECT_NEAR(ghost->progress(), 0.5, 0.01);
    EXPECT_NEAR(ghost->look().dx, -60, 1.5);
    EXPECT_NEAR(ghost->look().opacity, 0.5, 0.01);
    const QImage mid = row_->grab().toImage();
    const QColor midColour = test::pixelAt(mid, {110 + 120 - 60 - 5, 40});
    EXPECT_GT(midColour.red(), 60);
    EXPECT_LT(midColour.red(), 200) << "the half-faded red, not the full one";
    clock.advance(100ms);
    EXPECT_EQ(TransitionGhost::of(right_), nullptr);
    EXPECT_TRUE(right_->isVisible());
    EXPECT_FALSE(right_->sizePolicy().retainSizeWhenHidden()) << "its own policy back";
}

TEST_F(Transitions, ARemovedWidgetLeavesTheLayoutAtOnceWhileItsPictureFadesOut) {
    test::AnimationClock clock;
    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, false, Transition::opacity); });
    TransitionGhost* ghost = TransitionGhost::of(right_);
    ASSERT_NE(ghost, nullptr);
    EXPECT_FALSE(ghost->inserting());
    EXPECT_TRUE(right_->isHidden());
    clock.advance(50ms);
    EXPECT_EQ(ghost->targetRect(), QRect(110, 0, 120, 80)) << "where it was";
    EXPECT_NEAR(ghost->look().opacity, 1 - easedProgress(Curve::easeInOut, 0.25), 0.01);
    clock.advance(150ms);
    EXPECT_EQ(TransitionGhost::of(right_), nullptr);
    EXPECT_TRUE(right_->isHidden());
}

// Rendered while SettledLooks lives, a row shows how the change will end: the column coming in
// in full at its place from its first moment, the one going out not at all. Outside it, the
// same render shows the change as it stands.
TEST_F(Transitions, UnderSettledLooksARenderShowsTheEndOfTheChange) {
    right_->hide();
    QCoreApplication::processEvents();
    test::AnimationClock clock;
    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, true, Transition::slideFromLeading); });
    const QPoint inRight(110 + 60, 40);
    EXPECT_LT(test::pixelAt(renderRow(), inRight).red(), 10) << "at its start, not yet in";
    {
        const SettledLooks settled;
        EXPECT_EQ(test::pixelAt(renderRow(), inRight), QColor(Qt::red));
    }
    clock.advance(200ms);

    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, false, Transition::opacity); });
    ASSERT_NE(TransitionGhost::of(right_), nullptr);
    EXPECT_EQ(test::pixelAt(renderRow(), inRight), QColor(Qt::red)) << "still fully there";
    {
        const SettledLooks settled;
        EXPECT_LT(test::pixelAt(renderRow(), inRight).red(), 10);
    }
    clock.advance(200ms);
}

// While a ComposedTransitions lives, the pictures on their way draw nothing themselves: the one
// who composites hears of every step and of the end, draws each with its step's look through
// drawTransitions(), and gets what comes in where it lands. Once it is gone they draw themselves
// again.
TEST_F(Transitions, ComposedPicturesLeaveTheirDrawingToTheCompositor) {
    right_->hide();
    QCoreApplication::processEvents();
    test::AnimationClock clock;
    int steps = 0;
    std::optional<ComposedTransitions> composed;
    composed.emplace([&] { ++steps; });
    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, true, Transition::opacity); });
    TransitionGhost* ghost = TransitionGhost::of(right_);
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(transitionsRunning(row_));
    const QPoint inRight(110 + 60, 40);
    const auto composite = [&] {
        QImage image(row_->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        drawTransitions(p, row_);
        return image;
    };
    clock.advance(100ms);
    EXPECT_GT(steps, 0);
    EXPECT_LT(test::pixelAt(renderRow(), inRight).red(), 10) << "the ghost draws nothing itself";
    const int half = test::pixelAt(composite(), inRight).red();
    EXPECT_GT(half, 100);
    EXPECT_LT(half, 155) << "drawn at its step's look, half faded in";

    const std::vector<ArrivingPicture> arriving = arrivingPictures(row_);
    ASSERT_EQ(arriving.size(), 1u);
    EXPECT_EQ(arriving[0].at, QPoint(110, 0));
    EXPECT_EQ(arriving[0].picture.deviceIndependentSize().toSize(), QSize(120, 80));
    EXPECT_EQ(arriving[0].clip, row_->rect());

    const int before = steps;
    clock.advance(100ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(transitionsRunning(row_));
    EXPECT_GT(steps, before) << "the end is told too";
    EXPECT_TRUE(arrivingPictures(row_).empty());
    composed.reset();
    EXPECT_EQ(test::pixelAt(renderRow(), inRight), QColor(Qt::red));

    // Without one, the picture on its way draws itself.
    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, false, Transition::opacity); });
    clock.advance(100ms);
    const int fading = test::pixelAt(renderRow(), inRight).red();
    EXPECT_GT(fading, 100);
    EXPECT_LT(fading, 155);
    clock.advance(100ms);
}

// A change whose first step could be shown only after its pictures were taken plays its
// pictures' way from the start again, whole.
TEST_F(Transitions, ARestartedTransitionGoesItsWholeWayAgain) {
    test::AnimationClock clock;
    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, false, Transition::opacity); });
    TransitionGhost* ghost = TransitionGhost::of(right_);
    ASSERT_NE(ghost, nullptr);
    clock.advance(150ms);
    EXPECT_GT(ghost->progress(), 0.5);
    restartTransitions(row_);
    EXPECT_DOUBLE_EQ(ghost->progress(), 0.0);
    EXPECT_DOUBLE_EQ(ghost->look().opacity, 1.0) << "back where it set out";
    clock.advance(150ms);
    ASSERT_EQ(TransitionGhost::of(right_), ghost) << "still on its way";
    clock.advance(60ms);
    EXPECT_EQ(TransitionGhost::of(right_), nullptr);
}

TEST_F(Transitions, OutsideAnAnimationOrWithAnimationsOffEverythingHappensAtOnce) {
    setVisibleAnimated(right_, false, Transition::slideFromLeading);
    EXPECT_TRUE(right_->isHidden());
    EXPECT_EQ(TransitionGhost::of(right_), nullptr);
    // prepareKit() switched animations off.
    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, true, Transition::slideFromLeading); });
    EXPECT_FALSE(right_->isHidden());
    EXPECT_EQ(TransitionGhost::of(right_), nullptr);
}

TEST_F(Transitions, AChangeDuringATransitionEndsItFirst) {
    test::AnimationClock clock;
    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, false, Transition::slideFromLeading); });
    clock.advance(50ms);
    withAnimation({200, Curve::easeInOut},
                  [&] { setVisibleAnimated(right_, true, Transition::slideFromLeading); });
    TransitionGhost* ghost = TransitionGhost::of(right_);
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(ghost->inserting());
    // At once, back where it started: shown, no ghost left behind.
    setVisibleAnimated(right_, true, Transition::slideFromLeading);
    EXPECT_EQ(TransitionGhost::of(right_), nullptr);
    EXPECT_FALSE(right_->isHidden());
    clock.advance(300ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_.findChildren<TransitionGhost*>().isEmpty());
}

}  // namespace
}  // namespace ovistra::ui
