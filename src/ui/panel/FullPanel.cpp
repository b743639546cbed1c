#include "ui/panel/FullPanel.h"

#include <QVBoxLayout>
#include <cmath>

#include "session/AppState.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/BannerStack.h"
#include "ui/panel/PanelBody.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/StatusBox.h"

namespace ovistra::panel {

using ui::UiScale;

FullPanel::FullPanel(PanelContext& context, PanelCards cards, std::optional<QPixmap> logo,
                     QWidget* parent)
    : QWidget(parent), context_(context), cards_(std::move(cards)) {
    setObjectName(QStringLiteral("fullPanel"));
    column_ = new QVBoxLayout(this);
    UiScale::bindMargins(this, column_,
                         QMarginsF(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding));
    UiScale::bindSpacing(this, column_, 12);
    column_->setAlignment(Qt::AlignTop);
    HeaderBar::Available available;
    available.guideColumn = static_cast<bool>(cards_.guideColumn);
    available.settingsView = static_cast<bool>(cards_.settingsView);
    available.compactSidebar = true;
    header_ = new HeaderBar(context, std::move(logo), available, this);
    column_->addWidget(header_);
    banners_ = new BannerStack(context, this);
    column_->addWidget(banners_);
    status_ = new StatusBox(context, this);
    column_->addWidget(status_);
    body_ = new PanelBody(context, cards_, this);
    column_->addWidget(body_);

    AppState* state = &context.state();
    for (auto signal : {&AppState::showSettingsChanged, &AppState::advancedModeChanged,
                        &AppState::guideDialogEnabledChanged}) {
        connect(state, signal, this, &FullPanel::applyWidth);
    }
    connect(state, &AppState::showSettingsChanged, this, &FullPanel::applySettings);
    UiScale::bind(this, [this](double) { applyWidth(); });
    applySettings();
}

double FullPanel::naturalWidth() const {
    const AppState& state = context_.state();
    // Without a settings view the body stays, and so does its width.
    const bool settings = state.showSettings() && cards_.settingsView;
    return panelWidth(settings, state.advancedMode(),
                      state.guideDialogEnabled() && static_cast<bool>(cards_.guideColumn));
}

int FullPanel::scaledHeight() const {
    const int w = width();
    if (layout()->hasHeightForWidth()) {
        return layout()->totalHeightForWidth(w);
    }
    return layout()->totalSizeHint().height();
}

void FullPanel::applyWidth() {
    setFixedWidth(static_cast<int>(std::lround(naturalWidth() * UiScale::of(this))));
}

void FullPanel::applySettings() {
    const bool show = context_.state().showSettings() && cards_.settingsView;
    if (show && !settings_) {
        // A new view each time it is shown, with its own initial state.
        settings_ = cards_.settingsView(context_, this);
        column_->addWidget(settings_);
        settings_->show();
    } else if (!show && settings_) {
        settings_->hide();
        settings_->deleteLater();
        settings_ = nullptr;
    }
    body_->setVisible(!show);
    // The warnings are about the conversion; the settings view has the whole column.
    banners_->setVisible(!show && !banners_->banners().isEmpty());
}

}  // namespace ovistra::panel
