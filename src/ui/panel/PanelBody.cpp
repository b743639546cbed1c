#include "ui/panel/PanelBody.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "session/AppState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Transition.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/CardColumn.h"
#include "ui/panel/LeftCardColumn.h"
#include "ui/panel/MonitorStrip.h"
#include "ui/panel/PanelAnimations.h"
#include "ui/panel/PanelCard.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/StartButton.h"

namespace ovistra::panel {

using ui::UiScale;

PanelBody::PanelBody(PanelContext& context, const PanelCards& cards, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("PanelBody"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, column, 12);

    auto* rowWidget = new QWidget(this);
    rowWidget->setObjectName(QStringLiteral("columnRow"));
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    // Never narrower than its columns: while the panel's width animates the row runs on under
    // the panel's edge instead of pushing its fixed-width columns over one another.
    row->setSizeConstraint(QLayout::SetMinimumSize);
    UiScale::bindSpacing(rowWidget, row, kColumnGap);
    row->setAlignment(Qt::AlignLeft);

    left_ = new LeftCardColumn(context, cards, rowWidget);
    row->addWidget(left_);

    right_ = new CardColumn(columnWidth(PanelColumn::right), rowWidget);
    right_->setObjectName(QStringLiteral("rightColumn"));
    if (cards.presetCard) {
        preset_ = cards.presetCard(context, rowWidget);
    }
    if (cards.performanceCard) {
        right_->insertCard(cards.performanceCard(context, right_));
    }
    row->addWidget(right_);

    image_ = new CardColumn(columnWidth(PanelColumn::image), rowWidget);
    image_->setObjectName(QStringLiteral("imageColumn"));
    imageCard_ =
        new PanelCard(imageCardTitle(context.lang()), QStringLiteral("slider.horizontal.3"),
                      ui::Theme::purple(), true, image_);
    imageCard_->setObjectName(QStringLiteral("imageCard"));
    if (cards.imageKnobs) {
        imageCard_->addContent(cards.imageKnobs(context, imageCard_));
    }
    image_->insertCard(imageCard_);
    row->addWidget(image_);

    if (cards.guideColumn) {
        guide_ = cards.guideColumn(context, rowWidget);
        guide_->setObjectName(QStringLiteral("guideColumn"));
        UiScale::bindFixedWidth(guide_, columnWidth(PanelColumn::guide));
        row->addWidget(guide_);
    }
    column->addWidget(rowWidget);

    monitor_ = new MonitorStrip(context, this);
    column->addWidget(monitor_);
    start_ = new StartButton(context, this);
    column->addWidget(start_);

    AppState& state = context.state();
    connect(&state, &AppState::advancedModeChanged, this, &PanelBody::applyLayout);
    connect(&state, &AppState::guideDialogEnabledChanged, this, &PanelBody::applyLayout);
    connect(&state, &AppState::languageChanged, this,
            [this] { imageCard_->setTitle(imageCardTitle(context_.lang())); });
    applyLayout();
}

void PanelBody::applyLayout() {
    const AppState& state = context_.state();
    const bool advanced = state.advancedMode();
    const bool guide = advanced && state.guideDialogEnabled();
    // Inside an animated change what goes takes its picture first, as it is now: the right
    // column still holds the Presets card. The picture goes out over the whole window, which
    // narrows past it, since the panel is laid out at its new, narrower width at once.
    QWidget* outHost = window();
    if (!advanced) {
        ui::setVisibleAnimated(right_, false, kColumnTransition, outHost);
        ui::setVisibleAnimated(image_, false, kColumnTransition, outHost);
        ui::setVisibleAnimated(monitor_, false, kPieceTransition, outHost);
    }
    if (guide_ && !guide) {
        ui::setVisibleAnimated(guide_, false, kColumnTransition, outHost);
    }
    // The one Presets card sits under the Output card in basic mode and heads the right column
    // in advanced mode: it fades out of the left column, or into it.
    if (preset_) {
        if (advanced && !right_->holds(preset_)) {
            // Its picture goes out under the advanced layout, not over it: over it, it covered
            // the monitor strip and the start button, which move up into its place.
            ui::animateRemoval(preset_, kPieceTransition, parentWidget());
            if (ui::TransitionGhost* ghost = ui::TransitionGhost::of(preset_)) {
                ghost->lower();
            }
            right_->insertCard(preset_, 0);
        } else if (!advanced && !left_->holds(preset_)) {
            left_->hostPresetCard(preset_);
            if (ui::currentAnimation()) {
                preset_->hide();
                ui::setVisibleAnimated(preset_, true, kPieceTransition);
            }
        }
    }
    if (advanced) {
        ui::setVisibleAnimated(right_, true, kColumnTransition);
        ui::setVisibleAnimated(image_, true, kColumnTransition);
        ui::setVisibleAnimated(monitor_, true, kPieceTransition);
    }
    if (guide_ && guide) {
        ui::setVisibleAnimated(guide_, true, kColumnTransition);
    }
}

}  // namespace ovistra::panel
