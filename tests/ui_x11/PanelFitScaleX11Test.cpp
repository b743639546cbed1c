// The control panel on screens smaller than it, as the X server shows it: the whole panel in the
// application's main window under openbox, fitted to the work area of a 1280 × 720 or 1366 × 768
// screen, clicked with XTest and read back from the server.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "platform/x11/XcbReply.h"
#include "session/AppState.h"
#include "session/SessionFixture.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"
#include "ui/guide/GuideColumn.h"
#include "ui/kit/Animation.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/Transition.h"
#include "ui/kit/Typography.h"
#include "ui/panel/BannerStack.h"
#include "ui/panel/CompactSidebar.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/HeaderBar.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/SidebarPopover.h"
#include "ui/settings/SettingsModel.h"
#include "ui/settings/SettingsView.h"

namespace ovistra::panel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::x11::Reply;

// The height of the desktop's panel along the bottom of the screen, which the work area leaves
// out: most desktops keep one (GNOME's top bar is 32 pixels). Without it the settings layout (829 ×
// 722) just fits a whole 1366 × 768 screen at full size.
constexpr int kDesktopPanel = 32;

// The whole control panel as the application builds it, in the application's main window under
// openbox, on a screen whose work area the case chooses (the test server's own is far larger).
struct PanelOnASmallScreen : ::testing::TestWithParam<AppLanguage> {
    std::unique_ptr<ovistra::test::WindowManager> wm;
    std::unique_ptr<ovistra::test::OtherClient> x;
    std::unique_ptr<ovistra::test::SessionFixture> f;
    std::unique_ptr<MainWindow> window;
    ControlPanelView* view = nullptr;
    QRect work;
    // Whether the session may read the screen: without, the panel shows its permission banner.
    bool screenAccess = true;

    static void SetUpTestSuite() {
        ui::loadBundledFonts();
        ui::installApplicationFont();
    }

    void SetUp() override {
        ui::setAnimationsEnabled(true);
        const char* display = std::getenv("DISPLAY");
        ASSERT_NE(display, nullptr);
        wm = std::make_unique<ovistra::test::WindowManager>(display);
        ASSERT_TRUE(wm->started()) << "openbox is installed by scripts/install-deps.sh";
        x = std::make_unique<ovistra::test::OtherClient>(display);
        ASSERT_TRUE(x->windowManagerReady());
    }

    void TearDown() override {
        close();
        // Off every window, for the next case.
        pointerTo(QPoint(5700, 1070));
    }

    void close() {
        window.reset();
        view = nullptr;
        if (f) {
            f->drain();
        }
        f.reset();
    }

    // The panel, fitted to a screen of `screen`'s size at the top-left of the server's.
    void open(QSize screen) {
        close();
        work = QRect(0, 0, screen.width(), screen.height() - kDesktopPanel);
        f = std::make_unique<ovistra::test::SessionFixture>();
        f->state->setLanguage(GetParam());
        window = std::make_unique<MainWindow>();
        ControlPanelView::Options options;
        options.cards = standardCards(f->store);
        options.cards.settingsView = settings::settingsViewFactory(
            QStringLiteral("https://ovistra.test"), [](const QUrl&) {});
        options.cards.guideColumn = guide::guideColumnFactory();
        options.screenAccess = [this] { return screenAccess; };
        options.backdrop = [w = window.get()](const QImage& picture) { w->setBackdrop(picture); };
        PanelWindowFit::Screens screens;
        const QRectF area(work);
        screens.workAreaOf = [area](const QWidget*) { return std::optional<QRectF>(area); };
        screens.allWorkAreas = [area] { return std::vector<QRectF>{area}; };
        screens.buttonHeld = [] { return QGuiApplication::mouseButtons() != Qt::NoButton; };
        options.screens = screens;
        view = new ControlPanelView(*f->state, f->clock, std::move(options));
        window->setContent(view);
        window->move(work.topLeft());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(settled());
    }

    FullPanel* full() const { return view->fullPanel(); }
    settings::SettingsView* settingsView() const {
        return qobject_cast<settings::SettingsView*>(full()->settingsView());
    }

