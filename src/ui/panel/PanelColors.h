#pragma once

#include <QColor>

namespace ovistra::panel {

// "X at a": X with its own opacity multiplied by a.
inline QColor withAlpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(c.alphaF() * a));
    return c;
}

namespace colors {
inline QColor gold() {
    return QColor::fromRgbF(0.9f, 0.72f, 0.35f);
}
inline QColor purple() {
    return QColor::fromRgbF(0.62f, 0.44f, 0.98f);
}
inline QColor bg() {
    return QColor::fromRgbF(0.07f, 0.052f, 0.105f);
}
inline QColor textDim() {
    return QColor::fromRgbF(1.f, 1.f, 1.f, 0.55f);
}
inline QColor systemOrange() {
    return QColor(255, 159, 10);
}
inline QColor systemGreen() {
    return QColor(48, 209, 88);
}
}  // namespace colors

}  // namespace ovistra::panel
