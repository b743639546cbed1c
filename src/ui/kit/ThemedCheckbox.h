#pragma once

#include <QAbstractButton>

namespace ovistra::ui {

class HoverState;

// A checkbox with an optional label (plain text): a 14-point box, purple with a white check
// while checked, and the checkbox hover halo (purple fill and outline, 6 beyond left and right,
// 3 above and below) while hot. The halo lies inside the widget's margins.
class ThemedCheckbox final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemedCheckbox(const QString& label = {}, QWidget* parent = nullptr);

    bool hot() const;
    QRectF contentRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    HoverState* hover_;
};

// The checkbox hover halo around `content`.
namespace CheckboxHover {
inline constexpr double kExtentX = 6, kExtentY = 3, kRadius = 6;
void paint(QPainter& p, const QRectF& content, double hot, double scale);
}  // namespace CheckboxHover

}  // namespace ovistra::ui
