/*
 * Draws a fixed-size button in two layers, a ground and then a symbol or text, both coloured by
 * one look. The subclass supplies that look through look(), which is asked at each paint with the
 * current hover progress.
 */
#include "ui/kit/FaceButton.h"

#include <QPainter>

#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

FaceButton::FaceButton(FaceContent content, QSizeF size, double radius, double contentPoints,
                       QWidget* parent)
    : QAbstractButton(parent),
      content_(std::move(content)),
      size_(size),
      radius_(radius),
      contentPoints_(contentPoints),
      hover_(new HoverState(this)) {
    setFocusPolicy(Qt::NoFocus);
    UiScale::bindFixedSize(this, size_);
}

void FaceButton::setContent(FaceContent content) {
    content_ = std::move(content);
    update();
}

// Changes only how large the content is drawn; the button's size stays as given to the
// constructor.
void FaceButton::setContentPoints(double points) {
    contentPoints_ = points;
    update();
}

void FaceButton::setHovered(bool hovered) {
    // Pointer tracking goes off first, so the caller's value is the one that holds; nothing in
    // this class turns tracking on again.
    hover_->setFollowsPointer(false);
    hover_->setHovering(hovered);
}

bool FaceButton::hovered() const {
    return hover_->hot();
}

QSize FaceButton::sizeHint() const {
    return {UiScale::ipx(this, size_.width()), UiScale::ipx(this, size_.height())};
}

void FaceButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const FaceLook l = look(hover_->progress());
    FacePainter::paintFace(p, rect(), UiScale::px(this, radius_), l, UiScale::px(this, 1));
    content_.paint(p, rect(), scaledSystemFont(this, contentPoints_, QFont::DemiBold),
                   brightened(l.content, l.brightness));
}

}  // namespace ovistra::ui