    // The window's content as the server shows it on the screen.
    QImage grab() {
        xcb_connection_t* c = x->connection();
        // The native window's own: pinning the window on top gives it a new one, and the widget's
        // kept the old.
        const auto id = static_cast<xcb_window_t>(window->windowHandle()->winId());
        const Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
        const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, id, x->root(), 0, 0), nullptr));
        if (!g || !at) {
            return {};
        }
        const Reply<xcb_get_image_reply_t> r(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x->root(), at->dst_x,
                                              at->dst_y, g->width, g->height, ~0u),
                                nullptr));
        if (!r || xcb_get_image_data_length(r.get()) != g->width * g->height * 4) {
            return {};
        }
        return QImage(xcb_get_image_data(r.get()), g->width, g->height, g->width * 4,
                      QImage::Format_RGB32)
            .copy();
    }

    // No transition runs, the panel's size stands at the scale fitted, and the server's picture
    // of the window has not changed for a while.
    bool settled() {
        const auto end = Clock::now() + 15s;
        QImage last;
        auto stillSince = Clock::now();
        auto ticked = Clock::now();
        while (Clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            // The panel's settles and its screen fit run on the session's clock, as on the
            // machine's.
            const auto now = Clock::now();
            f->clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - ticked));
            ticked = now;
            const bool quiet = full()->findChildren<ui::TransitionGhost*>().isEmpty() &&
                               !full()->resizing() &&
                               std::abs(view->appliedScale() - view->viewState().fitScale()) < 1e-3;
            const QImage picture = grab();
            if (!quiet || picture.isNull() || picture != last) {
                last = picture;
                stillSince = Clock::now();
            } else if (Clock::now() - stillSince > 400ms) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        // What kept it from settling, for the failure's message.
        std::printf(
            "not settled: %d transitions, resizing %d, picture read %d, scale %.3f of "
            "%.3f, window %dx%d\n",
            static_cast<int>(full()->findChildren<ui::TransitionGhost*>().size()),
            full()->resizing(), grab().isNull() ? 0 : 1, view->appliedScale(),
            view->viewState().fitScale(), window->width(), window->height());
        return false;
    }

    void pointerTo(QPoint p) {
        xcb_connection_t* c = x->connection();
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x->root(),
                            static_cast<std::int16_t>(p.x()), static_cast<std::int16_t>(p.y()), 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // A click as a hand on the mouse makes it: the pointer arrives, then the button goes down
    // and up.
    void clickAt(QPoint global) {
        pointerTo(global);
        ovistra::test::processEventsUntil([] { return false; }, 60ms);
        xcb_connection_t* c = x->connection();
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        ovistra::test::processEventsUntil([] { return false; }, 40ms);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        clickAt(w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)));
    }

    void openSettings() {
        click(full()->header()->button(HeaderControl::settings));
        ASSERT_TRUE(
            ovistra::test::processEventsUntil([&] { return settingsView() != nullptr; }, 5s));
        ASSERT_TRUE(settled());
    }

    // `w`'s rectangle in the window.
    QRect inWindow(const QWidget* w) const {
        return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
    }

    void save(const QImage& image, const std::string& name) {
        const auto dir = ovistra::test::outputDir() / "panel-fit";
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        image.save(QString::fromStdString(
            (dir / ((GetParam() == AppLanguage::th ? "th-" : "en-") + name + ".png")).string()));
    }
};

// On a 1280 × 720 screen the panel is drawn smaller, and so is the settings view in it: every
// switch of the General tab lies inside the window, and a click on its track turns it over.
TEST_P(PanelOnASmallScreen, EverySwitchOfGeneralIsInTheWindowAndAnswersAClickAt1280x720) {
    open(QSize(1280, 720));
    EXPECT_LT(view->appliedScale(), 0.75) << "the Basic panel was fitted to the screen";
    openSettings();
    const double scale = view->appliedScale();
    std::printf("%s settings at 1280x720: scale %.3f, window %dx%d\n",
                GetParam() == AppLanguage::th ? "th" : "en", scale, window->width(),
                window->height());
    EXPECT_LT(scale, 0.95);
    const QRect inside = window->rect();
    EXPECT_TRUE(inside.contains(inWindow(settingsView()))) << "the whole view is in the window";
    for (const char* name : {"tab:app", "tab:shortcuts", "tab:remote"}) {
        auto* tab = settingsView()->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(tab, nullptr) << name;
        EXPECT_TRUE(inside.contains(inWindow(tab))) << name;
    }
    if (auto* chips = settingsView()->findChild<QWidget*>(QStringLiteral("languageSwitcher"))) {
        EXPECT_TRUE(inside.contains(inWindow(chips))) << "the language chips";
    } else {
        ADD_FAILURE() << "no language chips";
    }
    save(grab(), "settings-1280x720");

    AppState& state = *f->state;
    // Pin on top last: it maps the window anew.
    const settings::AppSetting switches[] = {
        settings::AppSetting::autoStart, settings::AppSetting::monitor,
        settings::AppSetting::guideDialog, settings::AppSetting::launchReminder,
        settings::AppSetting::pinOnTop};
    for (const settings::AppSetting setting : switches) {
        const QString name = QStringLiteral("switch:") + QString::number(static_cast<int>(setting));
        const auto find = [&] { return settingsView()->findChild<ui::ThemedSwitch*>(name); };
        ui::ThemedSwitch* sw = find();
        ASSERT_NE(sw, nullptr) << name.toStdString();
        const QRect track =
            sw->trackRect().toAlignedRect().translated(sw->mapTo(window.get(), QPoint(0, 0)));
        EXPECT_TRUE(inside.contains(track))
            << name.toStdString() << " at " << track.x() << "," << track.y() << " in "
            << inside.width() << "×" << inside.height();
        EXPECT_TRUE(work.contains(QRect(window->mapToGlobal(track.topLeft()), track.size())))
            << name.toStdString() << " lies on the screen";
        const bool before = settings::switchValue(state, setting);
        clickAt(window->mapToGlobal(track.center()));
        EXPECT_TRUE(ovistra::test::processEventsUntil(
            [&] { return settings::switchValue(state, setting) != before; }, 5s))
            << name.toStdString() << " did not turn over";
        ASSERT_TRUE(settled()) << name.toStdString();
        ASSERT_NE(find(), nullptr);
        EXPECT_EQ(find()->isChecked(), !before) << name.toStdString();
    }
    save(grab(), "settings-1280x720-switched");
}

