/*
 * Lays out the format, hint, resolution and ratio rows in a two-column grid and keeps them in step
 * with AppState. A choice goes from a control into a state setter; the state's signals then ask
 * the DeferredRefresh for refresh(), which reads texts, options and visibility back from the
 * state. The resolution row can sit beside its label or below it, and both refresh() and a resize
 * of the grid's host work that out again.
 */
#include "ui/panel/OutputFormatControls.h"

#include <algorithm>

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "session/AppState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/CardDivider.h"
#include "ui/panel/DeferredRefresh.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/FullSBSHint.h"
#include "ui/panel/LockedSegmented.h"
#include "ui/panel/OutputControlsModel.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/ResolutionMenuButton.h"

namespace ovistra::panel {

using ui::UiScale;

OutputFormatControls::OutputFormatControls(PanelContext& context, QWidget* parent)
    : QWidget(parent),
      state_(context.state()),
      refresh_(new DeferredRefresh(this, [this] { refresh(); })) {
    setObjectName(QStringLiteral("outputFormatControls"));
    // Natural height: a stretching card puts its spare height below, not between the rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, column, 8);
    column->addWidget(new CardDivider(this));

    auto* gridHost = new QWidget(this);
    auto* grid = new QGridLayout(gridHost);
    gridHost_ = gridHost;
    grid_ = grid;
    grid->setContentsMargins(0, 0, 0, 0);
    // The casts cut fractions off, so a factor of 1.25 gives a horizontal gap of 12, not 12.5.
    // placeResolutionRow() reads this gap back from the grid, so its sum is in scaled units too.
    UiScale::bind(gridHost, [grid](double f) {
        grid->setHorizontalSpacing(static_cast<int>(10 * f));
        grid->setVerticalSpacing(static_cast<int>(8 * f));
    });
    const QColor labelColour = ui::at(QColor(Qt::white), 0.85);
    auto label = [&] {
        return panelLabel({}, ui::TextStyle::callout, QFont::Normal, labelColour, gridHost);
    };
    formatLabel_ = label();
    format_ = new LockedSegmented(gridHost);
    hint_ = new FullSBSHint(gridHost);
    resolutionLabel_ = label();
    resolution_ = new ResolutionMenuButton(gridHost);
    ratioLabel_ = label();
    ratio_ = new LockedSegmented(gridHost);
    grid->addWidget(formatLabel_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(format_, 0, 1);
    grid->addWidget(hint_, 1, 0, 1, 2);
    grid->addWidget(resolutionLabel_, 2, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(resolution_, 2, 1);
    // Row 3 holds the resolution menu while it is stacked under its label.
    grid->addWidget(ratioLabel_, 4, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(ratio_, 4, 1);
    grid->setColumnStretch(1, 1);
    column->addWidget(gridHost);
    gridHost->installEventFilter(this);

    // Label and control of a row share one guide id. The hint has no OutputRow value of its own
    // and takes the format row's.
    context.attachGuide(formatLabel_, outputRowGuideId(OutputRow::format));
    context.attachGuide(format_, outputRowGuideId(OutputRow::format));
    context.attachGuide(hint_, outputRowGuideId(OutputRow::format));
    context.attachGuide(resolutionLabel_, outputRowGuideId(OutputRow::resolution));
    context.attachGuide(resolution_, outputRowGuideId(OutputRow::resolution));
    context.attachGuide(ratioLabel_, outputRowGuideId(OutputRow::ratio));
    context.attachGuide(ratio_, outputRowGuideId(OutputRow::ratio));

    // The lambdas read state_ when they are called, not now. Whatever formatOptions() or
    // ratioOptions() depends on therefore needs its change signal in the list further down, or the
    // picker would show old options.
    pickerRefreshes_.push_back(bindPicker<SBSFormat>(
        format_, [this] { return formatOptions(state_.remoteScreenMode(), state_.status()); },
        [this] { return state_.sbsFormat(); }, [this](SBSFormat f) { state_.setSbsFormat(f); }));
    pickerRefreshes_.push_back(bindPicker<OutputRatioMode>(
        ratio_, [this] { return ratioOptions(state_.language()); },
        [this] { return state_.outputRatio(); },
        [this](OutputRatioMode r) { state_.setOutputRatio(r); }));
    connect(resolution_, &ResolutionMenuButton::chosen, this,
            &OutputFormatControls::chooseResolution);

    // The braced list gives all its elements one type, so a signal with other parameters does not
    // fit in and needs a connect() of its own.
    for (auto signal :
         {&AppState::languageChanged, &AppState::statusChanged, &AppState::remoteScreenModeChanged,
          &AppState::sbsFormatChanged, &AppState::outputRatioChanged, &AppState::outputKeyChanged,
          &AppState::outputModePrefsChanged, &AppState::displaysChanged,
          &AppState::glassesOverridesChanged, &AppState::singleGlassesModeChanged}) {
        connect(&state_, signal, refresh_, &DeferredRefresh::request);
    }
    // The labels were made with empty texts; this direct call fills them without waiting for a
    // signal.
    refresh();
}

// Picking what is already pinned changes nothing, so a running session is not torn down and
// the glasses do not go through a mode switch for it.
void OutputFormatControls::chooseResolution(std::optional<std::int64_t> modeId) {
    if (!resolutionChoiceChanges(state_.outputKey(), state_.outputModePrefs(), modeId)) return;
    state_.setOutputModePref(modeId);
}

void OutputFormatControls::refresh() {
    const AppLanguage lang = state_.language();
    formatLabel_->setText(outputRowLabel(OutputRow::format, lang));
    resolutionLabel_->setText(outputRowLabel(OutputRow::resolution, lang));
    ratioLabel_->setText(outputRowLabel(OutputRow::ratio, lang));
    for (const auto& r : pickerRefreshes_) r();

    hint_->setText(fullSBSHintText(lang));
    hint_->setVisible(state_.fullSBSHintVisible());

    const auto offered = state_.availableOutputModes();
    // With no modes offered the whole row is hidden and the menu keeps its previous model; the
    // next refresh() that finds modes replaces it.
    const bool showResolution = !offered.empty();
    resolutionLabel_->setVisible(showResolution);
    resolution_->setVisible(showResolution);
    if (showResolution) {
        resolution_->setMenuModel(
            panel::resolutionMenu(state_.outputKey(), state_.outputModePrefs(), offered,
                                  QString::fromStdString(state_.autoModeLabel())));
    }
    const bool menuEnabled = resolutionMenuEnabled(state_.remoteScreenMode());
    setDisabledDimmed(resolution_, !menuEnabled);
    // Comes last because new label texts or a new menu title change the size hints it measures,
    // and that can happen without any resize of the host.
    placeResolutionRow();
}

bool OutputFormatControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == gridHost_ && event->type() == QEvent::Resize) {
        placeResolutionRow();
    }
    // The resize is only observed, not consumed, so the host still handles it.
    return QWidget::eventFilter(watched, event);
}

// Only the width decides (the placement changes the height alone), so a resize it causes
// leaves the choice as it is.
void OutputFormatControls::placeResolutionRow() {
    // All three labels count because they share column 0. The resolution label is measured even
    // while stacked, so the result does not depend on the current placement and cannot flip back
    // and forth.
    const int labels = std::max({formatLabel_->sizeHint().width(), ratioLabel_->sizeHint().width(),
                                 resolutionLabel_->sizeHint().width()});
    // With labels of 120, a gap of 10 and a button of 200, 330 is needed: a host 320 wide stacks
    // the row, one exactly 330 wide does not. A host with no width yet counts as unstacked.
    const int needed = labels + grid_->horizontalSpacing() + resolution_->sizeHint().width();
    const bool stack = gridHost_->width() > 0 && needed > gridHost_->width();
    if (stack == stacked_) {
        return;
    }
    stacked_ = stack;
    // Takes only the layout items out; both widgets stay children of the host and keep their
    // connections. Row 3 is free for the button because the ratio row sits in row 4 in either
    // placement.
    grid_->removeWidget(resolutionLabel_);
    grid_->removeWidget(resolution_);
    if (stack) {
        grid_->addWidget(resolutionLabel_, 2, 0, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
        grid_->addWidget(resolution_, 3, 0, 1, 2);
    } else {
        grid_->addWidget(resolutionLabel_, 2, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid_->addWidget(resolution_, 2, 1);
    }
}

}  // namespace ovistra::panel
