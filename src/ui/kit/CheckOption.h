#pragma once

#include <QAbstractButton>

namespace ovistra::ui {

class EasedProgress;
class HoverState;

// A choice row (one option of a set): a halo around its content, gold while `on` (brighter
// while hot), purple while hot and off, invisible while off and resting. `on` cross-fades over
// 0.15 s. A container button: its content fills it inside the halo's margins (6 left and right,
// 3 above and below); a click anywhere on it is a click of the button. Made or hidden, it shows
// `on` from its first frame; only while on screen does a change cross-fade.
class CheckOption final : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckOption(QWidget* content = nullptr, QWidget* parent = nullptr);

    void setContent(QWidget* content);
    void setOn(bool on);
    bool isOn() const { return on_; }
    bool hot() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    bool on_ = false;
    QWidget* content_ = nullptr;
    HoverState* hover_;
    EasedProgress* onProgress_;
};

}  // namespace ovistra::ui
