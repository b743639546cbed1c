/*
 * Draws a dialog button whose widget is larger than its visible face, so that the glow has room
 * inside the widget. faceRect() is the one place that removes this room, and both painting and hit
 * testing use it, while sizeHint() adds the same room back. The colours come from
 * dialogButtonLook() for the current hover progress, and every length is multiplied by the
 * widget's scale.
 */
#include "ui/kit/DialogButton.h"

#include <cmath>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include "ui/kit/FaceLooks.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
constexpr double kRadius = 10, kPadY = 10, kFontPoints = 13;
// Room for the glow of a hot primary button (radius 12, 2 down): it fades out within about
// its radius, so 8 to the sides and above, 12 below keep the visible part.
constexpr double kGlowSide = 8, kGlowTop = 8, kGlowBottom = 12;
}  // namespace

DialogButton::DialogButton(const QString& title, bool primary, bool destructive, QWidget* parent)
    : QAbstractButton(parent),
      primary_(primary),
      destructive_(destructive),
      hover_(new HoverState(this)) {
    setObjectName(QStringLiteral("DialogButton"));
    setFocusPolicy(Qt::NoFocus);
    setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool DialogButton::hot() const { return hover_->hot(); }

// The bottom margin is larger than the top one, so the face sits above the widget's middle: at
// scale 1 a widget 200 by 56 has a face of 184 by 36 starting at (8, 8).
QRectF DialogButton::faceRect() const {
    const double s = UiScale::of(this);
    return QRectF(rect()).adjusted(kGlowSide * s, kGlowTop * s, -kGlowSide * s, -kGlowBottom * s);
}

QSize DialogButton::sizeHint() const {
    const double s = UiScale::of(this);
    const QFontMetricsF fm(scaledSystemFont(this, kFontPoints, QFont::DemiBold));
    // The corner radius doubles as the side padding. At scale 1 the width is the text plus 36 and
    // the height the font's plus 40, so a text 60.2 wide asks for 97; rounding up keeps the title
    // from losing a fraction of a pixel.
    const double w = fm.horizontalAdvance(text()) + 2 * (kRadius + kGlowSide) * s;
    const double h = fm.height() + (2 * kPadY + kGlowTop + kGlowBottom) * s;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

QSize DialogButton::minimumSizeHint() const { return sizeHint(); }

// Clicks on the glow margin do not count, since only the face is tested.
bool DialogButton::hitButton(const QPoint& pos) const { return faceRect().contains(pos); }

void DialogButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const DialogButtonLook look = dialogButtonLook(primary_, destructive_, hover_->progress());
    const QRectF face = faceRect();
    const double radius = kRadius * s;
    const QPainterPath shape = FacePainter::roundedRect(face, radius);

    if (look.gradient) {
        // The glow goes down first, so the opaque gradient covers its inner part.
        ShadowPainter::paint(p, shape, look.shadow, look.shadowRadius * s, QPointF(0, 2 * s));
        QLinearGradient g(face.topLeft(), face.bottomRight());
        g.setColorAt(0, brightened(look.gradientFrom, look.brightness));
        g.setColorAt(1, brightened(look.gradientTo, look.brightness));
        p.fillPath(shape, g);
        // The sheen runs from the top edge to the vertical middle; below that the gradient keeps
        // its transparent end colour, which leaves the lower half unchanged.
        QLinearGradient sheen(face.topLeft(), QPointF(face.left(), face.center().y()));
        sheen.setColorAt(0, at(QColor(Qt::white), 0.2));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillPath(shape, sheen);
    } else {
        FacePainter::fill(p, shape, look.fill);
        FacePainter::fill(p, shape, at(look.hoverFill, look.hoverFillOpacity));
    }
    FacePainter::stroke(p, face, radius, brightened(look.stroke, look.brightness), s);

    p.setFont(scaledSystemFont(this, kFontPoints, QFont::DemiBold));
    p.setPen(isEnabled() ? QColor(Qt::white) : at(QColor(Qt::white), 0.5));
    p.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace ovistra::ui
