#include "ui/panel/PanelText.h"

#include <QGraphicsOpacityEffect>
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
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

void setViewOpacity(QWidget* w, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (opacity >= 1.0) {
        if (effect != nullptr) w->setGraphicsEffect(nullptr);
        return;
    }
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

double viewOpacity(const QWidget* w) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect == nullptr ? 1.0 : effect->opacity();
}

}  // namespace ovistra::panel
