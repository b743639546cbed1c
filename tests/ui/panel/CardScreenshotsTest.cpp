/*
 * Builds the whole control panel over a fake session, checks which controls show in its body, then
 * looks for the theme's gold in a picture of it. Language, layout, preset and remote mode are set
 * on the state before the view is built, so the view starts from them instead of switching to
 * them. The fixture must outlive the window, because the view works on the fixture's state and
 * clock.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "engine/LiveStats.h"
#include "session/RemoteHost.h"
#include "ui/kit/Theme.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/KnobControls.h"
#include "ui/panel/OutputFormatControls.h"
#include "ui/panel/PanelCards.h"
#include "ui/panel/PerformanceControls.h"
#include "ui/panel/PresetGrid.h"
#include "ui/panel/RemoteScreenRow.h"

namespace ovistra::panel {
namespace {

// The name serves twice, as the picture's file name and, with its hyphens replaced, as the suffix
// of the test's name, so it must be unique among the rows below.
struct Shot {
    const char* name;
    AppLanguage lang;
    bool advanced;
    bool remote;
};

class CardScreenshots : public ::testing::TestWithParam<Shot> {};

// The whole panel with this build's cards in its body, on one 1920 × 1080 screen.
TEST_P(CardScreenshots, CardsSitInThePanelBodyInBothLanguagesAndLayouts) {
    const Shot shot = GetParam();
    test::CardFixture fx;
    fx.state->setLanguage(shot.lang);
    fx.state->setAdvancedMode(shot.advanced);
    fx.state->applyPreset(ScenePreset::still);
    // standardCards gets the store and not the state, so the choice is written there as well.
    fx.store.set("ui.scenePreset", std::string("still"));
    fx.state->setRemoteScreenMode(shot.remote);
    fx.state->handleRemotePhase(RemoteHost::Phase::waiting());
    fx.state->stats().setAutoConvergenceNow(0.62);
    fx.state->setAutoConvergence(true);
    fx.state->setForegroundEmphasis(0.5);

    // Declared after the fixture, so it is destroyed first even when the assertion below returns
    // early.
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    ControlPanelView::Options options;
    options.cards = standardCards(fx.store);
    options.screenAccess = [] { return true; };
    options.screens = test::oneScreen();
    auto* view = new ControlPanelView(*fx.state, fx.clock, std::move(options), window.get());
    layout->addWidget(view);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (int i = 0; i < 5; ++i) {
        fx.settle();
        QTest::qWait(5);
    }

    // A control that was not found counts as hidden, so the basic layout passes whether the
    // advanced controls are absent or merely not shown.
    auto visible = [&](auto* w) { return w != nullptr && w->isVisibleTo(window.get()); };
    EXPECT_TRUE(visible(view->findChild<PresetGrid*>()));
    EXPECT_TRUE(visible(view->findChild<OutputFormatControls*>()));
    EXPECT_TRUE(visible(view->findChild<RemoteScreenRow*>()));
    EXPECT_EQ(visible(view->findChild<KnobControls*>()), shot.advanced);
    EXPECT_EQ(visible(view->findChild<PerformanceControls*>()), shot.advanced);

    const QImage img = test::screenshot(window.get(), shot.name);
    // The chosen preset's gold reaches the picture.
    bool gold = false;
    const QColor g = ui::Theme::gold();
    // Looks at one pixel in four and stops at the first whose red, green and blue each differ by
    // at most 3.
    for (int y = 0; y < img.height() && !gold; y += 2) {
        for (int x = 0; x < img.width() && !gold; x += 2) {
            const QColor c = img.pixelColor(x, y);
            gold = std::abs(c.red() - g.red()) < 4 && std::abs(c.green() - g.green()) < 4 &&
                   std::abs(c.blue() - g.blue()) < 4;
        }
    }
    EXPECT_TRUE(gold);
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(Panel, CardScreenshots,
                         ::testing::Values(Shot{"cards-advanced-en", AppLanguage::en, true, false},
                                           Shot{"cards-advanced-th", AppLanguage::th, true, false},
                                           Shot{"cards-advanced-remote-en", AppLanguage::en, true,
                                                true},
                                           Shot{"cards-basic-en", AppLanguage::en, false, false},
                                           Shot{"cards-basic-th", AppLanguage::th, false, false}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names: cards-basic-en becomes cards_basic_en.
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
}  // namespace ovistra::panel
