/*
 * Shows two buttons side by side, one per mode, and switches AppState between basic and advanced.
 * Neither segment stores whether it is selected: that is read from AppState, and which half is
 * hovered is read from the shared PanelViewState. Clicks and pointer events write to these two
 * objects, whose change signals bring both segments to refresh(), so the two halves stay in
 * agreement. The only visual state a segment keeps for itself is the eased hover progress used
 * when painting.
 */
#include "ui/panel/ModeSelector.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelAnimations.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PanelViewState.h"

namespace ovistra::panel {

using ui::UiScale;
namespace Theme = ui::Theme;

namespace {
constexpr double kSegmentRadius = 8;
constexpr double kSelectorRadius = 11;
constexpr double kPadY = 7;
constexpr double kSymbolPoints = 11;
constexpr double kGap = 6;
}  // namespace

ModeSegment::ModeSegment(PanelContext& context, bool advancedTarget, QWidget* parent)
    : QAbstractButton(parent),
      context_(context),
      target_(advancedTarget),
      hover_(new ui::EasedProgress(this, ui::kHoverAnimationMs)) {
    setObjectName(advancedTarget ? QStringLiteral("modeAdvanced") : QStringLiteral("modeBasic"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(hover_, &ui::EasedProgress::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        AppState& state = context_.state();
        // Pressing the selected segment does nothing.
        if (modeClickChanges(state.advancedMode(), target_)) {
            // The state change runs inside withAnimation, which ties what it triggers to the mode
            // switch animation.
            ui::withAnimation(kModeSwitchAnimation, [&] { state.setAdvancedMode(target_); });
        }
    });
    AppState& state = context.state();
    connect(&state, &AppState::advancedModeChanged, this, &ModeSegment::refresh);
    connect(&state, &AppState::languageChanged, this, &ModeSegment::refresh);
    // The hovered mode is shared, so when the pointer enters one half the other is refreshed as
    // well.
    connect(&context.view(), &PanelViewState::hoveredModeChanged, this, &ModeSegment::refresh);
    refresh();
}

bool ModeSegment::selected() const {
    return context_.state().advancedMode() == target_;
}

// Depends on the current mode as well as the pointer, so a click can change the result while the
// pointer stays still. That is why refresh() also runs on advancedModeChanged.
bool ModeSegment::hoverLit() const {
    return modeSegmentHovered(context_.state().advancedMode(), context_.view().hoveredMode(),
                              target_);
}

// The label is set first because the accessible name and the size hint are both taken from text().
// The hover gets a new target rather than a value, so the wash eases in and out, with each step
// repainting through the changed signal.
void ModeSegment::refresh() {
    setText(modeSegmentLabel(target_, context_.lang()));
    setAccessibleName(text());
    hover_->setTarget(hoverLit());
    updateGeometry();
    update();
}

void ModeSegment::enterEvent(QEnterEvent* event) {
    // Writes only the shared state; the repaint comes back through hoveredModeChanged and
    // refresh().
    context_.view().setHoveredMode(target_);
    QAbstractButton::enterEvent(event);
}

void ModeSegment::leaveEvent(QEvent* event) {
    // Both halves write the same hovered mode, so the value after a leave is worked out from the
    // current one and this target instead of simply being cleared.
    context_.view().setHoveredMode(modeHoverAfterLeave(context_.view().hoveredMode(), target_));
    QAbstractButton::leaveEvent(event);
}

// Adds symbol, gap, label and 16 units of side room. At scale 1, a symbol box of 14 and a label 50
// wide give 14 + 6 + 50 + 16 = 86. The height follows the taller of text and symbol, plus padding
// above and below. Font and symbol size must match those in paintEvent(), or the label may not
// fit.
QSize ModeSegment::sizeHint() const {
    const QFont font = ui::scaledStyleFont(this, ui::TextStyle::callout, QFont::DemiBold);
    const QFontMetricsF fm(font);
    const double s = UiScale::of(this);
    const double w = ui::SymbolIcon::glyphBox(kSymbolPoints) * s + kGap * s +
                     fm.horizontalAdvance(text()) + 16 * s;
    const double h =
        std::max(fm.height(), ui::SymbolIcon::glyphBox(kSymbolPoints) * s) + 2 * kPadY * s;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void ModeSegment::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = ui::FacePainter::roundedRect(r, kSegmentRadius * s);
    const bool sel = selected();
    const double hot = hover_->value();
    if (sel) {
        // Painted before the face, so the gradient covers the part of the shadow that lies under
        // the shape.
        ui::ShadowPainter::paint(p, shape, ui::at(Theme::purple(), 0.55), 6 * s, QPointF(0, 1 * s));
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, Theme::purple());
        g.setColorAt(1, Theme::purpleDeep());
        p.fillPath(shape, g);
        // A white sheen that fades out at half height. Past its end point the gradient stays
        // transparent, so the lower half keeps the plain purple.
        QLinearGradient sheen(r.topLeft(), QPointF(r.left(), r.center().y()));
        sheen.setColorAt(0, ui::at(Qt::white, 0.18));
        sheen.setColorAt(1, Qt::transparent);
        p.fillPath(shape, sheen);
        ui::FacePainter::stroke(p, r, kSegmentRadius * s, ui::at(Theme::gold(), 0.6), s);
    } else if (hot > 0) {
        ui::FacePainter::fill(p, shape, ui::at(Theme::purple(), 0.22 * hot));
        ui::FacePainter::stroke(p, r, kSegmentRadius * s, ui::at(Theme::purple(), 0.6 * hot), s);
    }
    const QColor fg = sel ? QColor(Qt::white) : ui::mix(Theme::textDim(), Qt::white, hot);
    const QFont font = ui::scaledStyleFont(this, ui::TextStyle::callout, QFont::DemiBold);
    const QFontMetricsF fm(font);
    const double box = ui::SymbolIcon::glyphBox(kSymbolPoints) * s;
    const double total = box + kGap * s + fm.horizontalAdvance(text());
    // Symbol, gap and label are centred as one group, so the symbol's position depends on the
    // label's width in the current language.
    double x = r.center().x() - total / 2;
    ui::SymbolIcon::paint(p, QRectF(x, r.center().y() - box / 2, box, box),
                          modeSegmentSymbol(target_), fg);
    x += box + kGap * s;
    p.setFont(font);
    p.setPen(fg);
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

ModeSelector::ModeSelector(PanelContext& context, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("modeSelector"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    UiScale::bindMargins(this, row, QMarginsF(4, 4, 4, 4));
    UiScale::bindSpacing(this, row, 4);
    basic_ = new ModeSegment(context, false, this);
    advanced_ = new ModeSegment(context, true, this);
    // Equal stretch factors let both halves grow at the same rate, whatever the lengths of their
    // labels.
    row->addWidget(basic_, 1);
    row->addWidget(advanced_, 1);
    context.attachGuide(this, QStringLiteral("mode"));
}

void ModeSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF r = QRectF(rect());
    ui::FacePainter::fill(p, ui::FacePainter::roundedRect(r, kSelectorRadius * s),
                          ui::at(Theme::bgDeep(), 0.7));
    ui::FacePainter::stroke(p, r, kSelectorRadius * s, Theme::cardBorder(), s);
}

}  // namespace ovistra::panel
