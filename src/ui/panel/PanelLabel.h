#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

#include "ui/kit/Typography.h"

namespace ovistra::panel {

// A label of the panel: plain text always (display names and error texts come from outside and
// must never be read as markup), its font bound to the scale, one colour.
QLabel* plainLabel(const QString& text, ui::TextStyle style, QFont::Weight weight,
                   const QColor& color, QWidget* parent = nullptr);
QLabel* plainLabel(const QString& text, double points, QFont::Weight weight, const QColor& color,
                   QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);

}  // namespace ovistra::panel
