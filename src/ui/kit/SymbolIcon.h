#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace ovistra::ui {

// Draws a symbol (by its name in SymbolMap) tinted with one colour. Symbols are sized like
// glyphs: a symbol "at font size s" fills a square of glyphBox(s), so it sits beside text of that
// size as a glyph would. Rendered pixmaps are cached by name, size, colour and pixel ratio.
class SymbolIcon {
public:
    SymbolIcon() = delete;

    // Tabler's glyphs fill 20 of their 24 units; 1.2 × s makes the glyph itself about s tall,
    // the height of a capital letter plus descender at that size.
    static double glyphBox(double fontPixels) { return fontPixels * 1.2; }

    // False for an unknown name or an icon file that is missing or unreadable (logged once per
    // name); nothing is drawn then.
    static bool exists(const QString& name);
    static QPixmap pixmap(const QString& name, double logicalSize, const QColor& tint,
                          double devicePixelRatio);
    // Draws the symbol centred in `box`, as large as its smaller side.
    static void paint(QPainter& p, const QRectF& box, const QString& name, const QColor& tint);
};

}  // namespace ovistra::ui
