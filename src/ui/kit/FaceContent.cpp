/*
 * Draws a button's content centred in a box, as a symbol sized from the font or as a single line
 * of text.
 */
#include "ui/kit/FaceContent.h"

#include <QPainter>

#include "ui/kit/SymbolIcon.h"

namespace ovistra::ui {

void FaceContent::paint(QPainter& p, const QRectF& box, const QFont& font,
                        const QColor& color) const {
    if (kind == Kind::symbol) {
        // The font needs a pixel size: QFont::pixelSize() returns -1 for one set in points.
        const double side = SymbolIcon::glyphBox(font.pixelSize());
        const QRectF glyph(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        SymbolIcon::paint(p, glyph, value, color);
        return;
    }
    p.save();
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, value);
    p.restore();
}

}  // namespace ovistra::ui
