#include "ui/panel/KnobBox.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "ui/kit/FacePainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kRadius = 10;
constexpr double kHatchPitch = 16, kHatchWidth = 6;
constexpr double kHatchMaskRadius = 170, kGlowRadius = 230;
}  // namespace

KnobBox::KnobBox(const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    setObjectName(QStringLiteral("KnobBox"));
    layout_ = new QVBoxLayout(this);
    UiScale::bindMargins(this, layout_, {10, 8, 10, 8});
    UiScale::bindSpacing(this, layout_, 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void KnobBox::addContent(QWidget* content) {
    layout_->addWidget(content);
}

const QImage& KnobBox::hatching(QSizeF size, double s) {
    // Kept while the size stands: five boxes drew their antialiased hatching afresh at every
    // repaint. Every animated layout change draws the panel body's picture; at a load of 25 on
    // eight cores that took 175 ms with the hatching drawn afresh, 105 ms with it kept.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (size * dpr).toSize();
    if (hatch_.size() == pixels && hatchScale_ == s && !hatch_.isNull()) {
        return hatch_;
    }
    hatchScale_ = s;
    hatch_ = QImage();
    const double w = size.width(), h = size.height();
    if (pixels.isEmpty() || w + h <= 0) {
        return hatch_;
    }
    hatch_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    hatch_.setDevicePixelRatio(dpr);
    hatch_.fill(Qt::transparent);
    QPainter lp(&hatch_);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.setPen(QPen(ui::at(accent_, 0.06), kHatchWidth * s));
    for (double x = 0; x < w + h; x += kHatchPitch * s) {
        lp.drawLine(QPointF(x, h), QPointF(x + h, 0));
    }
    lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QRadialGradient mask(QPointF(w, 0), kHatchMaskRadius * s);
    mask.setColorAt(0, Qt::white);
    mask.setColorAt(0.5, ui::at(QColor(Qt::white), 0.5));
    mask.setColorAt(1, Qt::transparent);
    lp.fillRect(QRectF(0, 0, w, h), mask);
    return hatch_;
}

void KnobBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double s = UiScale::of(this);
    const double radius = kRadius * s;
    const QPainterPath shape = ui::FacePainter::roundedRect(r, radius);
    p.save();
    p.setClipPath(shape);
    p.fillRect(r, ui::at(accent_, 0.06));

    // The hatching, drawn into its own layer and masked by a radial fade from the top-trailing
    // corner, so it shows only near that corner.
    const QImage& layer = hatching(r.size(), s);
    if (!layer.isNull()) {
        p.drawImage(r.topLeft(), layer);
    }
    QRadialGradient glow(r.topLeft(), kGlowRadius * s);
    glow.setColorAt(0, ui::at(accent_, 0.12));
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(r, glow);
    p.restore();

    QLinearGradient border(r.topLeft(), r.bottomRight());
    border.setColorAt(0, ui::at(accent_, 0.45));
    border.setColorAt(1, ui::at(accent_, 0.12));
    const double lw = s;
    p.setPen(QPen(QBrush(border), lw));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ui::FacePainter::roundedRect(r.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2), radius));
}

}  // namespace ovistra::panel
