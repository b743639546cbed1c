#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include "ui/kit/FaceLooks.h"

class QPainter;

namespace ovistra::ui {

// Shape and layer drawing shared by the faces. Outlines are 1 logical pixel times the scale,
// kept inside the shape's rectangle.
namespace FacePainter {

QPainterPath roundedRect(const QRectF& r, double radius);
QPainterPath capsule(const QRectF& r);

void fill(QPainter& p, const QPainterPath& shape, const QColor& c);
void stroke(QPainter& p, const QRectF& r, double radius, const QColor& c, double width);

// A face ground: base fill, hover layer, outline, each lifted by the look's brightness.
void paintFace(QPainter& p, const QRectF& r, double radius, const FaceLook& look, double lineWidth);

// A halo around content, `opacity`-faded as a whole.
void paintHalo(QPainter& p, const QRectF& r, double radius, const HaloLook& look, double lineWidth);

}  // namespace FacePainter

}  // namespace ovistra::ui
