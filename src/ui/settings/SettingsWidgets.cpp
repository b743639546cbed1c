/*
 * Builds and paints the shared pieces of the settings pages: labels, cards, tiled rows, divider
 * rules and a capsule button. The row builders return plain widgets with a layout inside, and the
 * tile, title and value become children of the row, so deleting the row deletes them too. Sizes
 * are given in unscaled points and go through UiScale, either bound to a widget or multiplied in
 * at paint time. The classes paint themselves, and the button's timer only advances a phase that
 * the next paint turns into a ring angle.
 */
#include "ui/settings/SettingsWidgets.h"

#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "ui/kit/HoverState.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/SymbolTile.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::settings {

using ui::at;
using ui::UiScale;

// The alpha must lie in 0...1; QColor answers an invalid colour otherwise.
QColor white(double a) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(a));
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    ui::bindFont(l, font);
    // QLabel draws its text in the palette's WindowText role, so the colour goes there, on a copy
    // of the label's own palette.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

FittedLabel::FittedLabel(const QString& text, const QFont& font, const QColor& colour,
                         QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    ui::bindFont(this, font);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
    // The width may shrink below the text's natural width, down to minimumSizeHint(); the height
    // stays that of the full-size line even when the text is drawn smaller.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Compares the text's width at the full font with the label's width. A text 200 wide in a label of
// 180 gives 0.9; in a label of 100 the ratio 0.5 is raised to 0.8, and paintEvent() cuts the rest.
// Empty text gives 1.
double FittedLabel::fitScale() const {
    const double natural = QFontMetricsF(font()).horizontalAdvance(text());
    if (natural <= width() || natural <= 0) return 1.0;
    return std::max(0.8, width() / natural);
}

// Room for three ellipses. Without this override QLabel would ask for the whole text, and a layout
// could never squeeze the label enough for the shrinking to start.
QSize FittedLabel::minimumSizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 3, sizeHint().height()};
}

void FittedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = font();
    // A font carries either a pixel or a point size, and the unset one reads as -1, so the scale
    // goes to the one in use. Pixel sizes are whole numbers: the cast rounds down, which keeps the
    // text within the width, and 1 is the least Qt accepts.
    if (f.pixelSize() > 0) {
        f.setPixelSize(std::max(1, static_cast<int>(f.pixelSize() * fitScale())));
    } else if (f.pointSizeF() > 0) {
        f.setPointSizeF(f.pointSizeF() * fitScale());
    }
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    // Measured with the already shrunken font, so the ellipsis appears only when 0.8 was not
    // enough.
    const QString shown = QFontMetrics(f).elidedText(text(), Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignRight, shown);
}

Card::Card(QWidget* parent, double radius, std::optional<QColor> fill)
    : QWidget(parent), radius_(radius), fill_(fill.value_or(ui::Theme::card())) {}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const double w = s;
    // The pen straddles its path, so the path moves in by half the line width; otherwise the
    // widget's edge would clip the outer half of the border.
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setPen(QPen(ui::Theme::cardBorder(), w));
    p.setBrush(fill_);
    p.drawRoundedRect(r, radius_ * s, radius_ * s);
}

// The card starts without a parent: the caller owns it until it is placed in a layout or given
// one.
Card* tabCard(const QString& objectName) {
    auto* card = new Card(nullptr);
    card->setObjectName(objectName);
    UiScale::bindFixedWidth(card, 420);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    return card;
}

namespace {

ui::SymbolTile* tile(const QString& symbol, const QColor& tint, double symbolPoints,
                     QWidget* parent) {
    ui::SymbolTile::Style style;
    style.size = 24;
    style.radius = 7;
    style.symbolPoints = symbolPoints;
    style.top = tint;
    style.bottom = at(tint, 0.65);
    style.shadow = Qt::transparent;
    return new ui::SymbolTile(symbol, style, parent);
}

QWidget* insetRule(int inset, QWidget* parent) {
    auto* line = new QWidget(parent);
    UiScale::bindFixedHeight(line, 1);
    auto* h = new QHBoxLayout(line);
    UiScale::bindMargins(line, h, QMarginsF(inset, 0, 0, 0));
    auto* rule = new QWidget(line);
    // A plain child widget paints no background of its own unless this is set; the rule is nothing
    // but its Window colour.
    rule->setAutoFillBackground(true);
    QPalette p = rule->palette();
    p.setColor(QPalette::Window, ui::Theme::cardBorder());
    rule->setPalette(p);
    h->addWidget(rule);
    return line;
}

}  // namespace

