/*
 * Draws a symbol on a gradient tile and sizes the widget to hold the tile plus an equal margin on
 * each side. The margin comes from the style's shadow, and the fixed size, the size hint and the
 * tile's rectangle all use it, so they have to change together.
 */
#include "ui/kit/SymbolTile.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>

#include "ui/kit/FaceContent.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

SymbolTile::SymbolTile(QString symbol, Style style, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), style_(style) {
    setObjectName(QStringLiteral("SymbolTile"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    UiScale::bind(this, [this](double f) {
        // With the default size, shadow radius and offset, a visible shadow gives 32 + 2 * 6 = 44
        // points, or 66 pixels at a factor of 1.5.
        const int side = static_cast<int>(std::lround((style_.size + 2 * marginPoints()) * f));
        setFixedSize(side, side);
    });
}

SymbolTile::Style SymbolTile::dialogStyle(const QColor& accent) {
    Style s;
    s.top = accent;
    s.bottom = at(accent, 0.6);
    s.shadow = at(accent, 0.4);
    return s;
}

void SymbolTile::setSymbol(QString symbol) {
    // The size depends on the style alone, so a new symbol needs a repaint but no new layout.
    symbol_ = std::move(symbol);
    update();
}

double SymbolTile::marginPoints() const {
    // An unset QColor reports full alpha, so a style without a shadow has to set a transparent
    // colour explicitly.
    if (style_.shadow.alpha() == 0) return 0.0;
    return std::ceil(style_.shadowRadius + std::abs(style_.shadowOffsetY));
}

QRectF SymbolTile::tileRect() const {
    const double m = UiScale::px(this, marginPoints());
    const double side = UiScale::px(this, style_.size);
    return QRectF(m, m, side, side);
}

QSize SymbolTile::sizeHint() const {
    const int side = UiScale::ipx(this, style_.size + 2 * marginPoints());
    return {side, side};
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF tile = tileRect();
    const QPainterPath shape = FacePainter::roundedRect(tile, style_.radius * s);
    // The shadow has to go under the tile. Where the gradient is translucent, as at the bottom of
    // a dialog tile, it shows through.
    ShadowPainter::paint(p, shape, style_.shadow, style_.shadowRadius * s,
                         QPointF(0, style_.shadowOffsetY * s));
    QLinearGradient g(tile.topLeft(), tile.bottomLeft());
    g.setColorAt(0, style_.top);
    g.setColorAt(1, style_.bottom);
    p.fillPath(shape, g);
    FaceContent::symbol(symbol_).paint(
        p, tile, scaledSystemFont(this, style_.symbolPoints, QFont::DemiBold), Qt::white);
}

}  // namespace ovistra::ui
