#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "engine/LiveStats.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "support/AnimationClock.h"
#include "support/ScriptedDisplays.h"
#include "support/TestSupport.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/MarkGlassesButton.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/Transition.h"
#include "ui/kit/Typography.h"
#include "ui/panel/AutoStartToggle.h"
#include "ui/panel/BannerStack.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/DisplayListView.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/HeaderBar.h"
#include "ui/panel/LeftCardColumn.h"
#include "ui/panel/ModeSelector.h"
#include "ui/panel/MonitorStrip.h"
#include "ui/panel/PanelAnimations.h"
#include "ui/panel/PanelBody.h"
#include "ui/panel/PanelCard.h"
#include "ui/panel/PanelTestSupport.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/PerformanceControls.h"
#include "ui/panel/StartButton.h"
#include "ui/panel/StatusBox.h"
#include "ui/panel/SwitchRow.h"

namespace ovistra::panel {
namespace {

using fakes::FakeDisplayServices;
using namespace std::chrono_literals;

const QString kLaptop = "0-0-0-Built-in Retina";
const QString kGlasses = "0-0-0-XREAL Air 2";
const QString kMonitor = "0-0-0-DELL U2720Q";

// A laptop with recognised glasses (with their wide mode) and an external monitor.
void laptopGlassesMonitor(FakeDisplayServices& s) {
    ovistra::test::laptopAndWideGlasses(s);
    ovistra::test::addMonitor(s);
}

void laptopOnly(FakeDisplayServices& s) {
    ovistra::test::addLaptop(s);
}

// The whole panel the application shows, with this build's cards, over a fake session: scripted
// displays, a renderer on a recording GPU, a fake clock, a settings store in memory and one
// 1920 × 1080 screen.
struct PanelFixture : test::PanelWindowFixture {
    bool screenAccess = true;

    void build(const std::function<void(FakeDisplayServices&)>& machine) {
        state = test::makeRenderingState(clock, store, machine);

        ControlPanelView::Options options;
        options.cards = standardCards(store);
        options.screenAccess = [this] { return screenAccess; };
        options.screens = test::oneScreen();
        view = test::showControlPanel(window, *state, clock, std::move(options));
        settle();
    }

    // Lets the layout, the measuring and the window fit run.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    // Runs the session's operation chain to its end; the model load at construction works on a
    // background thread, so this waits in real time too.
    void drain() {
        if (!state) {
            return;
        }
        ovistra::test::processEventsUntil(
            [this] {
                clock.advance(std::chrono::milliseconds(100));
                return state->chainIdle();
            },
            std::chrono::seconds(20));
    }

    FullPanel* full() const { return view->fullPanel(); }
    LeftCardColumn* left() const { return full()->body()->leftColumn(); }
    DisplayRowButton* row(DisplayListView* list, const QString& name) const {
        for (DisplayRowButton* r : list->rows()) {
            if (r->look().name == name) {
                return r;
            }
        }
        return nullptr;
    }
    QStringList names(DisplayListView* list) const {
        QStringList out;
        for (DisplayRowButton* r : list->rows()) {
            out << r->look().name;
        }
        return out;
    }
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    void screenshot(const std::string& name) {
        settle();
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        std::filesystem::create_directories(ovistra::test::outputDir());
        ASSERT_TRUE(
            image.save(QString::fromStdString((ovistra::test::outputDir() / name).string())));
    }
};

TEST_F(PanelFixture, ClickingADisplayRowSelectsItOnceOnly) {
    build(laptopGlassesMonitor);
    ASSERT_EQ(state->sourceKey(), kLaptop);
    ASSERT_EQ(state->outputKey(), kGlasses);
    EXPECT_EQ(names(left()->sourceList()), (QStringList{"Built-in Retina", "DELL U2720Q"}));
    EXPECT_EQ(names(left()->outputList()), (QStringList{"XREAL Air 2", "DELL U2720Q"}));

    int outputWrites = 0;
    QObject::connect(state.get(), &AppState::outputKeyChanged, [&] { ++outputWrites; });
    click(row(left()->outputList(), "DELL U2720Q"));
    EXPECT_EQ(state->outputKey(), kMonitor);
    EXPECT_EQ(outputWrites, 1);
    EXPECT_TRUE(row(left()->outputList(), "DELL U2720Q")->look().selected);
    // The output list never offers the chosen source.
    click(row(left()->sourceList(), "DELL U2720Q"));
    EXPECT_EQ(state->sourceKey(), kMonitor);
    EXPECT_FALSE(names(left()->outputList()).contains("DELL U2720Q"));

    // The selected row again: nothing is written, so nothing is stored or restarted.
    const int before = outputWrites;
    int sourceWrites = 0;
    QObject::connect(state.get(), &AppState::sourceKeyChanged, [&] { ++sourceWrites; });
    click(row(left()->sourceList(), "DELL U2720Q"));
    EXPECT_EQ(sourceWrites, 0);
    EXPECT_EQ(outputWrites, before);
}

TEST_F(PanelFixture, GlassesMarkMovesADisplayOutOfTheSourceListAndBack) {
    build(laptopGlassesMonitor);
    DisplayListView* out = left()->outputList();
    // Recognised glasses get no mark button; the monitor does.
    ASSERT_EQ(out->markButtons().size(), 1);
    click(out->markButtons().front());
    EXPECT_EQ(state->glassesOverrides().count(kMonitor), 1u);
    EXPECT_FALSE(names(left()->sourceList()).contains("DELL U2720Q"));
    DisplayRowButton* marked = row(left()->outputList(), "DELL U2720Q");
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->look().glasses);
    EXPECT_EQ(marked->look().displaySymbol, "eyeglasses");
    ASSERT_EQ(left()->outputList()->markButtons().size(), 1);
    EXPECT_TRUE(left()->outputList()->markButtons().front()->isOn());

