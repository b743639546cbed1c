#include "ui/panel/AutoStartToggle.h"

#include <QHBoxLayout>
#include <QLabel>

#include "session/AppState.h"
#include "ui/kit/HoverHelpers.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/DeferredRefresh.h"
#include "ui/panel/DisplayListModel.h"
#include "ui/panel/OutputControlsModel.h"
#include "ui/panel/PanelGuide.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/PanelViewState.h"

namespace ovistra::panel {

using ui::UiScale;

AutoStartToggle::AutoStartToggle(AppState& state, PanelViewState& view, QWidget* parent)
    : QWidget(parent),
      state_(state),
      view_(view),
      refresh_(new DeferredRefresh(this, [this] { refresh(); })) {
    setObjectName(QStringLiteral("autoStartToggle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, row, 6);
    label_ = panelLabel({}, ui::TextStyle::caption, QFont::DemiBold, ui::at(QColor(Qt::white), 0.9),
                        this);
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    switch_ = new ui::ThemedSwitch(this);
    switch_->setControlSize(ui::ThemedSwitch::Size::mini);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        if (enabledNow()) {
            state_.setAutoStartEnabled(on);
        }
        refresh_->request();
    });
    attachGuide(this, QString::fromLatin1(kAutoStartGuideId), state, view);

    for (auto signal :
         {&AppState::languageChanged, &AppState::statusChanged, &AppState::singleGlassesModeChanged,
          &AppState::remoteScreenModeChanged, &AppState::autoStartEnabledChanged,
          &AppState::advancedModeChanged, &AppState::guideDialogEnabledChanged}) {
        connect(&state, signal, refresh_, &DeferredRefresh::request);
    }
    connect(&view, &PanelViewState::compactModeChanged, refresh_, &DeferredRefresh::request);
    refresh();
}

bool AutoStartToggle::enabledNow() const {
    return cardEnables(state_.singleGlassesMode(), state_.remoteScreenMode(),
                       state_.status().isActive())
        .autoStartToggle;
}

void AutoStartToggle::refresh() {
    const AppLanguage lang = state_.language();
    label_->setText(autoStartLabel(lang));
    switch_->setChecked(state_.autoStartEnabled());
    const bool enabled = enabledNow();
    setEnabled(enabled);
    setViewOpacity(this, enabled ? 1.0 : 0.4);
    ui::ConditionalHelp::apply(this, autoStartTooltip(lang), !panelGuideActive(state_, view_));
}

}  // namespace ovistra::panel
