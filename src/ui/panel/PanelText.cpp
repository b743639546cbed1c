/*
 * Builds plain-text labels with a bound text style and a colour carried by the palette.
 */
#include "ui/panel/PanelText.h"

#include <QLabel>

namespace ovistra::panel {

QLabel* panelLabel(const QString& text, ui::TextStyle style, QFont::Weight weight,
                   const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    ui::bindFont(label, style, weight);
    setLabelColour(label, colour);
    return label;
}

void setLabelColour(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    // Only WindowText is set, the role a QLabel draws its text with unless it takes another from
    // its parent.
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

}  // namespace ovistra::panel
