/*
 * Paints a sidebar tile in two layers, the face and then its symbol or text, from the stored
 * content, style and point size. The setters for those three store the value and schedule a
 * repaint, and paintEvent derives the look anew from the style and the current hover progress.
 */
#include "ui/kit/SidebarButtonFace.h"

#include <QPainter>

#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
constexpr double kWidth = 38, kRadius = 10;
}

SidebarButtonFace::SidebarButtonFace(FaceContent content, double height, QWidget* parent)
    : QAbstractButton(parent),
      content_(std::move(content)),
      height_(height),
      hover_(new HoverState(this)) {
    setObjectName(QStringLiteral("SidebarButtonFace"));
    setFocusPolicy(Qt::NoFocus);
    UiScale::bindFixedSize(this, {kWidth, height_});
}

void SidebarButtonFace::setContent(FaceContent content) {
    content_ = std::move(content);
    update();
}

void SidebarButtonFace::setStyle(const SidebarButtonStyle& style) {
    style_ = style;
    update();
}

void SidebarButtonFace::setContentPoints(double points) {
    contentPoints_ = points;
    update();
}

void SidebarButtonFace::setHovered(bool hovered) {
    // Pointer tracking goes off first, so that it cannot overrule the caller's value. Nothing in
    // this class turns it on again: after one call the caller has to report each later hover
    // change.
    hover_->setFollowsPointer(false);
    hover_->setHovering(hovered);
}

bool SidebarButtonFace::hovered() const { return hover_->hot(); }

QSize SidebarButtonFace::sizeHint() const {
    return {UiScale::ipx(this, kWidth), UiScale::ipx(this, height_)};
}

void SidebarButtonFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const FaceLook look = sidebarButtonLook(style_, hover_->progress());
    FacePainter::paintFace(p, rect(), UiScale::px(this, kRadius), look, UiScale::px(this, 1));
    // The look's brightness is applied to the content colour here, since the content is handed one
    // finished colour.
    content_.paint(p, rect(), scaledSystemFont(this, contentPoints_, QFont::DemiBold),
                   brightened(look.content, look.brightness));
}

}  // namespace ovistra::ui
