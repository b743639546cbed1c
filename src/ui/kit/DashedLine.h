#pragma once

#include <QPainterPath>
#include <QPen>
#include <QWidget>

namespace ovistra::ui {

// One horizontal line through the vertical middle of its rectangle, stroked with the pen its
// user gives (colour, width in points, dash pattern).
class DashedLine final : public QWidget {
    Q_OBJECT
public:
    explicit DashedLine(QWidget* parent = nullptr);

    static QPainterPath path(const QRectF& rect);

    // The pen's width is in points and scaled; its dash pattern is in units of the width, as
    // QPen has it.
    void setPen(const QPen& pen);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPen pen_;
};

}  // namespace ovistra::ui
