/*
 * Draws a status box whose own paintEvent lays a rounded, half-transparent panel with a border
 * under two children in a row: a glowing dot and a wrapping label. The box owns the colour and the
 * dot reads it through a pointer at paint time. So setStatus stores the colour first, sets the
 * text, and then asks the dot to repaint.
 */
#include "ui/panel/RemoteStatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/kit/FacePainter.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelText.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kDot = 6, kGlow = 3, kRadius = 6;

class StatusDot final : public QWidget {
public:
    // The colour is kept by pointer, so it must outlive the dot, and a change shows only after
    // update().
    explicit StatusDot(const QColor* color, QWidget* parent) : QWidget(parent), color_(color) {
        // Room for the glow around the dot.
        UiScale::bindFixedSize(this, {kDot + 2 * kGlow, kDot + 2 * kGlow});
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = UiScale::px(this, kDot);
        // QRect's centre is a whole pixel, so 0.5 moves to that pixel's middle: a 13-pixel side
        // gives 6 + 0.5 = 6.5.
        const QRectF circle(rect().center().x() - d / 2 + 0.5, rect().center().y() - d / 2 + 0.5, d,
                            d);
        QPainterPath path;
        path.addEllipse(circle);
        ui::ShadowPainter::paint(p, path, ui::at(*color_, 0.8), UiScale::px(this, kGlow));
        ui::FacePainter::fill(p, path, *color_);
    }

private:
    const QColor* color_;
};
}  // namespace

RemoteStatusLine::RemoteStatusLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("remoteStatusLine"));
    auto* row = new QHBoxLayout(this);
    // The dot widget already has 3 units of glow room on each side, so the margin is 4 and the
    // spacing 2 to leave visible gaps of 7 and 5.
    UiScale::bindMargins(this, row, {7 - kGlow, 4, 7, 4});
    UiScale::bindSpacing(this, row, 5 - kGlow);
    dot_ = new StatusDot(&color_, this);
    label_ = panelLabel({}, ui::TextStyle::caption2, QFont::Normal, ui::at(QColor(Qt::white), 0.75),
                        this);
    label_->setWordWrap(true);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void RemoteStatusLine::setStatus(const QColor& color, const QString& text) {
    color_ = color;
    label_->setText(text);
    dot_->update();
}

QString RemoteStatusLine::text() const {
    return label_->text();
}

void RemoteStatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = UiScale::px(this, kRadius);
    ui::FacePainter::fill(p, ui::FacePainter::roundedRect(rect(), radius),
                          ui::at(ui::Theme::bg(), 0.5));
    ui::FacePainter::stroke(p, rect(), radius, ui::Theme::cardBorder(), UiScale::px(this, 1));
}

}  // namespace ovistra::panel
