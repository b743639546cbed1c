/*
 * Builds the bodies of the two display cards and keeps their controls in step with the app state.
 * A switch the user flips is written to the state, and the connected state signals run refresh(),
 * which reads the current values again instead of tracking what changed. Which controls are live
 * is decided by cardEnables(); refresh() only applies the answer. The display lists fill
 * themselves, so here they are just dimmed. Both constructors call refresh() last, because it uses
 * the widgets made before it.
 */
#include "ui/panel/DisplayCardContents.h"

#include <QVBoxLayout>

#include "session/AppState.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/DisplayListModel.h"
#include "ui/panel/DisplayListView.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/SwitchRow.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {

// The card body's rhythm: 10 between the pieces of a card.
constexpr double kContentSpacing = 10;

QVBoxLayout* contentColumn(QWidget* w) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(w, l, kContentSpacing);
    return l;
}

// A leading column of one piece of a card, `spacing` between its items.
QWidget* group(QWidget* content, double spacing, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(holder, l, spacing);
    // Adding to the layout makes the holder the parent of `content`, whatever parent it was
    // created with, so it is deleted along with the holder.
    l->addWidget(content);
    return holder;
}

}  // namespace

SourceCardContent::SourceCardContent(PanelContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("sourceCardContent"));
    QVBoxLayout* column = contentColumn(this);
    list_ = new DisplayListView(context, DisplayListView::Role::source, this);
    context.attachGuide(list_, QStringLiteral("source"));
    column->addWidget(list_);
    blankRow_ = new SwitchRow(QStringLiteral("moon.fill"), this);
    blankRow_->setObjectName(QStringLiteral("blankSourceRow"));
    context.attachGuide(blankRow_, QStringLiteral("blanksource"));
    column->addWidget(blankRow_);
    singleRow_ = new SwitchRow(QStringLiteral("visionpro"), this);
    singleRow_->setObjectName(QStringLiteral("singleGlassesRow"));
    context.attachGuide(singleRow_, QStringLiteral("singleglasses"));
    column->addWidget(singleRow_);

    AppState* st = &context.state();
    // refresh() calls setChecked(), which emits toggled when the value changes. By then the state
    // already holds that value, so the comparison ends the round trip there and only a real change
    // by the user is written back.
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
    // These are the inputs refresh() reads: the language for the two texts, the rest for the
    // switches and for cardEnables(). A new input needs its signal added here, or the card goes
    // stale.
    for (auto signal : {&AppState::languageChanged, &AppState::singleGlassesModeChanged,
                        &AppState::remoteScreenModeChanged, &AppState::statusChanged,
                        &AppState::blankSourceDuringConvertChanged}) {
        connect(st, signal, this, &SourceCardContent::refresh);
    }
    refresh();
}

void SourceCardContent::refresh() {
    const AppState& state = context_.state();
    const AppLanguage lang = context_.lang();
    blankRow_->setText(blankSourceText(lang));
    singleRow_->setText(singleGlassesText(lang));
    blankRow_->toggle()->setChecked(state.blankSourceDuringConvert());
    singleRow_->toggle()->setChecked(state.singleGlassesMode());
    const CardEnables e =
        cardEnables(state.singleGlassesMode(), state.remoteScreenMode(), state.status().isActive());
    setDisabledDimmed(list_, !e.sourceList);
    setDisabledDimmed(blankRow_, !e.blankSourceRow);
    // The switch is dimmed on its own only while its row is live. With the row dimmed as well the
    // two effects would multiply, 0.4 × 0.4 = 0.16. In that case the switch is set enabled here
    // but still takes no input, since Qt keeps the children of a disabled widget disabled.
    setDisabledDimmed(singleRow_, !e.singleGlassesRow);
    // While a session is active only the switch is off limits; the row stays readable.
    setDisabledDimmed(singleRow_->toggle(), e.singleGlassesRow && !e.singleGlassesSwitch);
}

OutputCardContent::OutputCardContent(PanelContext& context, const PanelCards& cards,
                                     QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("outputCardContent"));
    QVBoxLayout* column = contentColumn(this);
    list_ = new DisplayListView(context, DisplayListView::Role::output, this);
    column->addWidget(list_);
    // The factory is optional: without one the card simply has no such piece.
    if (cards.outputFormatControls) {
        column->addWidget(group(cards.outputFormatControls(context, this), 8, this));
    }
    if (cards.remoteScreenRow) {
        QWidget* remote = group(cards.remoteScreenRow(context, this), 8, this);
        context.attachGuide(remote, QStringLiteral("remotescreen"));
        column->addWidget(remote);
    }
    AppState* st = &context.state();
    // The language is not needed here, because refresh() sets no text and the list listens for it
    // itself.
    for (auto signal : {&AppState::singleGlassesModeChanged, &AppState::remoteScreenModeChanged,
                        &AppState::statusChanged}) {
        connect(st, signal, this, &OutputCardContent::refresh);
    }
    refresh();
}

void OutputCardContent::refresh() {
    const AppState& state = context_.state();
    const CardEnables e =
        cardEnables(state.singleGlassesMode(), state.remoteScreenMode(), state.status().isActive());
    setDisabledDimmed(list_, !e.outputList);
}

}  // namespace ovistra::panel
