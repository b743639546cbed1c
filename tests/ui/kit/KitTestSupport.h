#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace ovistra::test {

// Bundled fonts in, animations off: every kit test sees the final look at once.
void prepareKit();

// A plain dark top-level window holding `content` at its natural size, shown and exposed.
QWidget* showInWindow(QWidget* window, QWidget* content);

// Distance between two colours, the largest channel difference (0...255), opacity included.
int colorDistance(const QColor& a, const QColor& b);

// `over` composited onto the opaque `under` (source-over), as the screen shows it.
QColor over(const QColor& under, const QColor& top);

// The image's colour at a logical point (device pixel ratio taken into account).
QColor pixelAt(const QImage& img, QPointF logical);

}  // namespace ovistra::test
