#pragma once

#include <QColor>
#include <QWidget>

namespace ovistra::ui {

// A symbol on a rounded tile filled top to bottom with an accent gradient: the dialog title
// tile (32, radius 9, symbol 14, accent → accent at 0.6, with an accent glow) and the smaller
// card and banner tiles. Its shadow, when it has one, is drawn inside the widget's margins.
class SymbolTile final : public QWidget {
    Q_OBJECT
public:
    struct Style {
        double size = 32;
        double radius = 9;
        double symbolPoints = 14;
        QColor top;
        QColor bottom;
        QColor shadow;  // transparent: none
        double shadowRadius = 5;
        double shadowOffsetY = 1;
    };

    SymbolTile(QString symbol, Style style, QWidget* parent = nullptr);

    // The dialog header's tile for `accent`.
    static Style dialogStyle(const QColor& accent);

    const QString& symbol() const { return symbol_; }
    void setSymbol(QString symbol);
    // The tile's rectangle inside the widget (the rest is room for the shadow).
    QRectF tileRect() const;
    // How much room the shadow takes on each side, in points.
    double marginPoints() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Style style_;
};

}  // namespace ovistra::ui
