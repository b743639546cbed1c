#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace ovistra::ui {

// What a small face button shows: a symbol (by name) or a short text, drawn centred in one
// colour with a font of the face's size.
struct FaceContent {
    enum class Kind { symbol, text };
    Kind kind = Kind::symbol;
    QString value;

    static FaceContent symbol(QString name) { return {Kind::symbol, std::move(name)}; }
    static FaceContent text(QString text) { return {Kind::text, std::move(text)}; }

    void paint(QPainter& p, const QRectF& box, const QFont& font, const QColor& color) const;
};

}  // namespace ovistra::ui
