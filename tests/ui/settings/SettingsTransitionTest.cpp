#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "support/AnimationClock.h"
#include "support/TestSupport.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Transition.h"
#include "ui/kit/Typography.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/ChangeCompositor.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/HeaderBar.h"
#include "ui/panel/PanelAnimations.h"
#include "ui/panel/PanelBody.h"
#include "ui/settings/SettingsView.h"

namespace ovistra::settings {
namespace {

using namespace std::chrono_literals;

// The whole control panel with the settings view, as the application builds it, in advanced
// mode (1248 wide).
struct PanelSettings : panel::test::PanelWindowFixture {
    void SetUp() override {
        state = panel::test::makeRenderingState(clock, store, panel::test::laptopAndGlasses);
        state->setAdvancedMode(true);
        panel::ControlPanelView::Options options;
        options.cards = panel::standardCards(store);
        options.cards.settingsView =
            settingsViewFactory(QStringLiteral("https://ovistra.test"), [](const QUrl&) {});
        options.screens = panel::test::oneScreen();
        view = panel::test::showControlPanel(window, *state, clock, std::move(options));
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }
    panel::FullPanel* full() const { return view->fullPanel(); }
    double naturalWidth() const { return view->viewState().panelNaturalSize().width(); }
    void save(const std::string& name) {
        const QImage shot = window->grab().toImage();
        const auto dir = ovistra::test::outputDir() / "settings";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(shot.save(QString::fromStdString((dir / name).string())));
    }
};

// The header's gear and the view's Back button change showSettings inside a 0.22 s ease-in-out
// animation: the panel body and the settings view fade into each other while the panel goes
// from 1248 to 829 points and back; the midway frames are written for looking at.
TEST_F(PanelSettings, GearAndBackCrossFadeTheSettingsViewWhileThePanelChangesWidth) {
    EXPECT_EQ(panel::kSettingsSwitchAnimation, (ui::Animation{220, ui::Curve::easeInOut}));
    ASSERT_DOUBLE_EQ(naturalWidth(), 1248);
    ovistra::test::AnimationClock animations;
    const QSize bodyBefore = full()->body()->size();

    click(full()->header()->button(panel::HeaderControl::settings));
    ASSERT_TRUE(state->showSettings());
    QWidget* settingsView = full()->settingsView();
    ASSERT_NE(settingsView, nullptr);
    ui::TransitionGhost* out = ui::TransitionGhost::of(full()->body());
    ui::TransitionGhost* in = ui::TransitionGhost::of(settingsView);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(out->inserting());
    EXPECT_TRUE(in->inserting());
    // What goes out is pictured as it stood, not squeezed into the view's width first (the
    // header's controls, shown as the change is told, lay the panel out at once).
    EXPECT_EQ(out->targetRect().size(), bodyBefore);
    // Both in their places at once, and only faded: no move.
    EXPECT_TRUE(full()->body()->isHidden());
    animations.advance(110ms);
    EXPECT_NEAR(out->look().opacity, 0.5, 0.01);
    EXPECT_NEAR(in->look().opacity, 0.5, 0.01);
    EXPECT_DOUBLE_EQ(in->look().dx, 0);
    EXPECT_NEAR(naturalWidth(), (1248 + 829) / 2.0, 1);
    EXPECT_NEAR(window->width(), naturalWidth() * view->viewState().fitScale(), 3);
    save("panel-settings-midway.png");
    animations.advance(110ms);
    settle();
    EXPECT_EQ(ui::TransitionGhost::of(settingsView), nullptr);
    EXPECT_TRUE(settingsView->isVisible());
    EXPECT_FALSE(full()->body()->isVisible());
    EXPECT_DOUBLE_EQ(naturalWidth(), 829);
    EXPECT_NEAR(window->width(), 829 * view->viewState().fitScale(), 2);
    save("panel-settings-end.png");

    const QSize viewBefore = settingsView->size();
    click(settingsView->findChild<QAbstractButton*>("settingsBack"));
    ASSERT_FALSE(state->showSettings());
    out = nullptr;
    // What goes out fades over the whole window, which narrows past it.
    for (auto* ghost : window->findChildren<ui::TransitionGhost*>()) {
        if (!ghost->inserting()) out = ghost;
    }
    in = ui::TransitionGhost::of(full()->body());
    ASSERT_NE(out, nullptr) << "the settings view's picture fades out";
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(out->targetRect().size(), viewBefore);
    animations.advance(110ms);
    EXPECT_NEAR(out->look().opacity, 0.5, 0.01);
    EXPECT_NEAR(in->look().opacity, 0.5, 0.01);
    EXPECT_NEAR(naturalWidth(), (1248 + 829) / 2.0, 1);
    save("panel-settings-back-midway.png");
    animations.advance(110ms);
    settle();
    EXPECT_TRUE(full()->body()->isVisible());
    EXPECT_EQ(full()->settingsView(), nullptr);
    EXPECT_TRUE(window->findChildren<ui::TransitionGhost*>().isEmpty());
    EXPECT_DOUBLE_EQ(naturalWidth(), 1248);
    EXPECT_NEAR(window->width(), 1248 * view->viewState().fitScale(), 2);
}

// An animated change is shown from kept pictures, over the whole panel while it runs and with the
// pointer passing through to the panel, and gone when it ends. What the pictures end in is what
// the panel then paints itself: the same pieces at the same places over the same background
// (the header's row is the header's own, drawn live).
TEST_F(PanelSettings, AChangeIsShownFromPicturesThatEndAsThePanelPaintsItself) {
    ovistra::test::AnimationClock animations;
    auto* compositor = view->findChild<panel::ChangeCompositor*>();
    ASSERT_NE(compositor, nullptr);
    EXPECT_FALSE(compositor->isVisible());
    EXPECT_TRUE(compositor->testAttribute(Qt::WA_TransparentForMouseEvents));
    struct Step {
        const char* name;
        std::function<QWidget*()> target;
    };
    const Step steps[] = {
        {"gear", [&] { return full()->header()->button(panel::HeaderControl::settings); }},
        {"back",
         [&]() -> QWidget* {
             return full()->settingsView()
                        ? full()->settingsView()->findChild<QAbstractButton*>("settingsBack")
                        : nullptr;
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        click(step.target());
        animations.advance(10ms);
        ASSERT_TRUE(compositor->isVisible());
        EXPECT_EQ(compositor->geometry(), view->rect());
        const QImage settled = compositor->settledPicture().copy();
        ASSERT_FALSE(settled.isNull());
        animations.advance(100ms);
        save(std::string("composed-") + step.name + "-midway.png");
        animations.advance(200ms);
        settle();
        EXPECT_FALSE(compositor->isVisible());

        const QImage live = view->grab().toImage().convertToFormat(settled.format());
        const QRect header = full()->header()->geometry().translated(full()->pos());
        const QRect compared = live.rect() & settled.rect();
        EXPECT_EQ(compared.size(), live.size()) << "the pictures cover the settled window";
        long differing = 0, total = 0;
        for (int y = compared.top(); y <= compared.bottom(); ++y) {
            if (y >= header.top() && y <= header.bottom()) {
                continue;
            }
            const auto* a = reinterpret_cast<const QRgb*>(live.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(settled.constScanLine(y));
            for (int x = compared.left(); x <= compared.right(); ++x) {
                ++total;
                const QRgb p = a[x], q = b[x];
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                    std::abs(qBlue(p) - qBlue(q)) > 2) {
                    ++differing;
                }
            }
        }
        EXPECT_LT(differing, total / 1000) << differing << " of " << total << " pixels differ";
        const auto dir = ovistra::test::outputDir() / "settings";
        std::filesystem::create_directories(dir);
        settled.save(QString::fromStdString(
            (dir / (std::string("composed-") + step.name + "-settled.png")).string()));
        live.save(QString::fromStdString(
            (dir / (std::string("composed-") + step.name + "-live.png")).string()));
    }
}

// Showing the settings from elsewhere (the menu, the Remote Screen row) is no animation.
TEST_F(PanelSettings, OpeningTheSettingsFromElsewhereIsAtOnce) {
    ovistra::test::AnimationClock animations;
    state->openSettings(AppState::SettingsPage::about);
    settle();
    EXPECT_TRUE(full()->settingsView()->isVisible());
    EXPECT_TRUE(full()->findChildren<ui::TransitionGhost*>().isEmpty());
    EXPECT_FALSE(full()->resizing());
    EXPECT_DOUBLE_EQ(naturalWidth(), 829);
}

}  // namespace
}  // namespace ovistra::settings
