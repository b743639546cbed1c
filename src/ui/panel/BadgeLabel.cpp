/*
 * Paints a fixed text centred on a filled capsule and sizes itself to fit. Measuring and painting
 * take the same scaled font from badgeFont, so the drawn text matches the reserved width.
 */
#include "ui/panel/BadgeLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/kit/FacePainter.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kPadX = 6;
constexpr double kPadY = 2;
}  // namespace

BadgeLabel::BadgeLabel(QString text, const QColor& textColor, const QColor& background,
                       QFont::Weight weight, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      textColor_(textColor),
      background_(background),
      weight_(weight) {
    setObjectName(QStringLiteral("BadgeLabel"));
    setAccessibleName(text_);
    // Hover and clicks go to the widget underneath, so a badge leaves no dead spot in its row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The size hint depends on the scale; the layout must ask for it again.
    UiScale::bind(this, [this](double) { updateGeometry(); });
}

QFont BadgeLabel::badgeFont() const {
    return ui::scaledStyleFont(this, ui::TextStyle::caption2, weight_);
}

QSize BadgeLabel::sizeHint() const {
    const QFontMetricsF fm(badgeFont());
    // Rounded up so that no fraction is cut off: text 20.3 wide plus padding of 12 gives 33.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_) + UiScale::px(this, 2 * kPadX))),
            static_cast<int>(std::ceil(fm.height() + UiScale::px(this, 2 * kPadY)))};
}

void BadgeLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    ui::FacePainter::fill(p, ui::FacePainter::capsule(r), background_);
    p.setFont(badgeFont());
    p.setPen(textColor_);
    p.drawText(r, Qt::AlignCenter, text_);
}

}  // namespace ovistra::panel
