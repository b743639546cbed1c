#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace ovistra::panel {

// A symbol drawn like a glyph of a text at `points`, centred in a frame `framePoints` wide (0:
// as wide as the glyph), in one colour.
class SymbolGlyph final : public QWidget {
    Q_OBJECT
public:
    SymbolGlyph(QString symbol, double points, const QColor& color, double framePoints = 0,
                QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    void setColor(const QColor& color);
    const QColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double points_;
    QColor color_;
};

}  // namespace ovistra::panel
