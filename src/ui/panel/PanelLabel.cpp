/*
 * Builds single-colour, plain-text labels whose font is bound either to a named text style or to a
 * point size. Both overloads take text and colour from one helper and differ only in the font
 * binding.
 */
#include "ui/panel/PanelLabel.h"

namespace ovistra::panel {

namespace {

QLabel* make(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so the text is never examined for markup under QLabel's default
    // auto-detecting format.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    setLabelColor(label, color);
    return label;
}

}  // namespace

QLabel* plainLabel(const QString& text, ui::TextStyle style, QFont::Weight weight,
                   const QColor& color, QWidget* parent) {
    QLabel* label = make(text, color, parent);
    ui::bindFont(label, style, weight);
    return label;
}

QLabel* plainLabel(const QString& text, double points, QFont::Weight weight, const QColor& color,
                   QWidget* parent) {
    QLabel* label = make(text, color, parent);
    ui::bindFont(label, points, weight);
    return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
    // Edits a copy of the palette, so roles not named here keep their colours.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::ButtonText, color);
    label->setPalette(pal);
    // A label inside a button would otherwise take the button's text role.
    label->setForegroundRole(QPalette::WindowText);
}

}  // namespace ovistra::panel
