/*
 * Paints a line one scaled point high across the width its layout gives it, asking the theme for
 * the colour at each paint.
 */
#include "ui/panel/CardDivider.h"

#include <QPainter>

#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"

namespace ovistra::panel {

CardDivider::CardDivider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CardDivider"));
    ui::UiScale::bindFixedHeight(this, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CardDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::Theme::cardBorder());
}

}  // namespace ovistra::panel
