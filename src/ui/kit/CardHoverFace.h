#pragma once

#include <QWidget>

namespace ovistra::ui {

class HoverState;

// A card ground: `card` in a rounded rectangle, the purple hover layer and outline while
// hovered. A container: give it a layout with the card's content. It follows the pointer
// itself (gated by enabled) until setHovered() hands the flag to the caller.
class CardHoverFace final : public QWidget {
    Q_OBJECT
public:
    explicit CardHoverFace(double cornerRadius, QWidget* parent = nullptr);

    void setHovered(bool hovered);
    bool hovered() const;
    double cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
    HoverState* hover_;
};

}  // namespace ovistra::ui
