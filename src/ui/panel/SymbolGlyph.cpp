/*
 * Draws one symbol in one colour, centred in a frame whose size is fixed at construction; changing
 * the symbol or colour repaints without affecting the layout.
 */
#include "ui/panel/SymbolGlyph.h"

#include <QPainter>

#include "ui/kit/SymbolIcon.h"
#include "ui/kit/UiScale.h"

namespace ovistra::panel {

using ui::UiScale;

SymbolGlyph::SymbolGlyph(QString symbol, double points, const QColor& color, double framePoints,
                         QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), points_(points), color_(color) {
    setObjectName(QStringLiteral("SymbolGlyph"));
    // Clicks pass through to the widget underneath, so the symbol leaves no dead spot in a
    // clickable row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const double box = ui::SymbolIcon::glyphBox(points);
    // A framePoints of 0 or less falls back to the glyph's own width; the height is the glyph box
    // in both cases.
    UiScale::bindFixedSize(this, QSizeF(framePoints > 0 ? framePoints : box, box));
}

void SymbolGlyph::setSymbol(const QString& symbol) {
    if (symbol == symbol_) {
        return;
    }
    symbol_ = symbol;
    update();
}

void SymbolGlyph::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    update();
}

void SymbolGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double box = UiScale::px(this, ui::SymbolIcon::glyphBox(points_));
    // Half of the spare space goes on each side: in a frame 22 wide, a box of 16 would start at 3.
    const QRectF r((width() - box) / 2, (height() - box) / 2, box, box);
    ui::SymbolIcon::paint(p, r, symbol_, color_);
}

}  // namespace ovistra::panel
