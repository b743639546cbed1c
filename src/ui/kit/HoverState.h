#pragma once

#include <QObject>
#include <QPointer>

#include "ui/kit/Animation.h"

class QVariantAnimation;
class QWidget;

namespace ovistra::ui {

// A 0...1 progress that follows an on/off target along an animation: ease-out for hover looks
// (0.12 s) and toggles (0.15 s) unless given another. Animations can be switched off
// process-wide, so screenshots and tests see the final look at once.
class EasedProgress final : public QObject {
    Q_OBJECT
public:
    EasedProgress(QObject* parent, int durationMs);
    EasedProgress(QObject* parent, Animation animation);

    void setTarget(bool on);
    // Takes the look of `on` at once (a view's first look, a change that is not animated).
    void jumpTo(bool on);
    // Heads for `on` as the look of `view`: slides there while the view is on screen, and jumps
    // while it is not. A view being made or hidden shows its state from its first frame, also in
    // a picture of it taken before it shows (a transition's).
    void follow(bool on, const QWidget& view);
    // Starts at `from` (where the look of a view this one replaces stood) and slides on to
    // `on`.
    void slideFrom(double from, bool on);
    bool target() const { return target_; }
    double value() const { return value_; }

    // The process-wide switch of Animation.h, under the names the widgets' tests know.
    static void setAnimationsEnabled(bool enabled) { ui::setAnimationsEnabled(enabled); }
    static bool animationsEnabled() { return ui::animationsEnabled(); }

signals:
    void changed();

private:
    void run(bool on);

    Animation animation_;
    bool target_ = false;
    double value_ = 0.0;
    QVariantAnimation* running_;
};

// How long hover and toggle looks take to change, and how.
inline constexpr int kHoverAnimationMs = 120;
inline constexpr int kToggleAnimationMs = 150;
inline constexpr Animation kHoverAnimation{kHoverAnimationMs, Curve::easeOut};
inline constexpr Animation kToggleAnimation{kToggleAnimationMs, Curve::easeOut};

// The hover flag of one widget: `hovering` follows the pointer (enter and leave), and the
// widget is hot while it is hovering and, when gated, enabled. Repaints the widget on every step
// of the animated progress.
class HoverState final : public QObject {
    Q_OBJECT
public:
    enum class Gate { enabledOnly, always };

    explicit HoverState(QWidget* widget, Gate gate = Gate::enabledOnly);

    bool hovering() const { return hovering_; }
    bool hot() const { return progress_->target(); }
    // The animated hot look, 0 (resting) ... 1 (hot).
    double progress() const { return progress_->value(); }

    // Stops following the pointer; the owner drives the flag with setHovering() instead.
    void setFollowsPointer(bool follows) { followsPointer_ = follows; }
    void setHovering(bool hovering);

signals:
    void hotChanged(bool hot);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QPointer<QWidget> widget_;
    Gate gate_;
    bool followsPointer_ = true;
    bool hovering_ = false;
    EasedProgress* progress_;
};

}  // namespace ovistra::ui