    click(left()->outputList()->markButtons().front());
    EXPECT_EQ(state->glassesOverrides().count(kMonitor), 0u);
    EXPECT_TRUE(names(left()->sourceList()).contains("DELL U2720Q"));
}

TEST_F(PanelFixture, StartAndStopDriveTheSession) {
    build(laptopGlassesMonitor);
    StartButton* start = full()->body()->startButton();
    ASSERT_TRUE(state->selectionReady());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), "Start 3D Conversion");

    int startRequests = 0;
    QObject::connect(state.get(), &AppState::statusChanged, [&] {
        if (state->status() == AppStatus::starting()) {
            ++startRequests;
        }
    });
    click(start);
    // The request went to the session (which, without a capture service here, fails later).
    EXPECT_EQ(startRequests, 1);
    EXPECT_TRUE(state->wantRunning());
    // Let that start fail before a running session is played, or its failure lands after it.
    drain();

    // A running session: the button offers Stop, in red, and stops it.
    state->setStatus(AppStatus::running());
    settle();
    EXPECT_EQ(start->text(), "Stop");
    EXPECT_TRUE(start->look().stopLook);
    click(start);
    EXPECT_FALSE(state->wantRunning());
    drain();
    EXPECT_EQ(state->status(), AppStatus::idle());
    EXPECT_EQ(start->text(), "Start 3D Conversion");

    // Return is the window's default action.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(startRequests, 2);
    drain();
}

// The face a repaint takes from what it kept looks as the face drawn afresh, in either look and
// at a width met again after another.
TEST_F(PanelFixture, TheStartButtonKeepsItsFaceAsDrawn) {
    build(laptopGlassesMonitor);
    StartButton* start = full()->body()->startButton();
    const QSize wide = start->size();
    const QSize narrow(wide.width() - 37, wide.height());
    const auto largestDifference = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        }
        return most;
    };
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "stop" : "start");
        if (running) {
            state->setStatus(AppStatus::running());
            settle();
        }
        std::map<int, QImage> first;
        for (const QSize size : {narrow, narrow, narrow, wide, wide, narrow, wide}) {
            start->resize(size);
            const QImage shot = start->grab().toImage();
            const auto [seen, fresh] = first.try_emplace(size.width(), shot);
            if (!fresh) {
                ASSERT_EQ(seen->second.size(), shot.size());
                EXPECT_LE(largestDifference(seen->second, shot), 2) << size.width();
            }
        }
    }
}

TEST_F(PanelFixture, StartNeedsAReadySelectionButAnActiveSessionCanAlwaysStop) {
    build(laptopOnly);
    StartButton* start = full()->body()->startButton();
    ASSERT_FALSE(state->selectionReady());
    EXPECT_FALSE(start->isEnabled());
    click(start);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(state->status(), AppStatus::idle());

    // A session waiting for its output must stay stoppable.
    state->setWantRunning(true);
    state->setStatus(AppStatus::waitingOutput());
    settle();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), "Stop");
    click(start);
    EXPECT_FALSE(state->wantRunning());
    drain();
    EXPECT_EQ(state->status(), AppStatus::idle());
}

