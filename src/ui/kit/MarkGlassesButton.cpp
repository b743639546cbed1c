/*
 * Paints a small toggle whose look is computed afresh in paintEvent from the on flag and the hover
 * progress. The on state switches in a single repaint, whereas hover slides in over several, each
 * requested by the HoverState child.
 */
#include "ui/kit/MarkGlassesButton.h"

#include <QPainter>

#include "ui/kit/FaceContent.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
constexpr double kWidth = 30, kHeight = 22, kRadius = 6, kFontPoints = 12;
}

// The gate makes hover ignore the enabled state; with the default gate a disabled button would
// stay at rest.
MarkGlassesButton::MarkGlassesButton(bool on, QWidget* parent)
    : QAbstractButton(parent), on_(on), hover_(new HoverState(this, HoverState::Gate::always)) {
    setObjectName(QStringLiteral("MarkGlassesButton"));
    setFocusPolicy(Qt::NoFocus);
    UiScale::bindFixedSize(this, {kWidth, kHeight});
}

void MarkGlassesButton::setOn(bool on) {
    on_ = on;
    update();
}

bool MarkGlassesButton::hovering() const { return hover_->hot(); }

QSize MarkGlassesButton::sizeHint() const {
    return {UiScale::ipx(this, kWidth), UiScale::ipx(this, kHeight)};
}

void MarkGlassesButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MarkGlassesLook look = markGlassesLook(on_, hover_->progress());
    const double radius = UiScale::px(this, kRadius);
    // The ground goes first, the outline over its edge and the symbol last, since each covers what
    // was painted before.
    FacePainter::fill(p, FacePainter::roundedRect(rect(), radius), look.fill);
    FacePainter::stroke(p, rect(), radius, look.stroke, UiScale::px(this, 1));
    FaceContent::symbol(QString::fromLatin1(kSymbol))
        .paint(p, rect(), scaledSystemFont(this, kFontPoints, QFont::DemiBold), look.symbol);
}

}  // namespace ovistra::ui
