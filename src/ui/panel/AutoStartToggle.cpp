/*
 * Shows a caption and a switch that mirror one flag in AppState. A user's toggle is written to the
 * state, and change signals from the state and the panel view lead back to refresh, which reads
 * the flag, texts and availability again. The widget keeps no copy of the flag, so changes made
 * elsewhere show up the same way. The switch stands outside the row layout: a right margin
 * reserves its room and resizeEvent places it.
 */
#include "ui/panel/AutoStartToggle.h"

#include <QHBoxLayout>
#include <QLabel>

#include "session/AppState.h"
#include "ui/kit/HoverHelpers.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/DisplayListModel.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLabel.h"
#include "ui/panel/PanelViewState.h"

namespace ovistra::panel {

using ui::UiScale;

AutoStartToggle::AutoStartToggle(PanelContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("autoStartToggle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, row, 6);
    UiScale::bindFixedHeight(this, 22);
    label_ = plainLabel(QString(), ui::TextStyle::caption, QFont::DemiBold, ui::at(Qt::white, 0.9),
                        this);
    row->addWidget(label_);
    switch_ = new ui::ThemedSwitch(this);
    switch_->setObjectName(QStringLiteral("autoStartSwitch"));
    // The switch's hover halo reaches beyond the 22-high row: the switch is placed by hand,
    // centred on the row, and only its track takes room in the layout.
    UiScale::bind(this, [row, this](double) {
        // The margin is the track's width plus a gap of 6 that grows with the scale, so 9 at scale
        // 1.5. Without it the label could run under the switch, which the layout does not know
        // about.
        row->setContentsMargins(
            0, 0, static_cast<int>(switch_->trackRect().width() + 6 * UiScale::of(this)), 0);
    });
    AppState* state = &context.state();
    // This also fires when refresh sets the switch from the state; the comparison then finds both
    // equal and ends the round trip there.
    connect(switch_, &QAbstractButton::toggled, this, [state](bool on) {
        if (state->autoStartEnabled() != on) {
            state->setAutoStartEnabled(on);
        }
    });
    for (auto signal :
         {&AppState::autoStartEnabledChanged, &AppState::singleGlassesModeChanged,
          &AppState::remoteScreenModeChanged, &AppState::statusChanged, &AppState::languageChanged,
          &AppState::advancedModeChanged, &AppState::guideDialogEnabledChanged}) {
        connect(state, signal, this, &AutoStartToggle::refresh);
    }
    connect(&context.view(), &PanelViewState::compactModeChanged, this, &AutoStartToggle::refresh);
    context.attachGuide(this, QStringLiteral("autostart"));
    // The label was made with an empty text, so this first call fills in the wording, mark and
    // dimming.
    refresh();
}

void AutoStartToggle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize hint = switch_->sizeHint();
    const QRectF track = switch_->trackRect();
    // Lines up the track's right edge, not the widget's, with the row's right edge. With a row 200
    // wide and a track from 8 to 44, x is 156 and the track ends at 200. A hint 34 high in a row
    // of 22 gives y = -6, which keeps it centred.
    switch_->setGeometry(static_cast<int>(width() - track.right()), (height() - hint.height()) / 2,
                         hint.width(), hint.height());
}

void AutoStartToggle::refresh() {
    const AppState& state = context_.state();
    const AppLanguage lang = context_.lang();
    label_->setText(autoStartLabel(lang));
    switch_->setAccessibleName(autoStartLabel(lang));
    switch_->setChecked(state.autoStartEnabled());
    const CardEnables enables =
        cardEnables(state.singleGlassesMode(), state.remoteScreenMode(), state.status().isActive());
    // The helper takes "disabled", hence the negation.
    setDisabledDimmed(this, !enables.autoStartToggle);
    // While the guide is live it explains the switch; otherwise the tooltip does.
    ui::ConditionalHelp::apply(this, autoStartTooltip(lang), !context_.guideActive());
}

}  // namespace ovistra::panel
