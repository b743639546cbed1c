#pragma once

#include <QAbstractButton>

namespace ovistra::ui {
class HoverState;
}

namespace ovistra::panel {

// A quick value of a knob ("Natural" = 1.0): gold while the knob holds that value.
class ValueChip final : public QAbstractButton {
    Q_OBJECT
public:
    ValueChip(const QString& name, double value, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    bool hovered() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_;
    bool selected_ = false;
    ui::HoverState* hover_;
};

// The "Auto" capsule of a knob whose value the engine can choose itself.
class AutoCapsule final : public QAbstractButton {
    Q_OBJECT
public:
    explicit AutoCapsule(QWidget* parent = nullptr);

    void setOn(bool on);
    bool on() const { return on_; }
    bool hovered() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
    ui::HoverState* hover_;
};

}  // namespace ovistra::panel
