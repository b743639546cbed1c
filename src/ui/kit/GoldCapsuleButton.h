#pragma once

#include <QAbstractButton>

namespace ovistra::ui {

class HoverState;

// A small gold capsule with a caption-size title; brighter fill and outline while hot. The
// title is shown as plain text.
class GoldCapsuleButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit GoldCapsuleButton(const QString& title, QWidget* parent = nullptr);

    bool hot() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HoverState* hover_;
};

}  // namespace ovistra::ui
