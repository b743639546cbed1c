#pragma once

#include <optional>

#include <QWidget>

#include "platform/Clock.h"
#include "ui/kit/SliderMath.h"

namespace ovistra::ui {

class HoverState;

// The slider of the 3D image knobs: a 20-point-high track with a purple fill and a white thumb
// that glows and grows while hot. A press or drag writes the value under the pointer on every
// move (valueEdited, also when unchanged); a double click then calls doubleClicked, which the
// panel uses to reset the knob. The thumb's halo and shadow are drawn inside side margins, so
// the track is as wide as the widget minus those margins.
class ThemedSlider final : public QWidget {
    Q_OBJECT
public:
    ThemedSlider(double lower, double upper, std::optional<double> step, double thumbSize,
                 QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    bool hot() const;
    // The rectangle the slider's arithmetic runs in (the offered width minus the margins).
    QRectF trackArea() const;

    // Times double clicks; the system clock unless a test gives another. Not owned.
    void setClock(platform::Clock* clock) { clock_ = clock; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueEdited(double value);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void writeValueAt(double x);

    double lower_, upper_;
    std::optional<double> step_;
    double thumbSize_;
    double value_;
    bool pressed_ = false;
    QPointF pressPos_;
    SliderClickTracker clicks_;
    platform::Clock* clock_;
    HoverState* hover_;
};

}  // namespace ovistra::ui