// The settings view at 1366 × 768 is the view at 1920 × 1080, smaller: brought to the same size,
// the two pictures differ no more than the Basic panel's pictures at those two sizes do.
TEST_P(PanelOnASmallScreen, TheSettingsViewAt1366x768IsTheFullSizeViewSmaller) {
    struct Pictures {
        double scale = 0;
        QImage basic, settings;
    };
    const auto picturesAt = [&](QSize screen) {
        Pictures p;
        open(screen);
        p.basic = grab();
        openSettings();
        p.scale = view->appliedScale();
        p.settings = grab().copy(inWindow(settingsView()));
        return p;
    };
    const Pictures large = picturesAt(QSize(1920, 1080));
    const Pictures small = picturesAt(QSize(1366, 768));
    ASSERT_DOUBLE_EQ(large.scale, 1.0);
    ASSERT_LT(small.scale, 0.97);
    save(large.basic, "basic-1920x1080");
    save(small.basic, "basic-1366x768");
    save(large.settings, "settings-1920x1080");
    save(small.settings, "settings-1366x768");
    const double basic = ovistra::test::differenceAtSize(large.basic, small.basic);
    const double view = ovistra::test::differenceAtSize(large.settings, small.settings);
    save(large.settings.scaled(small.settings.size(), Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation),
         "settings-1920x1080-brought-to-1366x768");
    std::printf(
        "%s scale %.3f: mean difference of the Basic panel %.2f, of the settings view %.2f\n",
        GetParam() == AppLanguage::th ? "th" : "en", small.scale, basic, view);
    EXPECT_LE(view, basic);
}

// The parts of `w` its ancestors in `top` cut off (empty: all of it is shown), in `top`. A
// switch counts by its track: its hover halo reaches beyond the row it is in by design.
QRegion cutOff(const QWidget* w, const QWidget* top) {
    QRect whole(w->mapTo(top, QPoint(0, 0)), w->size());
    if (const auto* sw = qobject_cast<const ui::ThemedSwitch*>(w)) {
        whole = sw->trackRect().toAlignedRect().translated(whole.topLeft());
    }
    QRect shown = whole;
    for (const QWidget* a = w->parentWidget(); a != nullptr && a != top; a = a->parentWidget()) {
        shown &= QRect(a->mapTo(top, QPoint(0, 0)), a->size());
    }
    shown &= top->rect();
    return QRegion(whole) - QRegion(shown);
}

// Every control the window shows (buttons, switches, tabs, chips, the fields of a form) that its
// window or a part of the panel cuts off, by name.
std::vector<std::string> cutControls(const QWidget* top) {
    std::vector<std::string> out;
    for (const QWidget* w : top->findChildren<QWidget*>()) {
        const bool control =
            qobject_cast<const QAbstractButton*>(w) != nullptr || w->focusPolicy() != Qt::NoFocus;
        if (!control || !w->isVisibleTo(top) || w->size().isEmpty() ||
            w->findChildren<ui::TransitionGhost*>().size() > 0) {
            continue;
        }
        // A pixel is the rounding of a scaled layout, which moves an edge by one.
        const QRect cut = cutOff(w, top).boundingRect();
        if (cut.width() > 1 && cut.height() > 1) {
            const QString name = w->objectName().isEmpty()
                                     ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
            out.push_back(name.toStdString() + " (" + std::to_string(cut.width()) + "×" +
                          std::to_string(cut.height()) + ")");
        }
    }
    return out;
}

