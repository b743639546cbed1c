#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "ui/kit/Typography.h"

class QLabel;
class QWidget;

namespace ovistra::panel {

// A label of the cards: plain text (never markup: display and phone names come from outside),
// one text style, one colour.
QLabel* panelLabel(const QString& text, ui::TextStyle style, QFont::Weight weight,
                   const QColor& colour, QWidget* parent = nullptr);
void setLabelColour(QLabel* label, const QColor& colour);

}  // namespace ovistra::panel