TEST_F(PanelFixture, StartWithoutScreenAccessAsksForIt) {
    build(laptopGlassesMonitor);
    screenAccess = false;
    full()->statusBox()->refresh();
    full()->banners()->refresh();
    settle();
    EXPECT_EQ(full()->statusBox()->text(), "Screen Recording permission required");
    ASSERT_EQ(full()->banners()->banners().size(), 1);
    EXPECT_EQ(full()->banners()->banners().front()->banner().kind, BannerKind::permission);
}

TEST_F(PanelFixture, ModeSelectorSwitchesTheLayoutAndTheWindowFollows) {
    build(laptopGlassesMonitor);
    PanelBody* body = full()->body();
    EXPECT_FALSE(body->monitorStrip()->isVisible());
    EXPECT_FALSE(body->imageColumn()->isVisible());
    EXPECT_DOUBLE_EQ(view->viewState().panelNaturalSize().width(), 432);
    EXPECT_FALSE(left()->outputCard()->stretch());

    int writes = 0;
    QObject::connect(state.get(), &AppState::advancedModeChanged, [&] { ++writes; });
    click(left()->modeSelector()->segment(false));  // Basic while basic: nothing
    EXPECT_EQ(writes, 0);
    click(left()->modeSelector()->segment(true));
    EXPECT_TRUE(state->advancedMode());
    settle();
    EXPECT_TRUE(body->monitorStrip()->isVisible());
    EXPECT_TRUE(body->imageColumn()->isVisible());
    EXPECT_TRUE(left()->outputCard()->stretch());
    EXPECT_DOUBLE_EQ(view->viewState().panelNaturalSize().width(), 1248);
    // The window shows the whole panel at the fitted scale.
    const double s = view->viewState().fitScale();
    EXPECT_NEAR(window->width(), 1248 * s, 2);
}

// The selector switches inside a 0.28 s ease-in-out animation: the right and 3D image columns
// slide in from the leading edge as they fade, the monitor strip fades, the Presets card fades
// out of the left column, and the window goes along from 432 to 1248 points; and back.
TEST_F(PanelFixture, ModeSwitchSlidesTheColumnsWhileTheWindowFollows) {
    EXPECT_EQ(kModeSwitchAnimation, (ui::Animation{280, ui::Curve::easeInOut}));
    build(laptopGlassesMonitor);
    PanelBody* body = full()->body();
    ovistra::test::AnimationClock animations;
    struct Step {
        bool advanced;
        double width;
    };
    for (const Step& step : {Step{true, 1248}, Step{false, 432}}) {
        SCOPED_TRACE(step.advanced);
        const double from = view->viewState().panelNaturalSize().width();
        click(left()->modeSelector()->segment(step.advanced));
        ASSERT_EQ(state->advancedMode(), step.advanced);
        ui::TransitionGhost* right = ui::TransitionGhost::of(body->rightColumn());
        ui::TransitionGhost* image = ui::TransitionGhost::of(body->imageColumn());
        ui::TransitionGhost* monitor = ui::TransitionGhost::of(body->monitorStrip());
        ui::TransitionGhost* preset = ui::TransitionGhost::of(body->presetCard());
        ASSERT_TRUE(right && image && monitor);
        EXPECT_EQ(right->inserting(), step.advanced);
        // The Presets card goes out of the left column; coming back it fades into it.
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(preset->inserting(), !step.advanced);
        animations.advance(140ms);
        // Half-way along: each column's picture half its own width from its place, half faded;
        // the panel half-way between its widths, the window showing it at the scale of the
        // moment (the fit follows the size on the way).
        EXPECT_NEAR(right->look().opacity, 0.5, 0.01);
        EXPECT_NEAR(right->look().dx, -right->targetRect().width() / 2.0, 1);
        EXPECT_NEAR(image->look().dx, -image->targetRect().width() / 2.0, 1);
        EXPECT_NEAR(monitor->look().opacity, 0.5, 0.01);
        EXPECT_DOUBLE_EQ(monitor->look().dx, 0);
        const double mid = view->viewState().panelNaturalSize().width();
        EXPECT_NEAR(mid, (from + step.width) / 2, 1);
        EXPECT_NEAR(window->width(), mid * view->viewState().fitScale(), 3);
        screenshot(step.advanced ? "panel-mode-advanced-midway.png"
                                 : "panel-mode-basic-midway.png");
        animations.advance(140ms);
        EXPECT_EQ(ui::TransitionGhost::of(body->rightColumn()), nullptr);
        EXPECT_EQ(body->rightColumn()->isVisible(), step.advanced);
        EXPECT_EQ(body->imageColumn()->isVisible(), step.advanced);
        EXPECT_EQ(body->monitorStrip()->isVisible(), step.advanced);
        EXPECT_TRUE(body->presetCard()->isVisible());
        EXPECT_DOUBLE_EQ(view->viewState().panelNaturalSize().width(), step.width);
        EXPECT_NEAR(window->width(), step.width * view->viewState().fitScale(), 2);
    }
}

