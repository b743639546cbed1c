/*
 * Builds the left column and keeps it in step with the language and the mode. The constructor
 * creates the mode selector, the Source card and the Output card and inserts them in that order,
 * each card filled with its content widget before it goes in. Later changes arrive through two
 * AppState signals, which both lead to refresh(). The list and row getters forward to the content
 * widgets, so the column holds no second copy of those pointers.
 */
#include "ui/panel/LeftCardColumn.h"

#include "session/AppState.h"
#include "ui/kit/Theme.h"
#include "ui/panel/AutoStartToggle.h"
#include "ui/panel/DisplayCardContents.h"
#include "ui/panel/DisplayListModel.h"
#include "ui/panel/ModeSelector.h"
#include "ui/panel/PanelCard.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLayout.h"

namespace ovistra::panel {

LeftCardColumn::LeftCardColumn(PanelContext& context, const PanelCards& cards, QWidget* parent)
    : CardColumn(columnWidth(PanelColumn::left), parent), context_(context) {
    setObjectName(QStringLiteral("leftColumn"));
    AppState& state = context.state();
    const AppLanguage lang = context.lang();

    mode_ = new ModeSelector(context, this);
    insertCard(mode_);

    sourceCard_ = new PanelCard(sourceCardTitle(lang), QStringLiteral("rectangle.on.rectangle"),
                                ui::Theme::accentTeal(), false, this);
    sourceCard_->setObjectName(QStringLiteral("sourceCard"));
    sourceContent_ = new SourceCardContent(context, sourceCard_);
    sourceCard_->addContent(sourceContent_);
    insertCard(sourceCard_);

    outputCard_ = new PanelCard(outputCardTitle(lang), QStringLiteral("eyeglasses"),
                                ui::Theme::accentTeal(), state.advancedMode(), this);
    outputCard_->setObjectName(QStringLiteral("outputCard"));
    autoStart_ = new AutoStartToggle(context, outputCard_);
    outputCard_->setTrailing(autoStart_);
    outputContent_ = new OutputCardContent(context, cards, outputCard_);
    outputCard_->addContent(outputContent_);
    insertCard(outputCard_);

    // Looping over both signals works because they share one member-pointer type; a signal with
    // other parameters would need a connect of its own.
    AppState* st = &state;
    for (auto signal : {&AppState::languageChanged, &AppState::advancedModeChanged}) {
        connect(st, signal, this, &LeftCardColumn::refresh);
    }
    refresh();
}

// Calling this again with a card the column already holds changes nothing, so the caller need not
// track whether the card was handed over before.
void LeftCardColumn::hostPresetCard(QWidget* card) {
    if (!holds(card)) {
        insertCard(card);
    }
}

// Sets the titles and the stretch together whichever signal fired, so the slot needs no argument
// and can also serve as the constructor's last step.
void LeftCardColumn::refresh() {
    const AppLanguage lang = context_.lang();
    sourceCard_->setTitle(sourceCardTitle(lang));
    outputCard_->setTitle(outputCardTitle(lang));
    outputCard_->setStretch(context_.state().advancedMode());
}

DisplayListView* LeftCardColumn::sourceList() const {
    return sourceContent_->list();
}
DisplayListView* LeftCardColumn::outputList() const {
    return outputContent_->list();
}
SwitchRow* LeftCardColumn::blankSourceRow() const {
    return sourceContent_->blankSourceRow();
}
SwitchRow* LeftCardColumn::singleGlassesRow() const {
    return sourceContent_->singleGlassesRow();
}

}  // namespace ovistra::panel
