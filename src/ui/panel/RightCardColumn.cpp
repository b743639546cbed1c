/*
 * Builds the preset and performance cards and stacks them in a column of fixed width. Each card
 * wraps a control widget as its content and follows the application state through signal
 * connections made when it is created. The column gets its typed accessors by casting the cards'
 * contents back, so they depend on what the two builder functions put in.
 */
#include "ui/panel/RightCardColumn.h"

#include <QPointer>
#include <QVBoxLayout>

#include "session/AppState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelCard.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PerformanceControls.h"
#include "ui/panel/PresetCardModel.h"
#include "ui/panel/PresetGrid.h"

namespace ovistra::panel {

// The card is the context object of both connections, so they end when it is destroyed. Its
// stretching is the inverse of the advanced mode, both at the start and on each change.
PanelCard* makePresetCard(AppState& state, platform::SettingsStore& store, PanelViewState& view,
                          QWidget* parent) {
    auto* grid = new PresetGrid(state, store, view);
    auto* card =
        new PanelCard(presetCardTitle(state.language()), QStringLiteral("wand.and.stars"),
                      ui::Theme::accentPink(), !state.advancedMode(), grid, nullptr, parent);
    card->setObjectName(QStringLiteral("presetCard"));
    QObject::connect(&state, &AppState::languageChanged, card,
                     [card, &state] { card->setTitle(presetCardTitle(state.language())); });
    QObject::connect(&state, &AppState::advancedModeChanged, card,
                     [card, &state] { card->setStretch(!state.advancedMode()); });
    return card;
}

PanelCard* makePerformanceCard(AppState& state, PanelViewState& view, QWidget* parent) {
    auto* controls = new PerformanceControls(state, view);
    auto* card = new PanelCard(performanceCardTitle(state.language()), QStringLiteral("bolt.fill"),
                               ui::Theme::gold(), true, controls, nullptr, parent);
    card->setObjectName(QStringLiteral("performanceCard"));
    QObject::connect(&state, &AppState::languageChanged, card,
                     [card, &state] { card->setTitle(performanceCardTitle(state.language())); });
    return card;
}

RightCardColumn::RightCardColumn(AppState& state, platform::SettingsStore& store,
                                 PanelViewState& view, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("rightCardColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    ui::UiScale::bindSpacing(this, column, 10);
    ui::UiScale::bindFixedWidth(this, columnWidth(PanelColumn::right));
    presetCard_ = makePresetCard(state, store, view, this);
    performanceCard_ = makePerformanceCard(state, view, this);
    column->addWidget(presetCard_);
    // The stretch factor of 1 gives the height left over to the performance card; the preset card
    // above it has factor 0.
    column->addWidget(performanceCard_, 1);
}

PresetGrid* RightCardColumn::presetGrid() const {
    // The cast is unchecked: it holds only while makePresetCard passes a PresetGrid as the card's
    // content.
    return static_cast<PresetGrid*>(presetCard_->content());
}

// As with the preset grid, this must change together with makePerformanceCard.
PerformanceControls* RightCardColumn::performanceControls() const {
    return static_cast<PerformanceControls*>(performanceCard_->content());
}

}  // namespace ovistra::panel