// The Motion Enhancement row's outline follows the switch with a 0.15 s ease-in-out.
TEST_F(PanelFixture, MotionEnhancementOutlineEasesInAndOut) {
    EXPECT_EQ(kMovieSyncAnimation, (ui::Animation{150, ui::Curve::easeInOut}));
    build(laptopGlassesMonitor);
    state->setAdvancedMode(true);
    settle();
    auto* controls = window->findChild<PerformanceControls*>();
    ASSERT_NE(controls, nullptr);
    QWidget* row = controls->motionRow();
    ASSERT_FALSE(state->movieSync());
    // The outline along the top edge, between the corners.
    const auto outline = [row] {
        const QImage img = row->grab().toImage();
        return img.pixelColor(img.width() / 2, 0);
    };
    const QColor off = outline();
    ovistra::test::AnimationClock animations;
    state->setMovieSync(true);
    settle();
    animations.advance(75ms);
    const QColor mid = outline();
    animations.advance(75ms);
    const QColor on = outline();
    ASSERT_GT(std::abs(on.red() - off.red()), 20) << "gold against the card border";
    // Half-way along the curve, half-way in colour.
    EXPECT_NEAR(mid.red(), (off.red() + on.red()) / 2.0, 8);
    EXPECT_NEAR(mid.green(), (off.green() + on.green()) / 2.0, 8);
}

TEST_F(PanelFixture, RulesDisableAndDimTheCardsControls) {
    build(laptopGlassesMonitor);
    state->setSingleGlassesMode(true);
    settle();
    EXPECT_FALSE(left()->sourceList()->isEnabled());
    EXPECT_DOUBLE_EQ(drawnOpacity(left()->sourceList()), kDisabledOpacity);
    EXPECT_FALSE(left()->blankSourceRow()->isEnabled());
    EXPECT_FALSE(left()->autoStartToggle()->isEnabled());
    state->setSingleGlassesMode(false);
    state->setStatus(AppStatus::running());
    settle();
    // Active: only the single-glasses switch is off limits, its row stays readable.
    EXPECT_TRUE(left()->singleGlassesRow()->isEnabled());
    EXPECT_DOUBLE_EQ(drawnOpacity(left()->singleGlassesRow()), 1.0);
    EXPECT_FALSE(left()->singleGlassesRow()->toggle()->isEnabled());
    EXPECT_FALSE(left()->autoStartToggle()->isEnabled());
    EXPECT_TRUE(left()->sourceList()->isEnabled());
}

// The full panel as the user sees it, for looking at: both layouts, both languages, idle and
// running with the monitor live.
TEST_F(PanelFixture, Screenshots) {
    build(laptopGlassesMonitor);
    struct Shot {
        const char* file;
        bool advanced;
        AppLanguage lang;
        bool running;
    };
    const Shot shots[] = {
        {"panel-basic-en.png", false, AppLanguage::en, false},
        {"panel-basic-th.png", false, AppLanguage::th, false},
        {"panel-advanced-en.png", true, AppLanguage::en, false},
        {"panel-advanced-th.png", true, AppLanguage::th, false},
        {"panel-running-en.png", true, AppLanguage::en, true},
        {"panel-running-th.png", true, AppLanguage::th, true},
        {"panel-running-basic-en.png", false, AppLanguage::en, true},
        {"panel-running-basic-th.png", false, AppLanguage::th, true},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        state->setAdvancedMode(shot.advanced);
        state->setLanguage(shot.lang);
        state->setStatus(shot.running ? AppStatus::running() : AppStatus::idle());
        state->setSessionFormatText(shot.running ? "Full-SBS" : "");
        state->setCaptureSizeText(shot.running ? "1920×1200" : "");
        state->stats().setCaptureFPS(shot.running ? 59.7 : 0);
        state->stats().setRenderFPS(shot.running ? 60.2 : 0);
        settle();
        const auto& tiles = full()->body()->monitorStrip()->tiles();
        if (shot.running) {
            EXPECT_EQ(tiles[3].value->value(), "60");
            EXPECT_EQ(tiles[4].value->value(), "60");
            EXPECT_EQ(full()->body()->startButton()->text(),
                      shot.lang == AppLanguage::th ? QString::fromUtf8("หยุดแปลง 3D") : "Stop");
        } else {
            EXPECT_TRUE(tiles[3].value->showsBar());
        }
        screenshot(shot.file);
    }
}

}  // namespace
}  // namespace ovistra::panel
