/*
 * Draws a checkbox with an optional label on a hover halo that reaches beyond both.
 * QAbstractButton keeps the checked state, and HoverState supplies the progress of the halo.
 * sizeHint adds the halo's extents around box and label, contentRect takes them off again, and
 * paintEvent lays out inside what remains, so the three have to agree on extents, gap and font.
 */
#include "ui/kit/ThemedCheckbox.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/kit/FaceLooks.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
constexpr double kBox = 14, kBoxRadius = 4, kGap = 6;
}

void CheckboxHover::paint(QPainter& p, const QRectF& content, double hot, double scale) {
    // The halo grows outward from the content, so the caller has to leave this much room around it
    // or the widget's edge cuts it off. For ThemedCheckbox the result is the whole widget again,
    // as contentRect took off the same extents.
    const QRectF halo =
        content.adjusted(-kExtentX * scale, -kExtentY * scale, kExtentX * scale, kExtentY * scale);
    FacePainter::paintHalo(p, halo, kRadius * scale, checkboxHoverLook(hot), scale);
}

ThemedCheckbox::ThemedCheckbox(const QString& label, QWidget* parent)
    : QAbstractButton(parent), hover_(new HoverState(this)) {
    setObjectName(QStringLiteral("ThemedCheckbox"));
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setText(label);
    // The fixed policy makes layouts take sizeHint as it is.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool ThemedCheckbox::hot() const { return hover_->hot(); }

QRectF ThemedCheckbox::contentRect() const {
    const double s = UiScale::of(this);
    return QRectF(rect()).adjusted(CheckboxHover::kExtentX * s, CheckboxHover::kExtentY * s,
                                   -CheckboxHover::kExtentX * s, -CheckboxHover::kExtentY * s);
}

QSize ThemedCheckbox::sizeHint() const {
    const double s = UiScale::of(this);
    double w = kBox * s, h = kBox * s;
    if (!text().isEmpty()) {
        // Measured in the font paintEvent draws with; another one would cut the label or leave a
        // gap.
        const QFontMetricsF fm(scaledStyleFont(this, TextStyle::body));
        // The gap counts only with a label, so a bare checkbox is just the box and its extents.
        w += kGap * s + fm.horizontalAdvance(text());
        h = std::max(h, fm.height());
    }
    // Rounded up, so that a fraction of a pixel does not cut off the content.
    return {static_cast<int>(std::ceil(w + 2 * CheckboxHover::kExtentX * s)),
            static_cast<int>(std::ceil(h + 2 * CheckboxHover::kExtentY * s))};
}

void ThemedCheckbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF content = contentRect();
    // Painted first, so that box and label lie on top of the halo.
    CheckboxHover::paint(p, content, hover_->progress(), s);

    // Multiplied into the opacity of box, mark and label, so a disabled outline goes from 0.4 to
    // 0.2. The halo is not dimmed by it.
    const double dim = isEnabled() ? 1.0 : 0.5;
    const QRectF box(content.left(), content.center().y() - kBox * s / 2, kBox * s, kBox * s);
    const QPainterPath boxPath = FacePainter::roundedRect(box, kBoxRadius * s);
    if (isChecked()) {
        FacePainter::fill(p, boxPath, at(Theme::purple(), dim));
        QPainterPath check;
        // The mark's points are fractions of the box, so it scales along. In a box of 14 they are
        // (3.5, 7.28), (6.02, 9.8) and (10.64, 4.48).
        check.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
        check.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.7);
        check.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
        p.setPen(QPen(at(QColor(Qt::white), dim), 1.8 * s, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPath(check);
    } else {
        FacePainter::fill(p, boxPath, at(QColor(Qt::white), 0.08 * dim));
        FacePainter::stroke(p, box, kBoxRadius * s, at(QColor(Qt::white), 0.4 * dim), s);
    }
    if (!text().isEmpty()) {
        p.setFont(scaledStyleFont(this, TextStyle::body));
        p.setPen(at(QColor(Qt::white), 0.9 * dim));
        // The label starts 14 + 6 = 20 points from the content's left edge, the same sum sizeHint
        // reserves.
        const QRectF textRect = content.adjusted(box.width() + kGap * s, 0, 0, 0);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

}  // namespace ovistra::ui