// Each view the full panel and its strip show, on a 1280 × 720 and a 1366 × 768 screen: the
// Basic and Advanced layouts (with the guide column and a warning banner), every page and tab of
// the settings, the compact strip and each of its popovers. No control is cut off by the window
// or by the part of the panel it is in, and each popover fits on the screen.
TEST_P(PanelOnASmallScreen, EveryViewKeepsItsControlsInTheWindow) {
    AppState* state = nullptr;
    // A window an earlier case of the process made (a dialog's window is kept for its next
    // opening, and may come up again) is not one the panel made.
    std::set<const QWidget*> before;
    for (const QWidget* t : QApplication::topLevelWidgets()) {
        before.insert(t);
    }
    const auto look = [&](const std::string& name) {
        ASSERT_TRUE(settled()) << name;
        const std::vector<std::string> cut = cutControls(window.get());
        std::string names;
        for (const std::string& c : cut) {
            names += " " + c;
        }
        EXPECT_TRUE(cut.empty()) << name << ": cut off:" << names;
        // The panel's window is the only one: nothing of the panel turned into a window of its
        // own.
        for (const QWidget* t : QApplication::topLevelWidgets()) {
            EXPECT_TRUE(!t->isVisible() || t == window.get() || before.count(t) > 0)
                << name << ": a " << t->metaObject()->className() << " showed as a window";
        }
        save(grab(), name);
    };
    for (const QSize screen : {QSize(1280, 720), QSize(1366, 768)}) {
        screenAccess = false;
        open(screen);
        state = f->state.get();
        full()->banners()->refresh();
        ASSERT_FALSE(full()->banners()->banners().empty()) << "the permission banner";
        const std::string at =
            std::to_string(screen.width()) + "x" + std::to_string(screen.height());
        look("survey-" + at + "-basic");
        state->setAdvancedMode(true);
        state->setGuideDialogEnabled(true);
        look("survey-" + at + "-advanced");
        state->openSettings(AppState::SettingsPage::general);
        for (const settings::GeneralTab tab : settings::generalTabs()) {
            ASSERT_NE(settingsView(), nullptr);
            settingsView()->setGeneralTab(tab);
            look("survey-" + at + "-general-" + std::to_string(static_cast<int>(tab)));
        }
        state->setSettingsPage(AppState::SettingsPage::about);
        look("survey-" + at + "-about");
        state->setSettingsPage(AppState::SettingsPage::report);
        look("survey-" + at + "-report");
        state->setShowSettings(false);
        view->collapseToSidebar();
        ASSERT_NE(view->sidebar(), nullptr);
        look("survey-" + at + "-strip");
        for (const SidebarPanel panel : kAllSidebarPanels) {
            click(view->sidebar()->icon(panel));
            ASSERT_TRUE(ovistra::test::processEventsUntil(
                [&] { return view->sidebar()->popover() != nullptr; }, 5s));
            SidebarPopover* popover = view->sidebar()->popover();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
            ASSERT_TRUE(settled());
            const std::string name =
                "survey-" + at + "-popover-" + std::to_string(static_cast<int>(panel));
            EXPECT_LE(popover->frameGeometry().height(), work.height()) << name;
            EXPECT_LE(popover->frameGeometry().width(), work.width()) << name;
            const std::vector<std::string> cut = cutControls(popover);
            EXPECT_TRUE(cut.empty()) << name << ": " << cut.size() << " controls cut off";
            popover->grab().save(QString::fromStdString(
                (ovistra::test::outputDir() / "panel-fit" /
                 ((GetParam() == AppLanguage::th ? "th-" : "en-") + name + ".png"))
                    .string()));
            // Closed by a click on its icon again.
            click(view->sidebar()->icon(panel));
            ASSERT_TRUE(ovistra::test::processEventsUntil(
                [&] { return view->sidebar()->popover() == nullptr; }, 5s))
                << name;
        }
        view->expandToFull();
        screenAccess = true;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, PanelOnASmallScreen,
                         ::testing::Values(AppLanguage::en, AppLanguage::th), [](const auto& info) {
                             return std::string(info.param == AppLanguage::th ? "Thai" : "English");
                         });

}  // namespace
}  // namespace ovistra::panel
