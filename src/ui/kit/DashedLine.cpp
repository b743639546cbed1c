/*
 * Draws a line across the widget with a stored pen whose width stays in unscaled points. Each
 * paint scales a copy, so repeated paints do not compound the scale.
 */
#include "ui/kit/DashedLine.h"

#include <QPainter>

#include "ui/kit/UiScale.h"

namespace ovistra::ui {

DashedLine::DashedLine(QWidget* parent) : QWidget(parent), pen_(Qt::white, 1.0, Qt::DashLine) {
    setObjectName(QStringLiteral("DashedLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPainterPath DashedLine::path(const QRectF& rect) {
    QPainterPath p;
    // Floating-point middle: a rectangle 9 high from y 0 gives 4.5.
    const double midY = rect.center().y();
    p.moveTo(rect.left(), midY);
    p.lineTo(rect.left() + rect.width(), midY);
    return p;
}

void DashedLine::setPen(const QPen& pen) {
    pen_ = pen;
    update();
}

void DashedLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen = pen_;
    pen.setWidthF(UiScale::px(this, pen_.widthF()));
    p.setPen(pen);
    p.drawPath(path(QRectF(rect())));
}

}  // namespace ovistra::ui
