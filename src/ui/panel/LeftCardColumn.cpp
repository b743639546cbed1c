#include "ui/panel/LeftCardColumn.h"

#include <QVBoxLayout>

#include "session/AppState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/AutoStartToggle.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/DisplayListModel.h"
#include "ui/panel/DisplayListView.h"
#include "ui/panel/ModeSelector.h"
#include "ui/panel/PanelCard.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/SwitchRow.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {

// A leading column of one piece of a card, `spacing` between its items.
QWidget* group(QWidget* content, double spacing, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(holder, l, spacing);
    l->addWidget(content);
    return holder;
}

}  // namespace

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
    sourceList_ = new DisplayListView(context, DisplayListView::Role::source, sourceCard_);
    context.attachGuide(sourceList_, QStringLiteral("source"));
    sourceCard_->addContent(sourceList_);
    blankRow_ = new SwitchRow(QStringLiteral("moon.fill"), sourceCard_);
    blankRow_->setObjectName(QStringLiteral("blankSourceRow"));
    context.attachGuide(blankRow_, QStringLiteral("blanksource"));
    sourceCard_->addContent(blankRow_);
    singleRow_ = new SwitchRow(QStringLiteral("visionpro"), sourceCard_);
    singleRow_->setObjectName(QStringLiteral("singleGlassesRow"));
    context.attachGuide(singleRow_, QStringLiteral("singleglasses"));
    sourceCard_->addContent(singleRow_);
    insertCard(sourceCard_);

    outputCard_ = new PanelCard(outputCardTitle(lang), QStringLiteral("eyeglasses"),
                                ui::Theme::accentTeal(), state.advancedMode(), this);
    outputCard_->setObjectName(QStringLiteral("outputCard"));
    autoStart_ = new AutoStartToggle(context, outputCard_);
    outputCard_->setTrailing(autoStart_);
    outputList_ = new DisplayListView(context, DisplayListView::Role::output, outputCard_);
    outputListHolder_ = outputList_;
    outputCard_->addContent(outputList_);
    if (cards.outputFormatControls) {
        outputCard_->addContent(
            group(cards.outputFormatControls(context, outputCard_), 8, outputCard_));
    }
    if (cards.remoteScreenRow) {
        QWidget* remote = group(cards.remoteScreenRow(context, outputCard_), 8, outputCard_);
        context.attachGuide(remote, QStringLiteral("remotescreen"));
        outputCard_->addContent(remote);
    }
    insertCard(outputCard_);

    AppState* st = &state;
    connect(blankRow_->toggle(), &QAbstractButton::toggled, this, [st](bool on) {
        if (st->blankSourceDuringConvert() != on) {
            st->setBlankSourceDuringConvert(on);
        }
    });
    connect(singleRow_->toggle(), &QAbstractButton::toggled, this, [st](bool on) {
        if (st->singleGlassesMode() != on) {
            st->setSingleGlassesMode(on);
        }
    });
    for (auto signal : {&AppState::languageChanged, &AppState::advancedModeChanged,
                        &AppState::singleGlassesModeChanged, &AppState::remoteScreenModeChanged,
                        &AppState::statusChanged, &AppState::blankSourceDuringConvertChanged}) {
        connect(st, signal, this, &LeftCardColumn::refresh);
    }
    refresh();
}

void LeftCardColumn::hostPresetCard(QWidget* card) {
    if (!holds(card)) {
        insertCard(card);
    }
}

void LeftCardColumn::refresh() {
    const AppState& state = context_.state();
    const AppLanguage lang = context_.lang();
    sourceCard_->setTitle(sourceCardTitle(lang));
    outputCard_->setTitle(outputCardTitle(lang));
    outputCard_->setStretch(state.advancedMode());
    blankRow_->setText(blankSourceText(lang));
    singleRow_->setText(singleGlassesText(lang));
    blankRow_->toggle()->setChecked(state.blankSourceDuringConvert());
    singleRow_->toggle()->setChecked(state.singleGlassesMode());

    const CardEnables e =
        cardEnables(state.singleGlassesMode(), state.remoteScreenMode(), state.status().isActive());
    setDisabledDimmed(sourceList_, !e.sourceList);
    setDisabledDimmed(blankRow_, !e.blankSourceRow);
    setDisabledDimmed(singleRow_, !e.singleGlassesRow);
    // While a session is active only the switch is off limits; the row stays readable.
    setDisabledDimmed(singleRow_->toggle(), e.singleGlassesRow && !e.singleGlassesSwitch);
    setDisabledDimmed(outputListHolder_, !e.outputList);
}

}  // namespace ovistra::panel
