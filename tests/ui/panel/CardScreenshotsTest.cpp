#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/AutoStartToggle.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/KnobControls.h"
#include "ui/panel/OutputFormatControls.h"
#include "ui/panel/PanelCard.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/RemoteScreenRow.h"
#include "ui/panel/RightCardColumn.h"

namespace ovistra::panel {
namespace {

// The output card's lower part as the panel stacks it: format controls, then the Remote
// Screen row, under the card's header with the auto-start switch.
QWidget* outputCard(AppState& state, PanelViewState& view) {
    auto* content = new QWidget;
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(new OutputFormatControls(state, view));
    l->addWidget(new RemoteScreenRow(state, view));
    auto* card =
        new PanelCard(state.language() == AppLanguage::th ? QString::fromUtf8("จอปลายทาง")
                                                          : QStringLiteral("Output Display"),
                      QStringLiteral("eyeglasses"), ui::Theme::accentTeal(), state.advancedMode(),
                      content, new AutoStartToggle(state, view));
    ui::UiScale::bindFixedWidth(card, columnWidth(PanelColumn::left));
    return card;
}

struct Shot {
    const char* name;
    AppLanguage lang;
    bool advanced;
};

class CardScreenshots : public ::testing::TestWithParam<Shot> {};

TEST_P(CardScreenshots, CardsRenderInBothLanguagesAndLayouts) {
    const Shot shot = GetParam();
    test::CardFixture fx;
    fx.state->setLanguage(shot.lang);
    fx.state->setAdvancedMode(shot.advanced);
    fx.store.set("ui.scenePreset", std::string("still"));
    fx.state->applyPreset(ScenePreset::still);
    fx.state->setRemoteScreenMode(shot.advanced);
    fx.state->setRemotePhase(RemotePhase::waiting());
    fx.state->stats().setAutoConvergenceNow(0.62);
    fx.state->setAutoConvergence(true);
    fx.state->setForegroundEmphasis(0.5);
    fx.settle();

    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(kColumnGap));
    row->setAlignment(Qt::AlignTop);
    if (shot.advanced) {
        row->addWidget(outputCard(*fx.state, fx.view), 0, Qt::AlignTop);
        row->addWidget(new RightCardColumn(*fx.state, fx.store, fx.view));
        auto* image =
            new PanelCard(imageCardTitle(shot.lang), QStringLiteral("cube.transparent"),
                          ui::Theme::purple(), false, new KnobControls(*fx.state, fx.view));
        ui::UiScale::bindFixedWidth(image, columnWidth(PanelColumn::image));
        row->addWidget(image, 0, Qt::AlignTop);
    } else {
        auto* left = new QWidget;
        auto* column = new QVBoxLayout(left);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(outputCard(*fx.state, fx.view));
        column->addWidget(makePresetCard(*fx.state, fx.store, fx.view), 1);
        left->setMinimumHeight(760);
        row->addWidget(left);
    }
    auto window = test::showOnPanel(page);
    fx.settle();
    const QImage img = test::screenshot(window.get(), shot.name);
    EXPECT_GT(img.width(), 300);
    // The gold of the chosen preset reaches the picture.
    bool gold = false;
    for (int y = 0; y < img.height() && !gold; y += 2) {
        for (int x = 0; x < img.width() && !gold; x += 2) {
            const QColor c = img.pixelColor(x, y);
            gold = std::abs(c.red() - ui::Theme::gold().red()) < 4 &&
                   std::abs(c.green() - ui::Theme::gold().green()) < 4 &&
                   std::abs(c.blue() - ui::Theme::gold().blue()) < 4;
        }
    }
    EXPECT_TRUE(gold);
}

INSTANTIATE_TEST_SUITE_P(Panel, CardScreenshots,
                         ::testing::Values(Shot{"cards-advanced-en", AppLanguage::en, true},
                                           Shot{"cards-advanced-th", AppLanguage::th, true},
                                           Shot{"cards-basic-en", AppLanguage::en, false},
                                           Shot{"cards-basic-th", AppLanguage::th, false}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
}  // namespace ovistra::panel
