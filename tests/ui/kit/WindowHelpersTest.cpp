/*
 * Checks where dialogs are placed and what a window's close button does. The first part tests pure
 * functions on made-up rectangles: which screen to use, how far to shrink, where the top-left
 * corner goes. The fixture then centres a real dialog on the two screens of the test platform,
 * both at once and again after the event loop has turned. The work areas and the close interceptor
 * are objects shared by the whole process, so their cases put them back before ending.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "fakes/FakeWorkAreas.h"
#include "ui/kit/CenterExactly.h"
#include "ui/kit/CloseButtonInterceptor.h"
#include "ui/kit/KitTestSupport.h"
#include "ui/kit/ScreenWorkAreas.h"

namespace ovistra::ui {
namespace {

struct ScreenCase {
    const char* name;
    QPoint pointer;
    // Indexes into the list of frames; empty when there is no such screen.
    std::optional<int> windowScreen, primary;
    std::optional<int> expected;
};

class DialogScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(DialogScreen, PointerFirstThenWindowThenPrimaryThenFirst) {
    const std::vector<QRect> frames = {
        {0, 0, 1920, 1080}, {1920, 0, 1280, 800}, {1920, 0, 1280, 800}};  // a mirror of the second
    const auto& c = GetParam();
    // (2000, 10) lies in both the second frame and its mirror, and the earlier index wins. With
    // the pointer outside every frame the window's own screen is taken, even when it is the
    // mirror, then the primary, then index 0.
    EXPECT_EQ(chooseDialogScreen(frames, c.pointer, c.windowScreen, c.primary), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogScreen,
    ::testing::Values(ScreenCase{"pointer_on_first", {100, 100}, 1, 1, 0},
                      ScreenCase{"pointer_on_second_first_in_order", {2000, 10}, 0, 0, 1},
                      ScreenCase{"pointer_nowhere_window_screen", {-50, -50}, 2, 0, 2},
                      ScreenCase{"pointer_nowhere_primary", {-50, -50}, std::nullopt, 1, 1},
                      ScreenCase{
                          "pointer_nowhere_first", {5000, 5000}, std::nullopt, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialogScreenNone, NoScreensNoMove) {
    // Both indexes say 0, yet an empty list has no entry 0, so the answer must be empty.
    EXPECT_EQ(chooseDialogScreen({}, {0, 0}, 0, 0), std::nullopt);
}

TEST(RoomScale, FullSizeWhereItFitsElseSmallerDownToTheFloor) {
    struct Case {
        const char* what;
        QSizeF room;
        QSizeF natural;
        double scale;
    };
    const Case cases[] = {
        {"fits", {1920, 1040}, {720, 703}, 1.0},
        {"exactly as large", {720, 703}, {720, 703}, 1.0},
        {"too tall: the height decides", {1280, 663}, {720, 703}, 663.0 / 703},
        {"too wide: the width decides", {600, 1040}, {720, 703}, 600.0 / 720},
        {"both: the tighter one", {540, 600}, {720, 703}, 0.75},
        {"no room to speak of: the floor", {100, 100}, {720, 703}, 0.4},
        {"nothing laid out yet", {1280, 663}, {0, 0}, 1.0},
    };
    for (const auto& c : cases) {
        // The smaller of the two ratios, kept between 0.4 and 1. For 540 x 600 the width gives 540
        // / 720 = 0.75 and the height 600 / 703 = 0.85, so 0.75 wins. A natural size of zero gives
        // 1 instead of a division by zero.
        EXPECT_DOUBLE_EQ(roomScaleOf(c.room, c.natural), c.scale) << c.what;
    }
}

TEST(CenteredOrigin, MiddleOfTheAvailableAreaAndInsideIt) {
    struct Case {
        const char* what;
        QRect available;
        QSize frame;
        QPoint origin;
    };
    const Case cases[] = {
        {"middle", {0, 25, 1440, 850}, {400, 300}, {520, 300}},
        {"half pixels round", {1920, 0, 1280, 800}, {501, 301}, {2310, 250}},
        {"exactly as large", {1920, 0, 442, 596}, {442, 596}, {1920, 0}},
        {"wider: left edge at the room's", {1920, 0, 320, 1440}, {442, 596}, {1920, 422}},
        {"taller: top edge at the room's", {0, 500, 1920, 580}, {442, 622}, {739, 500}},
        {"larger both ways", {0, 0, 300, 200}, {500, 400}, {0, 0}},
        {"a room off the origin", {-1280, -200, 300, 200}, {500, 400}, {-1280, -200}},
    };
    for (const auto& c : cases) {
        // Half the spare room is added to the area's corner, 1920 + (1280 - 501) / 2 = 2309.5,
        // which rounds to 2310. A frame larger than the area would start before it, 500 + (580 -
        // 622) / 2 = 479, and is held at the area's own edge, 500. That edge may be negative, so
        // the limit is not zero.
        EXPECT_EQ(centeredOrigin(c.available, c.frame), c.origin) << c.what;
    }
}

// The test platform has two screens side by side: 1920 × 1080 and, right of it, 1280 × 800.
class CenterOnScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so the cases may index screen
        // 1 without checking.
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "two-screen test platform";
        pointerBefore_ = QCursor::pos();
        dialog_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(dialog_.get());
        content_ = new QLabel(QStringLiteral("Enable 3D mode"));
        content_->setFixedSize(400, 240);
        // Hands the label to the dialog. Its fixed size plus the layout's margins is the size the
        // dialog should be fitted to.
        layout->addWidget(content_);
    }
    // The pointer goes back where the cases of the process expect it: left in the middle of a
    // screen, it stood over the window a later case showed there, which then began hovered.
    void TearDown() override { QCursor::setPos(pointerBefore_); }
    // Measured on the frame, which includes the title bar and borders. QRect::center() works from
    // the last pixel, so for a width of 400 it says 199 where this says 200; the comparisons allow
    // a distance of 2 for such differences.
    QPoint frameCentre() const {
        const QRect f = dialog_->frameGeometry();
        return {f.x() + f.width() / 2, f.y() + f.height() / 2};
    }
    std::unique_ptr<QWidget> dialog_;
    // Owned by the dialog, so it dangles once dialog_ is reset.
    QLabel* content_ = nullptr;
    QPoint pointerBefore_;
};

TEST_F(CenterOnScreens, OpensOnTheScreenUnderThePointerAtItsFittingSize) {
    for (int i : {1, 0}) {
        QScreen* screen = QGuiApplication::screens()[i];
        QCursor::setPos(screen->geometry().center());
        // Each round starts from the same small size, not from the one fitted in the round before.
        dialog_->resize(100, 100);
        dialog_->show();
        centerExactly(dialog_.get());
        EXPECT_EQ(dialog_->size(), dialog_->layout()->sizeHint()) << "fitted";
        EXPECT_LE((frameCentre() - screen->availableGeometry().center()).manhattanLength(), 2)
            << "screen " << i << " frame " << dialog_->frameGeometry().x() << ","
            << dialog_->frameGeometry().y() << " " << dialog_->frameGeometry().width() << "x"
            << dialog_->frameGeometry().height() << " avail " << screen->availableGeometry().x()
            << "," << screen->availableGeometry().width();
        dialog_->hide();
    }
}

TEST_F(CenterOnScreens, SecondPassCentresLateContentAndSkipsAClosedWindow) {
    QCursor::setPos(QGuiApplication::screens()[1]->geometry().center());
    centerExactly(dialog_.get());
    dialog_->show();
    content_->setFixedSize(600, 500);  // the content grows after the first pass
    // Runs the pass that centerExactly left for the event loop; only this one can see the grown
    // content.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog_->size(), dialog_->layout()->sizeHint());
    EXPECT_LE((frameCentre() - QGuiApplication::screens()[1]->availableGeometry().center())
                  .manhattanLength(),
              2);

    centerExactly(dialog_.get());
    // The second pass is still waiting at this point and must notice that its window no longer
    // exists.
    dialog_.reset();  // closed and gone before the next turn
    QCoreApplication::processEvents();
    // Getting here without a crash is the result.
    SUCCEED();
}

TEST_F(CenterOnScreens, SizeWithinOnePointIsKept) {
    QCursor::setPos(QGuiApplication::screens()[0]->geometry().center());
    // The dialog has not been shown, so the layout is made to compute its sizes before the hint is
    // read.
    dialog_->layout()->activate();
    const QSize fitting = dialog_->layout()->sizeHint();
    dialog_->resize(fitting + QSize(1, 1));
    centerExactly(dialog_.get());
    // A difference of one point each way counts as fitted, so the window is moved but not resized.
    EXPECT_EQ(dialog_->size(), fitting + QSize(1, 1));
}

// The desktop's docks take the top 32 and bottom 120 rows of the left screen, where Qt's
// available geometry still says the whole screen.
TEST_F(CenterOnScreens, CentresBesideTheDocksOfTheScreen) {
    fakes::FakeWorkAreas docks;
    auto& areas = ScreenWorkAreas::shared();
    int announced = 0;
    const auto connection =
        QObject::connect(&areas, &ScreenWorkAreas::changed, [&] { ++announced; });
    areas.setSource(&docks);
    QScreen* left = QGuiApplication::screens()[0];
    EXPECT_EQ(areas.of(left), left->geometry()) << "no docks yet";
    docks.set({0, 0, 1920, 1080}, {0, 32, 1920, 928});
    // Counted from here, so signals sent while the source was being set do not matter.
    const int before = announced;
    docks.announce();
    EXPECT_EQ(announced, before + 1);
    EXPECT_EQ(areas.of(left), QRect(0, 32, 1920, 928));
    // The reported area belongs to the left monitor; the other screen keeps its full size.
    EXPECT_EQ(areas.of(QGuiApplication::screens()[1]), QRect(1920, 0, 1280, 800));

    QCursor::setPos(left->geometry().center());
    dialog_->show();
    centerExactly(dialog_.get());
    // The middle of the area between the docks: 32 + 928 / 2 = 496. Centring on the whole screen
    // would give 540, far outside the tolerance.
    EXPECT_LE((frameCentre() - QPoint(960, 496)).manhattanLength(), 2);

    // The shared object outlives the local docks and the captured counter, so both the source and
    // the connection are taken away before they go out of scope.
    areas.setSource(nullptr);
    QObject::disconnect(connection);
    EXPECT_EQ(areas.of(left), left->availableGeometry()) << "Qt's again without a source";
}

// Qt keeps a scaled screen's top-left corner and divides its size by the ratio.
TEST(ScreenWorkAreas, MapBetweenDesktopPixelsAndQtsCoordinates) {
    // 1280 * 1.5 = 1920 and 720 * 1.5 = 1080, while the corner stays at 1920.
    EXPECT_EQ(nativeMonitor({1920, 0, 1280, 720}, 1.5),
              (platform::DisplayRect{1920, 0, 1920, 1080}));
    // Only the distance from the screen's corner is divided: 48 / 1.5 = 32 down and 0 across.
    // Dividing the left edge itself would give 1280, which is on the other screen.
    EXPECT_EQ(logicalWorkArea({1920, 0, 1280, 720}, 1.5, {1920, 48, 1920, 900}),
              QRect(1920, 32, 1280, 600));
    EXPECT_EQ(logicalWorkArea({0, 0, 1920, 1080}, 1.0, {0, 32, 1920, 928}),
              QRect(0, 32, 1920, 928));
}

TEST(CloseButtonInterceptor, StopsThenQuitsAndKeepsTheWindow) {
    auto& interceptor = CloseButtonInterceptor::shared();
    EXPECT_EQ(&interceptor, &CloseButtonInterceptor::shared());
    std::vector<std::string> calls;
    interceptor.setTerminate([&] { calls.push_back("terminate"); });

    QWidget window;
    window.show();
    interceptor.attach(&window);

    window.close();  // no state handed over yet: still quits
    EXPECT_EQ(calls, std::vector<std::string>{"terminate"});
    EXPECT_TRUE(window.isVisible()) << "the quit takes the window down, not the button";

    calls.clear();
    interceptor.setState([&] { calls.push_back("stop"); });
    window.close();
    // The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "terminate"}));

    calls.clear();
    interceptor.setState([&] { calls.push_back("stop again"); });  // replaced, not added
    // Called directly, without a close event, it takes the same path: stop first, then terminate.
    interceptor.closePressed();
    EXPECT_EQ(calls, (std::vector<std::string>{"stop again", "terminate"}));

    interceptor.attach(nullptr);
    // The earlier callbacks hold a reference to the local calls vector, so they must be replaced
    // before this test returns.
    interceptor.setTerminate([] {});
    interceptor.setState({});
}

}  // namespace
}  // namespace ovistra::ui
