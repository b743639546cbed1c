/*
 * Builds the preset and performance cards from a shared panel context and keeps them in step with
 * the application state. Each builder creates the card first, adds its control widget, then
 * connects the state's signals to the card.
 */
#include "ui/panel/SettingsCards.h"

#include "session/AppState.h"
#include "ui/kit/Theme.h"
#include "ui/panel/PanelCard.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PerformanceControls.h"
#include "ui/panel/PresetCardModel.h"
#include "ui/panel/PresetGrid.h"

namespace ovistra::panel {

// The lambdas hold the state by reference, and with the card as context object they stop when it
// is destroyed.
PanelCard* makePresetCard(PanelContext& context, platform::SettingsStore& store, QWidget* parent) {
    AppState& state = context.state();
    auto* card = new PanelCard(presetCardTitle(state.language()), QStringLiteral("wand.and.stars"),
                               ui::Theme::accentPink(), !state.advancedMode(), parent);
    card->setObjectName(QStringLiteral("presetCard"));
    // The card must exist before the grid because it is the grid's parent.
    card->addContent(new PresetGrid(context, store, card));
    QObject::connect(&state, &AppState::languageChanged, card,
                     [card, &state] { card->setTitle(presetCardTitle(state.language())); });
    QObject::connect(&state, &AppState::advancedModeChanged, card,
                     [card, &state] { card->setStretch(!state.advancedMode()); });
    return card;
}

PanelCard* makePerformanceCard(PanelContext& context, QWidget* parent) {
    AppState& state = context.state();
    auto* card = new PanelCard(performanceCardTitle(state.language()), QStringLiteral("bolt.fill"),
                               ui::Theme::gold(), true, parent);
    card->setObjectName(QStringLiteral("performanceCard"));
    // The same order applies here: the controls are created as children of the finished card.
    card->addContent(new PerformanceControls(context, card));
    QObject::connect(&state, &AppState::languageChanged, card,
                     [card, &state] { card->setTitle(performanceCardTitle(state.language())); });
    return card;
}

}  // namespace ovistra::panel
