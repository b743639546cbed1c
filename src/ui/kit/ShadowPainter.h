#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace ovistra::ui {

// Soft shadows and glows, which QPainter lacks: the shape is filled into an image, its alpha
// blurred (Gaussian, sigma = radius / 2, the spread a design tool's "shadow radius" gives) and
// drawn tinted. Blurred images are cached by shape, radius and pixel ratio, so a repaint of an
// unchanged control costs one image draw.
class ShadowPainter {
public:
    ShadowPainter() = delete;

    // Draws the shadow of `shape` (in the painter's coordinates) in `color`, blurred by
    // `radius` and moved by `offset`. A radius of 0 draws the shape sharp.
    static void paint(QPainter& p, const QPainterPath& shape, const QColor& color, double radius,
                      QPointF offset = {});

    // The same for a rounded rectangle (the corner radius limited to half the shorter side),
    // whatever its width at the cost of a narrow one: a wide control whose width follows an
    // animation, or whose shadow grows on hover, blurred its whole shadow again at each step.
    static void paintRoundedRect(QPainter& p, const QRectF& r, double cornerRadius,
                                 const QColor& color, double radius, QPointF offset = {});

    // How far a shadow of `radius` reaches beyond its shape.
    static double reach(double radius) { return radius * 1.5; }

    static void clearCache();
};

}  // namespace ovistra::ui
