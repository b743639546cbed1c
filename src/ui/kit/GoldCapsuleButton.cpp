/*
 * Draws a capsule button sized to its title, with a hover fill layered over a constant base fill.
 * goldCapsuleLook() gives the colours for the current hover progress.
 */
#include "ui/kit/GoldCapsuleButton.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
constexpr double kPadX = 8, kPadY = 4;
}

GoldCapsuleButton::GoldCapsuleButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), hover_(new HoverState(this)) {
    setObjectName(QStringLiteral("GoldCapsuleButton"));
    setFocusPolicy(Qt::NoFocus);
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool GoldCapsuleButton::hot() const { return hover_->hot(); }

QSize GoldCapsuleButton::sizeHint() const {
    // Measured with the same font that paintEvent() draws with; the two must change together or
    // the title no longer fits its padding. At scale 1, a title 50.3 wide and 15 high asks for 67
    // by 23.
    const QFontMetricsF fm(scaledStyleFont(this, TextStyle::caption, QFont::DemiBold));
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text()) + 2 * UiScale::px(this, kPadX))),
            static_cast<int>(std::ceil(fm.height() + 2 * UiScale::px(this, kPadY)))};
}

void GoldCapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const GoldCapsuleLook look = goldCapsuleLook(hover_->progress());
    const QRectF r = rect();
    const QPainterPath shape = FacePainter::capsule(r);
    FacePainter::fill(p, shape, look.base);
    FacePainter::fill(p, shape, at(look.hotFill, look.hotFillOpacity));
    // Half the height matches the capsule's own radius while the button is at least as wide as it
    // is high; on a narrower one the stroke's radius is capped by roundedRect().
    FacePainter::stroke(p, r, r.height() / 2, look.stroke, UiScale::px(this, 1));
    p.setFont(scaledStyleFont(this, TextStyle::caption, QFont::DemiBold));
    p.setPen(look.text);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace ovistra::ui