QWidget* settingRow(const QString& symbol, const QColor& tint, const QString& title,
                    const std::optional<QString>& subtitle, QWidget* trailing, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    UiScale::bindMargins(row, h, QMarginsF(12, 10, 12, 10));
    UiScale::bindSpacing(row, h, 10);
    h->addWidget(tile(symbol, tint, 12, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    UiScale::bindSpacing(row, texts, 1);
    auto* t = plainLabel(title, ui::styleFont(ui::TextStyle::callout), white(0.92), row);
    t->setObjectName(QStringLiteral("settingTitle"));
    texts->addWidget(t);
    if (subtitle) {
        auto* s = plainLabel(*subtitle, ui::styleFont(ui::TextStyle::caption2),
                             ui::Theme::textDim(), row);
        s->setObjectName(QStringLiteral("settingSubtitle"));
        s->setWordWrap(true);
        texts->addWidget(s);
    }
    // The texts take all the spare width, which pushes the trailing control to the row's end.
    h->addLayout(texts, 1);
    UiScale::addSpacing(row, h, 10);
    if (trailing) {
        trailing->setParent(row);
        h->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return row;
}

QWidget* groupDivider(QWidget* parent) {
    return insetRule(44, parent);
}

QWidget* cardInfoRow(const QString& symbol, const QColor& tint, const QString& title,
                     QWidget* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    UiScale::bindMargins(row, h, QMarginsF(12, 10, 12, 10));
    UiScale::bindSpacing(row, h, 10);
    h->addWidget(tile(symbol, tint, 11, row), 0, Qt::AlignVCenter);
    auto* t = plainLabel(title, ui::styleFont(ui::TextStyle::callout), Qt::white, row);
    t->setObjectName(QStringLiteral("cardInfoTitle"));
    h->addWidget(t, 0, Qt::AlignVCenter);
    UiScale::addSpacing(row, h, 8);
    // The title keeps its own width here and this stretch absorbs the slack, so the value sits at
    // the trailing end.
    h->addStretch(1);
    if (value) {
        value->setParent(row);
        h->addWidget(value, 0, Qt::AlignVCenter);
    }
    return row;
}

// 46 is the row's left margin 12, the tile's 24 and the spacing 10; change it together with
// cardInfoRow().
QWidget* cardRowDivider(QWidget* parent) {
    return insetRule(46, parent);
}

// A faint full circle with a 100 degree arc on top. Phase 0 starts the arc at 12 o'clock (90
// degrees), phase 3 at 3 o'clock (0 degrees). The painter's state is restored for the caller.
void paintBusyRing(QPainter& p, const QRectF& box, const QColor& colour, int phase, double scale) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = box.adjusted(scale, scale, -scale, -scale);
    p.setPen(QPen(at(colour, 0.25), 1.5 * scale));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    p.setPen(QPen(colour, 1.5 * scale, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles are in 1/16 degree, counter-clockwise: the arc turns clockwise.
    p.drawArc(r, (90 - phase * 30) * 16, -100 * 16);
    p.restore();
}

CapsuleButton::CapsuleButton(QString symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), hover_(new ui::HoverState(this)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Leaving the busy state enables the button, whatever disabled it before. A nonzero timer_ means
// the ring is running, so repeated calls with the same value start no second timer. At 80 ms a
// step, twelve steps make a turn in about a second.
void CapsuleButton::setBusy(bool busy) {
    busy_ = busy;
    setEnabled(!busy);
    if (busy && !timer_) timer_ = startTimer(80);
    if (!busy && timer_) {
        killTimer(timer_);
        timer_ = 0;
    }
    update();
}

QSize CapsuleButton::sizeHint() const {
    const QFontMetrics fm(ui::scaledStyleFont(this, ui::TextStyle::caption, QFont::DemiBold));
    const double s = UiScale::of(this);
    // Leading margin 10, symbol 11, gap 5 and trailing margin 10, plus the text; paintEvent()
    // starts the text at 26, the sum of the first three, so both must change together.
    return {static_cast<int>(std::lround((10 + 11 + 5 + 10) * s)) + fm.horizontalAdvance(text()),
            std::max(fm.height(), UiScale::ipx(this, 11)) + UiScale::ipx(this, 10)};
}

void CapsuleButton::timerEvent(QTimerEvent* e) {
    if (e->timerId() != timer_) return;
    // Twelve steps of 30 degrees close the circle, so the wrap to 0 shows no jump.
    phase_ = (phase_ + 1) % 12;
    update();
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled button never looks hovered (the hover state is gated by it).
    const double hot = hover_->progress();
    const QColor gold = ui::Theme::gold();
    const double s = UiScale::of(this);
    const QRectF r = QRectF(rect()).adjusted(s / 2, s / 2, -s / 2, -s / 2);
    const double radius = r.height() / 2;
    // The border goes from 0.35 to 0.8 with the hover progress; halfway it is 0.575.
    p.setPen(QPen(at(gold, 0.35 + (0.8 - 0.35) * hot), s));
    p.setBrush(at(gold, 0.1));
    p.drawRoundedRect(r, radius, radius);
    if (hot > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(at(gold, 0.18 * hot));
        p.drawRoundedRect(r, radius, radius);
    }
    const QRectF icon(10 * s, (height() - 11 * s) / 2.0, 11 * s, 11 * s);
    if (busy_) {
        paintBusyRing(p, icon, gold, phase_, s);
    } else {
        ui::SymbolIcon::paint(p, icon.adjusted(s / 2, s / 2, -s / 2, -s / 2), symbol_, gold);
    }
    p.setFont(ui::scaledStyleFont(this, ui::TextStyle::caption, QFont::DemiBold));
    p.setPen(gold);
    p.drawText(QRectF(26 * s, 0, width() - 26 * s, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

}  // namespace ovistra::settings
