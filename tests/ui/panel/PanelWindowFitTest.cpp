#include "ui/panel/PanelWindowFit.h"

#include <gtest/gtest.h>
#include <QWidget>

#include "common/AppLog.h"
#include "fakes/FakeClock.h"
#include "support/TestSupport.h"
#include "ui/panel/PanelTestSupport.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/ScreenFit.h"

namespace ovistra::panel {
namespace {

using namespace std::chrono_literals;

// A window on a scripted screen layout: the fit only sees what the test says.
struct Fixture {
    fakes::FakeClock clock;
    PanelViewState view;
    QWidget window;
    std::vector<QRectF> screens{{0, 0, 1440, 875}};
    bool buttonHeld = false;
    PanelWindowFit fit{view, &window, clock, makeScreens()};

    PanelWindowFit::Screens makeScreens() {
        PanelWindowFit::Screens s;
        s.workAreaOf = [this](const QWidget*) -> std::optional<QRectF> {
            if (screens.empty()) {
                return std::nullopt;
            }
            return screens.front();
        };
        s.allWorkAreas = [this] { return screens; };
        s.buttonHeld = [this] { return buttonHeld; };
        return s;
    }
};

TEST(PanelWindowFit, FirstMeasurementFitsTheScreenOnce) {
    Fixture f;
    f.fit.naturalSizeMeasured({1248, 900});
    EXPECT_NEAR(f.view.fitScale(), 0.923611, 1e-5);
    EXPECT_EQ(f.window.size(), QSize(1153, 831));
    const auto tail = AppLog::tail(4096).value_or("");
    EXPECT_NE(tail.find("screen-fit: work 1440×875px, panel 1248×900px @1x, scale 0.92"),
              std::string::npos);

    // Basic mode: the panel narrows; the scale goes back up only as far as the user's zoom (1.0).
    f.fit.naturalSizeMeasured({432, 700});
    EXPECT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    EXPECT_EQ(f.window.size(), QSize(432, 700));

    // Advanced again: only the screen limit lowers it; the first fit does not run again.
    f.screens = {{0, 0, 2560, 1415}};
    f.fit.naturalSizeMeasured({1248, 900});
    EXPECT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    EXPECT_EQ(f.window.size(), QSize(1248, 900));
}

// While the panel's size animates the window follows each step at one scale, the one the
// largest size on the way needs; the scale of the end size is taken when the animation ends.
TEST(PanelWindowFit, AnAnimatedSizeKeepsOneScaleOnItsWay) {
    Fixture f;
    f.screens = {{0, 0, 1920, 1040}};
    f.fit.naturalSizeMeasured({1248, 900});
    ASSERT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    const QSizeF largest(1580, 1040);
    const double s = 1040 * 0.95 / 1040;
    for (const QSizeF step : {QSizeF(1248, 900), QSizeF(1414, 970), QSizeF(1580, 1040)}) {
        f.fit.naturalSizeMeasured(step, largest);
        EXPECT_DOUBLE_EQ(f.view.fitScale(), s);
        EXPECT_EQ(f.window.size(), scaledContentSize(step, s));
    }
    f.fit.naturalSizeMeasured({1248, 900});
    EXPECT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    EXPECT_EQ(f.window.size(), QSize(1248, 900));
}

// A panel whose texts wrap differently at each scale measures a new natural size after each of
// its own re-fits: within one layout the scale stays, lowered only when the panel no longer fits;
// a change of layout or of the work area fits it anew.
TEST(PanelWindowFit, OneLayoutKeepsItsScaleWhateverItsTextsMeasure) {
    Fixture f;
    f.screens = {{0, 0, 1920, 900}};
    PanelWindowFit::Layout basic{432, 0, 0, false, 4, 1, false, true, 3};
    f.fit.naturalSizeMeasured({432, 1000}, std::nullopt, basic);
    const double fitted = 900 * 0.95 / 1000;
    ASSERT_NEAR(f.view.fitScale(), fitted, 1e-9);
    const QSize window = f.window.size();
    struct Case {
        double height;
        double scale;  // what the fit keeps
    };
    // Shorter (a line less at that scale): kept. Taller but still inside the 5 % margin of
    // rounding: kept. Taller than the work area takes: lowered to fit.
    for (const Case& c : {Case{980, fitted}, Case{1001, fitted}, Case{1020, 900 * 0.95 / 1020}}) {
        SCOPED_TRACE(c.height);
        f.fit.naturalSizeMeasured({432, c.height}, std::nullopt, basic);
        EXPECT_NEAR(f.view.fitScale(), c.scale, 1e-9);
        EXPECT_EQ(f.window.width(), scaledContentSize({432, c.height}, c.scale).width());
    }
    EXPECT_LE(f.window.width(), window.width());
    // A new layout (another language) is fitted anew: back to the scale its height allows.
    PanelWindowFit::Layout thai = basic;
    thai.language = 1;
    f.fit.naturalSizeMeasured({432, 980}, std::nullopt, thai);
    EXPECT_NEAR(f.view.fitScale(), 900 * 0.95 / 980, 1e-9);
    // So is the same layout on another work area.
    f.screens = {{0, 0, 1920, 1000}};
    f.fit.naturalSizeMeasured({432, 990}, std::nullopt, thai);
    EXPECT_NEAR(f.view.fitScale(), 1000 * 0.95 / 990, 1e-9);
    // Without a layout (an animation's step) every measurement fits.
    f.fit.naturalSizeMeasured({432, 1100});
    EXPECT_NEAR(f.view.fitScale(), 1000 * 0.95 / 1100, 1e-9);
    f.fit.naturalSizeMeasured({432, 1000});
    EXPECT_NEAR(f.view.fitScale(), 0.95, 1e-9);
}

TEST(PanelWindowFit, WithoutAScreenTheFirstFitIsUsedUp) {
    Fixture f;
    f.screens.clear();
    f.fit.naturalSizeMeasured({1248, 900});
    EXPECT_TRUE(f.view.fitDecided());
    EXPECT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    f.screens = {{0, 0, 1440, 875}};
    f.fit.naturalSizeMeasured({1248, 901});
    // syncWindow alone: the screen limit applies, the one-time fit (and its log line) does not.
    EXPECT_NEAR(f.view.fitScale(), 875 * 0.95 / 901, 1e-9);
}

TEST(PanelWindowFit, UserZoomFollowsAnEdgeDrag) {
    Fixture f;
    f.screens = {{0, 0, 2560, 1415}};
    f.fit.naturalSizeMeasured({1000, 800});
    f.fit.windowResized({1100, 880}, false);  // the program's own resize: no zoom
    EXPECT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    f.fit.windowResized({1100, 880}, true);
    EXPECT_NEAR(f.view.fitScale(), 1.1, 1e-9);
    EXPECT_NEAR(f.view.userZoom(), 1.1, 1e-9);
    // A later change of the natural size keeps the zoom when it fits.
    f.fit.naturalSizeMeasured({1000, 900});
    EXPECT_NEAR(f.view.fitScale(), 1.1, 1e-9);
    EXPECT_EQ(f.window.size(), QSize(1100, 990));
}

TEST(PanelWindowFit, ScreenFitWaitsForTheMouseThenShrinksAndNudges) {
    Fixture f;
    f.screens = {{0, 0, 2560, 1415}};
    f.fit.naturalSizeMeasured({1248, 900});
    ASSERT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    // Dragged onto a smaller screen, partly off its right edge.
    f.screens = {{0, 0, 1440, 875}};
    f.window.move(900, 0);
    f.buttonHeld = true;
    f.fit.scheduleScreenFit();
    f.clock.advance(400ms);
    f.fit.scheduleScreenFit();  // a newer request replaces the pending one
    f.clock.advance(400ms);
    EXPECT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    f.clock.advance(2s);  // still held: nothing changes, the work re-arms itself
    EXPECT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    EXPECT_EQ(f.clock.activeTimers(), 1);
    f.buttonHeld = false;
    f.clock.advance(500ms);
    EXPECT_NEAR(f.view.fitScale(), 875 * 0.95 / 900, 1e-9);
    EXPECT_EQ(f.window.size(), QSize(1153, 831));
    const QRect frame = f.window.frameGeometry();
    EXPECT_LE(frame.right() + 1, 1440);
    EXPECT_EQ(f.clock.activeTimers(), 0);
}

// A tall dock comes for a while and goes: the panel the room shrank takes its launch size back
// once the room is back; a zoom the user chose by the edges stays what the user chose; nothing
// grows while a button is held, and measurements in the meantime keep the scale.
TEST(PanelWindowFit, APanelTheRoomShrankTakesItsSizeBackWhenTheRoomGrows) {
    Fixture f;
    f.screens = {{0, 0, 1920, 1080}};
    const PanelWindowFit::Layout basic{432, 0, 0, false, 0, 1, false, false, 0};
    f.fit.naturalSizeMeasured({432, 974}, std::nullopt, basic);
    ASSERT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    const QSize launch = f.window.size();
    ASSERT_EQ(launch, QSize(432, 974));

    f.screens = {{0, 0, 1920, 580}};  // a 500 px dock along the bottom
    f.fit.scheduleScreenFit();
    f.clock.advance(PanelWindowFit::kDebounce);
    const double dockCap = 580 * 0.95 / 974;
    EXPECT_NEAR(f.view.fitScale(), dockCap, 1e-9);
    EXPECT_EQ(f.window.size(), scaledContentSize({432, 974}, dockCap));
    // The panel at its new scale no longer fits the room: lowered; then shorter again: kept.
    f.fit.naturalSizeMeasured({432, 990}, std::nullopt, basic);
    EXPECT_NEAR(f.view.fitScale(), 580 * 0.95 / 990, 1e-9);
    f.fit.naturalSizeMeasured({432, 974}, std::nullopt, basic);
    EXPECT_NEAR(f.view.fitScale(), 580 * 0.95 / 990, 1e-9) << "kept: no re-fit on a measurement";

    f.screens = {{0, 0, 1920, 1080}};  // the dock went
    f.buttonHeld = true;
    f.fit.scheduleScreenFit();
    f.clock.advance(2s);
    EXPECT_LT(f.view.fitScale(), 1.0) << "no growing while a button is held";
    f.buttonHeld = false;
    f.clock.advance(PanelWindowFit::kDebounce);
    EXPECT_DOUBLE_EQ(f.view.fitScale(), 1.0);
    EXPECT_EQ(f.window.size(), launch);
    EXPECT_DOUBLE_EQ(f.view.userZoom(), 1.0) << "the room is no user";
    // A move on the same room changes nothing.
    f.window.move(40, 30);
    f.fit.scheduleScreenFit();
    f.clock.advance(PanelWindowFit::kDebounce);
    EXPECT_EQ(f.window.size(), launch);

    // The user shrinks the panel by its edges: a dock that comes and goes leaves that zoom.
    f.fit.windowResized({346, 779}, true);
    const double zoom = f.view.userZoom();
    ASSERT_NEAR(zoom, 779.0 / 974, 1e-9);
    f.fit.naturalSizeMeasured({432, 974}, std::nullopt, basic);
    for (const QRectF room : {QRectF(0, 0, 1920, 580), QRectF(0, 0, 1920, 1080)}) {
        f.screens = {room};
        f.fit.scheduleScreenFit();
        f.clock.advance(PanelWindowFit::kDebounce);
    }
    EXPECT_NEAR(f.view.fitScale(), zoom, 1e-9);
    EXPECT_EQ(f.window.size(), scaledContentSize({432, 974}, zoom));
}

}  // namespace
}  // namespace ovistra::panel
