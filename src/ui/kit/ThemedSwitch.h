#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace ovistra::ui {

class EasedProgress;
class HoverState;

// An on/off switch (Qt has none): a capsule track, purple while on, with a white knob, and the
// hover halo of the design around the track while hot (pointer over it, enabled). A checkable
// button: toggled() reports each change. The halo and its glow are drawn inside the widget's
// margins, so the widget is larger than its track. The knob slides to a new state only while the
// switch is on screen; a switch made or hidden shows its state from its first frame.
class ThemedSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemedSwitch(QWidget* parent = nullptr);

    // The colour of the hover halo (purple unless set).
    void setHaloTint(const QColor& tint);
    // The track's colour while on and the halo's, together (purple unless set).
    void setTint(const QColor& tint);
    // The desktop's small switch (32 × 18) or its mini one (26 × 15).
    enum class Size { small, mini };
    void setControlSize(Size size);
    bool hot() const;
    // The track's rectangle inside the widget.
    QRectF trackRect() const;
    // Where the knob stands: 0 (off) ... 1 (on).
    double knobPosition() const;
    // For a switch that replaces another in a view built anew: the knob starts where the other's
    // stood (`from`) and slides on to this switch's state, so a click keeps its animation across
    // the rebuild it causes. The slide starts with this switch's first picture: the rest of the
    // rebuild and the first paint of the view it is in took the whole 150 ms under load, and the
    // knob jumped to its end. Nothing while this switch is hidden.
    void takeUpKnob(double from);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QColor haloTint_;
    // Where a knob taken up stands until this switch's first picture starts its slide.
    std::optional<double> heldKnob_;
    QColor onTint_;
    Size size_ = Size::small;
    HoverState* hover_;
    EasedProgress* knob_;
};

// The hover halo of a switch: a capsule 3 points larger than the track on every side, in the
// tint at 0.35 with a glow, faded by the hover progress.
namespace SwitchHover {
inline constexpr double kExtent = 3;
inline constexpr double kGlowRadius = 5;
void paint(QPainter& p, const QRectF& content, const QColor& tint, double hot, double scale);
}  // namespace SwitchHover

}  // namespace ovistra::ui
