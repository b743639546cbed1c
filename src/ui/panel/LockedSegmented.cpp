/*
 * Draws a row of equally wide segments and reports which one is clicked. Invisible child buttons,
 * laid out side by side, supply the geometry, the hover state and the clicks, while paintEvent()
 * draws fills, labels and dividers from those buttons' positions. segments_, buttons_ and hovers_
 * run in parallel by index, and setSegments() keeps them the same length by rebuilding the buttons
 * when the count changes. A click emits picked() and leaves selected_ alone; the highlight moves
 * when the owner calls setSegments() again.
 */
#include "ui/panel/LockedSegmented.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kRadius = 7;
constexpr double kPadY = 5;
// Room left and right of a label before it has to shrink.
constexpr double kPadX = 6;
constexpr double kDividerHeight = 16;
constexpr double kDividerWidth = 1;
// A label shrinks to this share of its size before it is cut.
constexpr double kMinTextScale = 0.7;

// Only a hit area: the picker paints every segment itself, so the fills can follow its rounded
// outline.
class SegmentHit final : public QAbstractButton {
public:
    explicit SegmentHit(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    // The base class leaves paintEvent() pure virtual, so an override has to exist even though it
    // draws nothing.
    void paintEvent(QPaintEvent*) override {}
};
}  // namespace

LockedSegmented::LockedSegmented(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LockedSegmented"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The gap between the buttons is one divider wide; paintEvent() draws the dividers into these
    // gaps.
    UiScale::bindSpacing(this, layout, kDividerWidth);
    UiScale::bind(this, [this](double) { updateGeometry(); });
}

QFont LockedSegmented::labelFont() const {
    return ui::scaledStyleFont(this, ui::TextStyle::callout);
}

// Replaces labels, enabled flags and choice in one go. An empty `selected` highlights no segment.
void LockedSegmented::setSegments(std::vector<Segment> segments, std::optional<int> selected) {
    // Compared before segments_ is overwritten. With an unchanged count the buttons stay, so new
    // labels or enabled flags do not disturb a hover or a press in progress.
    const bool sameShape = segments.size() == segments_.size();
    segments_ = std::move(segments);
    selected_ = selected;
    if (!sameShape) rebuildButtons();
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setEnabled(segments_[i].enabled);
    updateGeometry();
    update();
}

// Reads the new count from segments_, so it must run after segments_ has been assigned.
void LockedSegmented::rebuildButtons() {
    for (auto* b : buttons_) {
        layout()->removeWidget(b);
        // Deletion waits for the event loop because this can run inside a button's own clicked
        // signal, when a picked() handler calls setSegments() with another count.
        b->deleteLater();
    }
    buttons_.clear();
    hovers_.clear();
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        auto* b = new SegmentHit(this);
        b->setObjectName(QStringLiteral("segment%1").arg(i));
        auto* hover = new ui::HoverState(b);
        connect(hover, &ui::HoverState::hotChanged, this, qOverload<>(&QWidget::update));
        const int index = static_cast<int>(i);
        connect(b, &QAbstractButton::clicked, this, [this, index] {
            // Looks the segment up at click time, since the button outlives changes to the
            // segment's label and enabled flag.
            if (index < count() && segments_[static_cast<std::size_t>(index)].enabled) {
                emit picked(index);
            }
        });
        static_cast<QHBoxLayout*>(layout())->addWidget(b, 1);
        buttons_.push_back(b);
        hovers_.push_back(hover);
    }
}

QAbstractButton* LockedSegmented::segmentButton(int index) const {
    return buttons_.at(static_cast<std::size_t>(index));
}

bool LockedSegmented::segmentHovered(int index) const {
    return hovers_.at(static_cast<std::size_t>(index))->hot();
}

// Every segment gets the width of the widest label, so the row can stay evenly divided. At scale
// 1, three segments whose widest label is 40 wide need 3 * (40 + 12) + 2 * 1 = 158. The max with 1
// keeps an empty picker from getting a negative divider share.
QSize LockedSegmented::sizeHint() const {
    const QFontMetricsF fm(labelFont());
    double widest = 0;
    for (const auto& s : segments_) widest = std::max(widest, fm.horizontalAdvance(s.label));
    const double n = std::max<double>(1, count());
    const double w =
        n * (widest + 2 * UiScale::px(this, kPadX)) + (n - 1) * UiScale::px(this, kDividerWidth);
    return {static_cast<int>(std::ceil(w)),
            static_cast<int>(std::ceil(fm.height() + 2 * UiScale::px(this, kPadY)))};
}

// Lets the layout squeeze the picker to 24 scaled units per segment, where labels shrink or are
// cut. In the 158-wide example with three segments this gives 72; a picker whose hint is already
// narrower keeps its hint.
QSize LockedSegmented::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return {std::min(hint.width(), UiScale::ipx(this, 24) * std::max(1, count())), hint.height()};
}

void LockedSegmented::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double radius = UiScale::px(this, kRadius);
    const QPainterPath shape = ui::FacePainter::roundedRect(r, radius);
    ui::FacePainter::fill(p, shape, ui::at(ui::Theme::bg(), 0.5));

    // The clip keeps the square cell fills inside the rounded outline. It is lifted before the
    // border is stroked, so the border is not cut by it.
    p.save();
    p.setClipPath(shape);
    const QFont base = labelFont();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const QRectF cell = buttons_[i]->geometry();
        const bool enabled = segments_[i].enabled;
        // An empty selected_ compares unequal to every index, so nothing is marked then.
        const bool selected = selected_ == static_cast<int>(i);
        const bool lit = segmentHoverLit(hovers_[i]->hot(), enabled, selected);
        const SegmentLook look = segmentLook(enabled, selected, lit);
        if (look.fill.alpha() > 0) p.fillRect(cell, look.fill);

        // Shrink a label that does not fit, down to 70 %, then cut it.
        QFont font = base;
        const double room = std::max(1.0, cell.width() - 2 * UiScale::px(this, kPadX));
        const double natural = QFontMetricsF(base).horizontalAdvance(segments_[i].label);
        if (natural > room) {
            // Rounding down keeps the shrunken label from outgrowing its room again. With a 13
            // pixel font and room for 40, a label 50 wide scales by 0.8 to 10 pixels; one 80 wide
            // would need 0.5, stops at 0.7 with 9 pixels and is then elided. The font must be
            // sized in pixels, because pixelSize() returns -1 for one sized in points.
            font.setPixelSize(std::max(
                1, static_cast<int>(
                       std::floor(base.pixelSize() * std::max(kMinTextScale, room / natural)))));
        }
        p.setFont(font);
        p.setPen(look.text);
        const QString text =
            QFontMetricsF(font).elidedText(segments_[i].label, Qt::ElideRight, room);
        p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    // Dividers in the gaps between segments.
    const double dividerH = UiScale::px(this, kDividerHeight);
    for (std::size_t i = 0; i + 1 < buttons_.size(); ++i) {
        // QRect::right() is the last pixel inside the cell, so the gap starts one further on. A
        // cell at 0 with width 50 has right() 49, and the divider begins at 50. The minimum width
        // of 1 keeps it visible if the gap rounds to nothing.
        const double left = buttons_[i]->geometry().right() + 1;
        const double right = buttons_[i + 1]->geometry().left();
        const QRectF line(left, r.center().y() - dividerH / 2, std::max(1.0, right - left),
                          dividerH);
        p.fillRect(line, ui::Theme::cardBorder());
    }
    p.restore();
    ui::FacePainter::stroke(p, r, radius, ui::Theme::cardBorder(), UiScale::px(this, 1));
}

}  // namespace ovistra::panel
