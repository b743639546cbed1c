/*
 * Builds a card from a header row above a body column and paints the ground, accent band and
 * outline behind them. Title, trailing control and content can be changed after construction. The
 * stretch flag sets both the body's layout and the card's own size policy, and a change of it is
 * signalled to whoever places the card.
 */
#include "ui/panel/PanelCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/FacePainter.h"
#include "ui/kit/SymbolTile.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelLabel.h"

namespace ovistra::panel {

using ui::UiScale;
using ui::Theme::card;
using ui::Theme::cardBorder;

namespace {
// Unscaled sizes; paintEvent() multiplies the radius by the current UI scale, so at 1.5 the
// corners are 19.5.
constexpr double kRadius = 13;
constexpr double kTileSize = 22;
constexpr double kTileRadius = 6;
constexpr double kTileSymbol = 11;
}  // namespace

PanelCard::PanelCard(const QString& title, const QString& symbol, const QColor& accent,
                     bool stretch, QWidget* parent)
    : QWidget(parent), accent_(accent), stretch_(stretch) {
    setObjectName(QStringLiteral("PanelCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("cardHeader"));
    headerRow_ = new QHBoxLayout(header_);
    UiScale::bindMargins(header_, headerRow_, QMarginsF(12, 8, 12, 8));
    UiScale::bindSpacing(header_, headerRow_, 8);
    ui::SymbolTile::Style tile;
    tile.size = kTileSize;
    tile.radius = kTileRadius;
    tile.symbolPoints = kTileSymbol;
    tile.top = ui::at(accent, 0.95);
    tile.bottom = ui::at(accent, 0.55);
    tile.shadow = Qt::transparent;
    headerRow_->addWidget(new ui::SymbolTile(symbol, tile, header_));
    title_ = plainLabel(title, ui::TextStyle::subheadline, QFont::DemiBold, ui::at(Qt::white, 0.95),
                        header_);
    title_->setObjectName(QStringLiteral("cardTitle"));
    headerRow_->addWidget(title_);
    // Takes the spare width of the header, so a control that setTrailing() appends after it ends
    // up at the far end.
    headerRow_->addStretch(1);
    outer->addWidget(header_);

    auto* bodyWidget = new QWidget(this);
    bodyWidget->setObjectName(QStringLiteral("cardBody"));
    body_ = new QVBoxLayout(bodyWidget);
    UiScale::bindMargins(bodyWidget, body_, QMarginsF(12, 12, 12, 12));
    UiScale::bindSpacing(bodyWidget, body_, 10);
    bodyEnd_ = new QWidget(bodyWidget);
    bodyEnd_->setFixedHeight(0);
    body_->addWidget(bodyEnd_);
    outer->addWidget(bodyWidget, 1);
    // Must follow the adding of bodyEnd_, since a stretch factor can only be set on a widget
    // already in the layout. stretch_ holds the same value by now, so no signal is emitted.
    setStretch(stretch);
}

void PanelCard::setTitle(const QString& title) {
    title_->setText(title);
}

QString PanelCard::title() const {
    return title_->text();
}

void PanelCard::setTrailing(QWidget* trailing) {
    if (trailing_ != nullptr) {
        // Deletion waits for the event loop, so the old control may itself be the one whose signal
        // led here.
        trailing_->deleteLater();
        trailing_ = nullptr;
    }
    if (trailing != nullptr) {
        trailing_ = trailing;
        headerRow_->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

void PanelCard::addContent(QWidget* content) {
    // Before the flexible end, so a stretching card's content stays at the top.
    body_->insertWidget(body_->indexOf(bodyEnd_), content);
}

void PanelCard::setStretch(bool stretch) {
    // Compared before stretch_ is overwritten. The layout settings are applied even when nothing
    // changed, which the constructor relies on; the signal comes last, so its receivers already
    // see the new size policy.
    const bool changed = stretch != stretch_;
    stretch_ = stretch;
    body_->setStretchFactor(bodyEnd_, stretch ? 1 : 0);
    setSizePolicy(QSizePolicy::Preferred, stretch ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    updateGeometry();
    if (changed) {
        emit stretchChanged(stretch);
    }
}

void PanelCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = ui::FacePainter::roundedRect(r, kRadius * s);
    p.save();
    // The clip keeps the rectangular fills inside the rounded corners; restore() lifts it before
    // the outline is drawn.
    p.setClipPath(shape);
    p.fillRect(r, ui::at(card(), 0.85));
    // The header's band fades from the accent to nothing along the card.
    const QRectF band(r.left(), r.top(), r.width(), header_->geometry().bottom() + 1);
    // QRect::bottom() is the last row inside the header, hence the added 1: a header 38 high at
    // the top has bottom() 37 and gets a band of 38.
    QLinearGradient g(band.topLeft(), band.topRight());
    g.setColorAt(0, ui::at(accent_, 0.3));
    g.setColorAt(0.5, ui::at(accent_, 0.1));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(band, g);
    p.restore();
    QLinearGradient border(r.topLeft(), r.bottomRight());
    border.setColorAt(0, ui::at(accent_, 0.38));
    border.setColorAt(1, ui::at(cardBorder(), 0.7));
    const double w = 1.0 * s;
    p.setPen(QPen(QBrush(border), w));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen width because a stroke is centred on its path: at scale 1 the path
    // runs 0.5 inside the edge and the line covers 0 to 1, so the widget's edge cuts none of it
    // off.
    p.drawPath(ui::FacePainter::roundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), kRadius * s));
}

}  // namespace ovistra::panel
