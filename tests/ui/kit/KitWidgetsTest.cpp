/*
 * Checks how the kit's widgets react to the pointer: hover state, clicks, toggle transitions,
 * slider dragging and window dragging. Most tests put their widgets in a shown window through
 * KitWidgets and send mouse input to that window's native handle, so Qt finds the widget
 * underneath by itself. The hover helpers are tested without a window, by sending enter and leave
 * events straight to a bare widget. Time is never waited for: slides and double clicks run on test
 * clocks that move only when a test advances them.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "fakes/FakeClock.h"
#include "support/AnimationClock.h"
#include "ui/kit/CardHoverFace.h"
#include "ui/kit/CheckOption.h"
#include "ui/kit/DialogButton.h"
#include "ui/kit/GoldCapsuleButton.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/HoverHelpers.h"
#include "ui/kit/Hovering.h"
#include "ui/kit/KitTestSupport.h"
#include "ui/kit/MarkGlassesButton.h"
#include "ui/kit/SidebarButtonFace.h"
#include "ui/kit/ThemedCheckbox.h"
#include "ui/kit/ThemedSlider.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/WindowDragHandle.h"

namespace ovistra::ui {
namespace {

using namespace std::chrono_literals;

// Real pointer input, through the window as the windowing system delivers it (so Qt makes the
// enter and leave events itself).
QPoint inWindow(QWidget* w, QPoint local) {
    // Window coordinates are needed because the mouse calls below address the window, not the
    // widget.
    return w->mapTo(w->window(), local);
}
// The window has to be shown first, since a widget has no window handle before its native window
// exists.
void pointerTo(QWidget* w, QPoint local) {
    QTest::mouseMove(w->window()->windowHandle(), inWindow(w, local));
}
// The point (2, 2) lies in the margin of 20 that showInWindow() leaves around the content, so no
// tested widget is under it. The pointer stays inside the window and Qt sends the leave event.
void pointerAway(QWidget* w) {
    QTest::mouseMove(w->window()->windowHandle(), QPoint(2, 2));
}
void click(QWidget* w, QPoint local) {
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, inWindow(w, local));
}
// Whole pixels, rounded down: a 120 × 60 card gives (59, 29).
QPoint centre(QWidget* w) {
    return w->rect().center();
}

// GoogleTest makes a new fixture, and so a new window, for each test.
class KitWidgets : public ::testing::Test {
protected:
    // Hands the content back under its own type, where showInWindow() returns a plain QWidget. The
    // window takes ownership through its layout. Call it once per test, because a widget can have
    // only one layout.
    template <class W>
    W* show(W* content) {
        test::showInWindow(&window_, content);
        return content;
    }
    QWidget window_;
};

// Every self-tracking face: hot under the pointer, resting once it leaves.
TEST_F(KitWidgets, FacesFollowThePointer) {
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    auto* header = new HeaderButtonFace(FaceContent::symbol("pin"));
    auto* sidebar = new SidebarButtonFace(FaceContent::symbol("bolt.fill"), 38);
    auto* capsule = new GoldCapsuleButton(QStringLiteral("Retry"));
    auto* glasses = new MarkGlassesButton(false);
    auto* sw = new ThemedSwitch;
    auto* box = new ThemedCheckbox(QStringLiteral("Swap"));
    auto* option = new CheckOption(new QLabel(QStringLiteral("Half-SBS")));
    auto* button = new DialogButton(QStringLiteral("Continue"), true);
    auto* card = new CardHoverFace(12);
    // The card is left empty here, so it is given a size for the pointer to land on.
    card->setFixedSize(120, 60);
    for (QWidget* w : std::initializer_list<QWidget*>{header, sidebar, capsule, glasses, sw, box,
                                                      option, button, card}) {
        layout->addWidget(w);
    }
    show(row);
    // The faces name their hover getter differently (hovered, hot, hovering), so each is paired
    // with a function that reads it.
    const std::vector<std::pair<QWidget*, std::function<bool()>>> faces = {
        {header, [&] { return header->hovered(); }},
        {sidebar, [&] { return sidebar->hovered(); }},
        {capsule, [&] { return capsule->hot(); }},
        {glasses, [&] { return glasses->hovering(); }},
        {sw, [&] { return sw->hot(); }},
        {box, [&] { return box->hot(); }},
        {option, [&] { return option->hot(); }},
        {button, [&] { return button->hot(); }},
        {card, [&] { return card->hovered(); }},
    };
    // Each face is left again before the next is tried, so the check for rest also covers faces
    // that lie next to each other.
    for (const auto& [w, hot] : faces) {
        pointerTo(w, centre(w));
        EXPECT_TRUE(hot()) << w->objectName().toStdString();
        pointerAway(w);
        EXPECT_FALSE(hot()) << w->objectName().toStdString();
    }
}

TEST_F(KitWidgets, DisabledFacesRestUnderThePointerExceptMarkGlasses) {
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    auto* header = new HeaderButtonFace(FaceContent::symbol("pin"));
    auto* slider = new ThemedSlider(0, 1, std::nullopt, 15);
    auto* glasses = new MarkGlassesButton(true);
    auto* hovering = new Hovering(new QLabel(QStringLiteral("label")));
    layout->addWidget(header);
    layout->addWidget(slider);
    layout->addWidget(glasses);
    layout->addWidget(hovering);
    show(row);
    // Watching starts before the row is disabled, so a signal caused by the disabling itself would
    // be counted too.
    QSignalSpy hoverSignals(hovering, &Hovering::hoveredChanged);
    // Disabling the row disables the widgets inside it as well.
    row->setEnabled(false);

    pointerTo(header, centre(header));
    EXPECT_FALSE(header->hovered());
    pointerTo(slider, centre(slider));
    EXPECT_FALSE(slider->hot()) << "no halo, no growth";
    pointerTo(hovering, centre(hovering));
    EXPECT_FALSE(hovering->hovered());
    EXPECT_EQ(hoverSignals.count(), 0);
    // The exception: this button reports the pointer even while it is disabled.
    pointerTo(glasses, centre(glasses));
    EXPECT_TRUE(glasses->hovering());

    // Enabling under the pointer makes the gated faces hot at once.
    pointerTo(hovering, centre(hovering));
    // The pointer already rests on the label and doesn't move again, so the hover has to come from
    // the change of enabled state. The signal count of 1 covers the whole test, which shows that
    // the disabled pass sent none.
    row->setEnabled(true);
    EXPECT_TRUE(hovering->hovered());
    EXPECT_EQ(hoverSignals.count(), 1);
}

TEST_F(KitWidgets, ButtonsClickAndTogglesToggle) {
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    auto* capsule = new GoldCapsuleButton(QStringLiteral("QR"));
    auto* glasses = new MarkGlassesButton(false);
    auto* sw = new ThemedSwitch;
    auto* box = new ThemedCheckbox(QStringLiteral("Invert"));
    auto* option = new CheckOption(new QLabel(QStringLiteral("Full-SBS")));
    auto* button = new DialogButton(QStringLiteral("Start"), true, true);
    for (QWidget* w : std::initializer_list<QWidget*>{capsule, glasses, sw, box, option, button}) {
        layout->addWidget(w);
    }
    show(row);
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{capsule, glasses, sw, box, option, button}) {
        // A new spy for each button, so the count of 1 belongs to that button's click alone.
        QSignalSpy clicks(b, &QAbstractButton::clicked);
        click(b, centre(b));
        EXPECT_EQ(clicks.count(), 1) << b->objectName().toStdString();
    }
    EXPECT_TRUE(sw->isChecked());
    EXPECT_TRUE(box->isChecked());
    // The loop clicked the switch once and turned it on; this second click has to turn it off
    // again.
    click(sw, centre(sw));
    EXPECT_FALSE(sw->isChecked());
    EXPECT_FALSE(glasses->isOn()) << "the owner decides what a click means";

    // The dialog button's glow room around its face does not take clicks.
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    // The point (2, 2) is inside the widget but outside its face. The spy was made after the loop,
    // so the earlier click on this button isn't counted.
    click(button, QPoint(2, 2));
    EXPECT_EQ(clicks.count(), 0);
}

// The two toggles that show a stored value: the switch (checkable) and the choice option (its
// owner sets it on a click).
struct ToggleKind {
    // Shown in the failure trace, to tell which toggle was being tested.
    const char* name;
    // Makes a toggle that is off, has no parent and flips when it is clicked.
    std::function<QAbstractButton*()> make;
    // Sets the state from code, without a click. It accepts only a button made by the same entry,
    // since the option's version casts to CheckOption unchecked.
    std::function<void(QAbstractButton*, bool)> set;
};
const ToggleKind kToggles[] = {
    {"switch", [] { return new ThemedSwitch; },
     [](QAbstractButton* b, bool on) { b->setChecked(on); }},
    {"check option",
     [] {
         auto* option = new CheckOption(new QLabel(QStringLiteral("Swap L/R")));
         // The option doesn't flip by itself on a click, so this handler plays the owner. With it,
         // one click flips either kind and the same test steps fit both.
         QObject::connect(option, &QAbstractButton::clicked, option,
                          [option] { option->setOn(!option->isOn()); });
         return option;
     },
     [](QAbstractButton* b, bool on) { static_cast<CheckOption*>(b)->setOn(on); }},
};

// The widget's own drawing on a transparent ground, as a transition pictures it (whatever window
// it is in).
QImage faceOf(QWidget* w) {
    // The image has one pixel per logical unit, so its size can be compared with the widget's.
    // Rendering with DrawChildren alone leaves out the window background, and what the widget
    // doesn't paint stays transparent.
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// A toggle shows its state from its first frame: made on, or changed while hidden, its first
// picture (a transition takes one before the toggle shows) and its first paint are already the
// settled look; hidden midway, it comes back settled. Only a change on screen (the user's click)
// slides, on the animation clock.
TEST_F(KitWidgets, TogglesShowTheirStateFromTheFirstFrameAndOnlyAClickSlides) {
    test::AnimationClock animations;
    // Moves the clock on by 400 ms, which the test takes as enough for a slide to end, then takes
    // the picture. A picture of the look before settling has to be taken before this is called.
    const auto settledLook = [&](QWidget* w) {
        animations.advance(400ms);
        return faceOf(w);
    };
    for (const ToggleKind& kind : kToggles) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        QAbstractButton* toggle = kind.make();
        row->addWidget(toggle);
        // The stretch lets the toggle keep its own size in the row once the window is shown.
        row->addStretch(1);
        kind.set(toggle, true);
        // No layout has run yet, so the toggle is given its hinted size before it is pictured.
        toggle->adjustSize();
        const QImage picture = faceOf(toggle);
        test::showInWindow(&window, holder);
        // The pointer may still be where an earlier step left it, and a hover would change the
        // pictures.
        pointerAway(toggle);
        // Images of different sizes never compare equal, so a changed size is reported here rather
        // than as a wrong look.
        ASSERT_EQ(toggle->size(), picture.size());
        // Taken while the clock stands still; a slide that had started on showing would appear
        // here as a difference from the settled picture.
        const QImage firstPaint = faceOf(toggle);
        const QImage on = settledLook(toggle);
        EXPECT_TRUE(picture == on) << "pictured before it shows";
        EXPECT_TRUE(firstPaint == on);
        if (auto* sw = qobject_cast<ThemedSwitch*>(toggle)) {
            EXPECT_DOUBLE_EQ(sw->knobPosition(), 1.0);
            // The knob at the track's trailing end, white on the purple track.
            const QRectF track = sw->trackRect();
            // Sampled half a track height in from the right end: a track that ends at 40 and is 20
            // high is read at x = 30.
            EXPECT_EQ(
                firstPaint.pixelColor(
                    QPointF(track.right() - track.height() / 2, track.center().y()).toPoint()),
                QColor(Qt::white));
        }

        holder->hide();
        kind.set(toggle, false);
        holder->show();
        const QImage reshown = faceOf(toggle);
        const QImage off = settledLook(toggle);
        EXPECT_TRUE(reshown == off) << "changed while hidden";
        // Without this the equalities would prove little, because a toggle that looked the same on
        // and off would pass them.
        EXPECT_TRUE(off != on);

        // The pointer arrives and its hover look settles first: what moves after the click is
        // the state alone.
        pointerTo(toggle, centre(toggle));
        const QImage offHot = settledLook(toggle);
        click(toggle, centre(toggle));
        EXPECT_TRUE(faceOf(toggle) == offHot) << "no time has passed";
        // After 75 ms the picture must match neither end, so the slide has to last longer than
        // that and must already have moved.
        animations.advance(75ms);
        const QImage midway = faceOf(toggle);
        EXPECT_TRUE(midway != offHot);
        const QImage onHot = settledLook(toggle);
        EXPECT_TRUE(midway != onHot);

        // With the pointer gone and the slide over, the toggle must match the picture taken at the
        // start, so no trace of the hover or the click remains.
        pointerAway(toggle);
        EXPECT_TRUE(settledLook(toggle) == on);
        // A change from elsewhere while on screen slides too; hidden midway, it ends at once.
        kind.set(toggle, false);
        animations.advance(50ms);
        EXPECT_TRUE(faceOf(toggle) != off);
        // The clock isn't advanced after this, so the finished look has to come from hiding, not
        // from the slide running out.
        holder->hide();
        holder->show();
        EXPECT_TRUE(faceOf(toggle) == off) << "hidden midway";
    }
}

// Puts a slider of known width in the window and ties it to a fake clock. Tests place presses,
// moves and releases by their distance along the track and advance the clock between them, which
// alone decides whether two clicks are close enough in time.
class SliderInput : public KitWidgets {
protected:
    void SetUp() override {
        slider_ = new ThemedSlider(0, 5, 0.1, 15);
        slider_->setFixedWidth(215 + 16);  // a track area of 215
        show(slider_);
        // The positions and values in these tests only fit a track area of 215, so any other width
        // stops the test here.
        ASSERT_DOUBLE_EQ(slider_->trackArea().width(), 215);
        slider_->setClock(&clock_);
    }
    // Turns a distance along the track into a whole pixel of the widget, halfway down the track
    // area. The fraction is cut off.
    QPoint at(double trackX) const {
        return QPoint(static_cast<int>(slider_->trackArea().left() + trackX),
                      static_cast<int>(slider_->trackArea().center().y()));
    }
    // Press, move and release are separate, so a test can put a drag between them or let time
    // pass.
    void press(QPoint p) {
        QTest::mousePress(slider_->window()->windowHandle(), Qt::LeftButton, {},
                          inWindow(slider_, p));
    }
    void release(QPoint p) {
        QTest::mouseRelease(slider_->window()->windowHandle(), Qt::LeftButton, {},
                            inWindow(slider_, p));
    }
    void move(QPoint p) {
        QTest::mouseMove(slider_->window()->windowHandle(), inWindow(slider_, p));
    }
    // Made in SetUp() and owned by the window.
    ThemedSlider* slider_ = nullptr;
    fakes::FakeClock clock_;
};

TEST_F(SliderInput, PressWritesTheValueUnderThePointer) {
    QSignalSpy edits(slider_, &ThemedSlider::valueEdited);
    struct Case {
        double x, value;
    };
    // The expected values fit a travel of 200, which is 215 less the slider's last argument of 15,
    // starting 7.5 in. Then 107.5 gives 100 / 200 × 5 = 2.5, while 3 and 214 fall outside the
    // travel and are held at 0 and 5. A plain 3 / 215 × 5 = 0.07 would round to 0.1 instead.
    for (const Case& c : {Case{107.5, 2.5}, Case{3, 0}, Case{214, 5}}) {
        press(at(c.x));
        release(at(c.x));
        // One second apart, so no two presses can form a double click.
        clock_.advance(1s);
        EXPECT_NEAR(slider_->value(), c.value, 1e-9) << c.x;
    }
    // One edit for each press; a release at the same point adds none.
    EXPECT_EQ(edits.count(), 3);
}

TEST_F(SliderInput, DragWritesOnEveryMoveAndIsNoClick) {
    QSignalSpy edits(slider_, &ThemedSlider::valueEdited);
    QSignalSpy doubles(slider_, &ThemedSlider::doubleClicked);
    press(at(50));
    move(at(60));
    move(at(150));
    release(at(150));
    // The press and the two moves make one edit each; the release where the pointer already is
    // adds none.
    EXPECT_EQ(edits.count(), 3);
    // By the same travel of 200, 150 gives 142.5 / 200 × 5 = 3.56, which is 3.6 on the 0.1 step.
    EXPECT_NEAR(slider_->value(), 3.6, 1e-9);
    // A gap of 200 ms would be short enough for a double click, so only the drag can be the reason
    // that none is reported.
    clock_.advance(200ms);
    press(at(150));
    release(at(150));
    EXPECT_EQ(doubles.count(), 0) << "a drag never counts as the first click";
}

TEST_F(SliderInput, DoubleClickWithinTheWindow) {
    QSignalSpy doubles(slider_, &ThemedSlider::doubleClicked);
    press(at(40));
    release(at(40));
    clock_.advance(300ms);
    press(at(40));
    release(at(40));
    EXPECT_EQ(doubles.count(), 1);
    // The pair before this one is used up, so a click 100 ms later counts as a new first click and
    // not as a second double click.
    clock_.advance(100ms);
    press(at(40));
    release(at(40));
    EXPECT_EQ(doubles.count(), 1) << "a third quick click starts over";
    // Exactly 400 ms is already too late, so the limit itself lies outside the window.
    clock_.advance(400ms);
    press(at(40));
    release(at(40));
    EXPECT_EQ(doubles.count(), 1) << "0.4 s apart is too slow";
}

TEST(HoverHelpers, SidebarTipKeepsTheIconThatTookOver) {
    QWidget a, b;
    std::optional<QString> hovered;
    // The binding is a getter and a setter over a local variable, so the test sees what the tips
    // write.
    Binding<std::optional<QString>> bind{[&] { return hovered; },
                                         [&](std::optional<QString> v) { hovered = v; }};
    new SidebarTip(&a, QStringLiteral("Source Display"), true, bind);
    new SidebarTip(&b, QStringLiteral("Output Display"), true, bind);
    // A horizontal tip sets no tooltip; its text goes out through the binding instead.
    EXPECT_TRUE(a.toolTip().isEmpty());
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(&a, &enter);
    EXPECT_EQ(hovered, QStringLiteral("Source Display"));
    QCoreApplication::sendEvent(&b, &enter);
    // B has taken over by now, so A's leave must not clear the value. A tip may only remove its
    // own text, which is what B's leave does below.
    QCoreApplication::sendEvent(&a, &leave);  // late leave of A
    EXPECT_EQ(hovered, QStringLiteral("Output Display"));
    QCoreApplication::sendEvent(&b, &leave);
    EXPECT_EQ(hovered, std::nullopt);
}

TEST(HoverHelpers, VerticalSidebarTipIsATooltipOnly) {
    QWidget a;
    std::optional<QString> hovered;
    int writes = 0;
    // The setter only counts its calls, so a write of the same or an empty value would be noticed
    // too.
    auto* tip =
        new SidebarTip(&a, QStringLiteral("Preset"), false,
                       {[&] { return hovered; }, [&](std::optional<QString>) { ++writes; }});
    EXPECT_EQ(a.toolTip(), QStringLiteral("Preset"));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&a, &enter);
    EXPECT_EQ(writes, 0);
    // The change of direction works on a live tip and has to remove the tooltip set at
    // construction.
    tip->setHorizontal(true);
    EXPECT_TRUE(a.toolTip().isEmpty());
}

TEST(HoverHelpers, GuideHoverWritesOnlyActiveNonEmptyIds) {
    struct Case {
        const char* id;
        bool active;
        std::optional<QString> expected;
    };
    for (const Case& c : {Case{"depth", true, QStringLiteral("depth")},
                          Case{"", true, std::nullopt}, Case{"depth", false, std::nullopt}}) {
        QWidget w;
        std::optional<QString> topic;
        new GuideHoverModifier(
            &w, QString::fromLatin1(c.id), c.active,
            {[&] { return topic; }, [&](std::optional<QString> v) { topic = v; }});
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        // Enter is followed by leave in each case, so the expected value is what remains after
        // both: an active "depth" stays as the topic.
        QCoreApplication::sendEvent(&w, &enter);
        QCoreApplication::sendEvent(&w, &leave);
        EXPECT_EQ(topic, c.expected) << c.id << " " << c.active << " (leaving changes nothing)";
    }
}

TEST(HoverHelpers, ConditionalHelpAndPlainTooltips) {
    struct Case {
        QString text;
        bool show;
        QString toolTip;
    };
    for (const Case& c :
         {Case{QStringLiteral("Depth"), true, QStringLiteral("Depth")},
          Case{QStringLiteral("Depth"), false, QString()}, Case{QString(), true, QString()}}) {
        // A new widget for each case, so an empty tooltip can't be a leftover or be hidden by one.
        QWidget w;
        ConditionalHelp::apply(&w, c.text, c.show);
        EXPECT_EQ(w.toolTip(), c.toolTip);
    }
    // A display name that looks like markup is shown as the characters it is.
    const QString name = QStringLiteral("<b>XREAL</b> & <i>co</i>");
    // Qt decides from the text itself whether a tooltip is rich text, so the markup characters
    // have to be escaped to be shown as typed.
    const QString tip = ConditionalHelp::plainToolTip(name);
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;XREAL&lt;/b&gt; &amp; ")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
}

TEST_F(KitWidgets, DragHandleMovesItsWindow) {
    auto* handle = new WindowDragHandle;
    handle->setFixedSize(80, 40);
    show(handle);
    window_.move(300, 200);
    // Lets the move take effect before the starting position is read.
    QCoreApplication::processEvents();
    const QPoint start = window_.pos();
    QTest::mousePress(window_.windowHandle(), Qt::LeftButton, {}, inWindow(handle, {10, 10}));
    // From (10, 10) to (40, 30) the pointer travels 30 across and 20 down, and the window has to
    // move by the same amount.
    QTest::mouseMove(window_.windowHandle(), inWindow(handle, {40, 30}));
    // The window has followed the pointer, so the place on screen that was (40, 30) in the handle
    // is (10, 10) again. Releasing there adds no further movement.
    QTest::mouseRelease(window_.windowHandle(), Qt::LeftButton, {}, inWindow(handle, {10, 10}));
    // False means that the handle moved the window itself and didn't leave the drag to the system.
    EXPECT_FALSE(handle->lastDragBySystem()) << "no window manager offscreen";
    EXPECT_EQ(window_.pos() - start, QPoint(30, 20));
}

}  // namespace
}  // namespace ovistra::ui
