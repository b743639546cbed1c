#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "ui/kit/Animation.h"

class QPainter;
class QVariantAnimation;

namespace ovistra::ui {

// How a view comes and goes inside an animated change: it fades, or it slides in from the leading
// (left) edge by its own width while it fades.
enum class Transition { opacity, slideFromLeading };

// Where a view under a transition is drawn, relative to its place, and how opaque.
struct TransitionLook {
    double dx = 0;
    double opacity = 1;
};
// The look `eased` (0...1) of the way in (inserting) or out; `width` is the view's own width.
TransitionLook transitionLook(Transition transition, bool inserting, double eased, double width);

// Shows or hides `widget`. Inside withAnimation() it does so with `transition`, drawn over `host`
// (the widget's parent unless given; it clips the picture): an inserted widget keeps its place in
// the layout but stays hidden while its picture comes in, and appears at the end; a removed one
// leaves the layout at once while its last picture goes out. Outside an animation, while the host
// is not on screen or animations are off: at once.
void setVisibleAnimated(QWidget* widget, bool visible, Transition transition,
                        QWidget* host = nullptr);

// `widget` is about to be hidden or deleted by the caller: inside withAnimation() its last picture
// goes out with `transition` over `host` (an ancestor of the widget that stays; its parent unless
// given). Nothing outside an animation.
void animateRemoval(QWidget* widget, Transition transition, QWidget* host = nullptr);

// While one lives, every transition draws the look it ends in: what comes in fully in its place
// (its picture taken now if it has none yet at its size), what goes out not at all. Rendering a
// widget then gives the settled layout, as it will be when the change is over.
class SettledLooks {
public:
    SettledLooks();
    ~SettledLooks();
    SettledLooks(const SettledLooks&) = delete;
    SettledLooks& operator=(const SettledLooks&) = delete;
};

// While one lives, the pictures on their way in or out draw nothing themselves: a window that
// composites its picture from kept pictures during a change draws them with drawTransitions(), and
// hears through `stepped` of each of their steps and of each that ends. The latest one made hears.
class ComposedTransitions {
public:
    explicit ComposedTransitions(std::function<void()> stepped);
    ~ComposedTransitions();
    ComposedTransitions(const ComposedTransitions&) = delete;
    ComposedTransitions& operator=(const ComposedTransitions&) = delete;

private:
    std::function<void()> stepped_;
};

// Draws every picture on its way in or out in `on`'s window, in the order they set out, with the
// look of its step, clipped to its host; `painter`'s origin is `on`'s top-left corner.
void drawTransitions(QPainter& painter, const QWidget* on);

// A picture on its way in as it ends: where it lands in `on`, and the part of `on` its host shows.
struct ArrivingPicture {
    QPixmap picture;
    QPoint at;
    QRect clip;
};
// The pictures on their way in in `on`'s window, in the order they set out (each taken now if it
// has none yet at its widget's size).
std::vector<ArrivingPicture> arrivingPictures(const QWidget* on);
// Whether a picture is on its way in or out in `in`'s window now.
bool transitionsRunning(const QWidget* in);
// Every picture on its way in or out in `in`'s window starts its way again from where it set out.
void restartTransitions(const QWidget* in);

// The picture of a widget on its way in or out: an overlay of the host that draws the widget's
// picture at the widget's place (the place it had, for a removal), moved and faded by the
// transition, and goes away at the end. Pointer events pass through it.
class TransitionGhost final : public QWidget {
    Q_OBJECT
public:
    TransitionGhost(QWidget* target, QWidget* host, Transition transition, bool inserting,
                    Animation animation);
    ~TransitionGhost() override;

    // The ghost of `target` on its way now, else null.
    static TransitionGhost* of(const QWidget* target);

    bool inserting() const { return inserting_; }
    // 0...1 along the curve.
    double progress() const { return progress_; }
    TransitionLook look() const;
    // The picture's place in the host, before the transition moves it.
    QRect targetRect() const;
    // Ends the transition at once, in the state it was heading for.
    void finish();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SettledLooks;
    friend void drawTransitions(QPainter&, const QWidget*);
    friend std::vector<ArrivingPicture> arrivingPictures(const QWidget*);
    friend void restartTransitions(const QWidget*);
    friend bool transitionsRunning(const QWidget*);
    // Those on their way in `top`'s window, in the order they set out.
    static std::vector<TransitionGhost*> runningIn(const QWidget* top);
    void drawOn(QPainter& painter, QPoint hostOrigin, bool settled);
    void step(double progress);
    void scheduleFollow();
    void followSize();
    void done();

    QPointer<QWidget> target_;
    QPointer<QWidget> host_;
    Transition transition_;
    bool inserting_;
    bool retained_ = false;
    bool finished_ = false;
    bool followPending_ = false;
    double progress_ = 0;
    QPixmap picture_;
    QRect removedRect_;
    // Which set out first: the later one is drawn over it.
    std::uint64_t order_;
    QVariantAnimation* running_;
};

}  // namespace ovistra::ui
