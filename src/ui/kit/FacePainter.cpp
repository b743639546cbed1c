/*
 * Fills and outlines the rounded shapes behind the faces, building the ground from the bottom
 * layer up. Fully transparent colours are skipped.
 */
#include "ui/kit/FacePainter.h"

#include <algorithm>

#include <QPainter>

#include "ui/kit/Theme.h"

namespace ovistra::ui::FacePainter {

QPainterPath roundedRect(const QRectF& r, double radius) {
    QPainterPath path;
    // The radius is capped at half the shorter side: 15 asked for on a 40 by 20 rectangle becomes
    // 10.
    const double rr = std::min(radius, std::min(r.width(), r.height()) / 2.0);
    path.addRoundedRect(r, rr, rr);
    return path;
}

QPainterPath capsule(const QRectF& r) { return roundedRect(r, std::min(r.width(), r.height()) / 2); }

void fill(QPainter& p, const QPainterPath& shape, const QColor& c) {
    if (c.alpha() == 0) return;
    p.fillPath(shape, c);
}

void stroke(QPainter& p, const QRectF& r, double radius, const QColor& c, double width) {
    if (c.alpha() == 0 || width <= 0) return;
    // A pen straddles its path, so the path moves in by half the width and its radius shrinks
    // equally. With width 2 and radius 10 the path has radius 9, and its outer edge meets the
    // fill's.
    const double h = width / 2.0;
    const QRectF inner = r.adjusted(h, h, -h, -h);
    QPen pen(c, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedRect(inner, std::max(0.0, radius - h)));
    p.restore();
}

void paintFace(QPainter& p, const QRectF& r, double radius, const FaceLook& look,
               double lineWidth) {
    const QPainterPath shape = roundedRect(r, radius);
    fill(p, shape, brightened(look.fill, look.brightness));
    // Brightness lifts the fill and outline but not this layer.
    if (look.hoverFillOpacity > 0.0) fill(p, shape, at(look.hoverFill, look.hoverFillOpacity));
    stroke(p, r, radius, brightened(look.stroke, look.brightness), lineWidth);
}

void paintHalo(QPainter& p, const QRectF& r, double radius, const HaloLook& look,
               double lineWidth) {
    if (look.opacity <= 0.0) return;
    fill(p, roundedRect(r, radius), at(look.fill, look.opacity));
    stroke(p, r, radius, at(look.stroke, look.opacity), lineWidth);
}

}  // namespace ovistra::ui::FacePainter
