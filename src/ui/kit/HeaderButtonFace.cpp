/*
 * Paints a fixed-size button from two inputs, the on flag and a HoverState child, which paintEvent
 * turns into one look for both the ground and the content. HoverState repaints the button as its
 * progress moves, so only the setters for content and the on flag call update() themselves.
 */
#include "ui/kit/HeaderButtonFace.h"

#include <QPainter>

#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
constexpr double kWidth = 32, kHeight = 26, kRadius = 8, kFontPoints = 12;
}

HeaderButtonFace::HeaderButtonFace(FaceContent content, QWidget* parent)
    : QAbstractButton(parent), content_(std::move(content)), hover_(new HoverState(this)) {
    setObjectName(QStringLiteral("HeaderButtonFace"));
    setFocusPolicy(Qt::NoFocus);
    UiScale::bindFixedSize(this, {kWidth, kHeight});
}

void HeaderButtonFace::setContent(FaceContent content) {
    content_ = std::move(content);
    update();
}

void HeaderButtonFace::setOn(bool on) {
    on_ = on;
    update();
}

void HeaderButtonFace::setHovered(bool hovered) {
    // Following is switched off first, so later enter and leave events cannot overwrite the
    // caller's value. No method here switches it back on.
    hover_->setFollowsPointer(false);
    hover_->setHovering(hovered);
}

// The target of the hover, which flips at once while the painted progress is still sliding.
bool HeaderButtonFace::hovered() const { return hover_->hot(); }

QSize HeaderButtonFace::sizeHint() const {
    return {UiScale::ipx(this, kWidth), UiScale::ipx(this, kHeight)};
}

void HeaderButtonFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const FaceLook look = headerButtonLook(on_, hover_->progress());
    FacePainter::paintFace(p, rect(), UiScale::px(this, kRadius), look, UiScale::px(this, 1));
    content_.paint(p, rect(), scaledSystemFont(this, kFontPoints, QFont::DemiBold),
                   brightened(look.content, look.brightness));
}

}  // namespace ovistra::ui
