#pragma once

#include <QAbstractButton>

namespace ovistra::ui {

class HoverState;

// The eyeglasses toggle of a display row (marks the display as glasses): 30 × 22, gold while
// on. Reacts to the pointer even while disabled.
class MarkGlassesButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit MarkGlassesButton(bool on = false, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    bool hovering() const;
    static constexpr const char* kSymbol = "eyeglasses";

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
    HoverState* hover_;
};

}  // namespace ovistra::ui
