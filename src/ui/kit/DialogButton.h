#pragma once

#include <QAbstractButton>

namespace ovistra::ui {

class HoverState;

// A full-width dialog button. Primary: a purple (or, destructive, red) diagonal gradient under
// a sheen, a gold outline and a coloured glow, brightened while hot. Not primary: a card ground
// with the purple hover layer; `destructive` changes nothing then. The title (13 semibold, white,
// plain text) sits 10 above and below. The glow is drawn inside the widget's margins.
class DialogButton final : public QAbstractButton {
    Q_OBJECT
public:
    DialogButton(const QString& title, bool primary, bool destructive = false,
                 QWidget* parent = nullptr);

    bool isPrimary() const { return primary_; }
    bool isDestructive() const { return destructive_; }
    bool hot() const;
    // The button's face inside the widget.
    QRectF faceRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool primary_;
    bool destructive_;
    HoverState* hover_;
};

}  // namespace ovistra::ui
