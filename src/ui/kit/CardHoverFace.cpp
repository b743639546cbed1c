/*
 * Draws a card's ground from a HoverState's progress at each paint, so the look can pass through
 * stages between plain and hovered.
 */
#include "ui/kit/CardHoverFace.h"

#include <QPainter>

#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

CardHoverFace::CardHoverFace(double cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), hover_(new HoverState(this)) {
    setObjectName(QStringLiteral("CardHoverFace"));
}

void CardHoverFace::setHovered(bool hovered) {
    // One-way: nothing in this class turns pointer following back on after the first call.
    hover_->setFollowsPointer(false);
    hover_->setHovering(hovered);
}

bool CardHoverFace::hovered() const { return hover_->hot(); }

void CardHoverFace::paintEvent(QPaintEvent*) {
    // The radius is scaled here, on every paint; cornerRadius_ itself stays unscaled.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    FacePainter::paintFace(p, rect(), UiScale::px(this, cornerRadius_),
                           cardHoverLook(hover_->progress()), UiScale::px(this, 1));
}

}  // namespace ovistra::ui
