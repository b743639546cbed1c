#include "ui/kit/Transition.h"

#include <algorithm>
#include <map>
#include <vector>

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace ovistra::ui {

namespace {

// The ghost of each widget on its way in or out; GUI thread only.
std::map<const QWidget*, TransitionGhost*>& ghosts() {
    static std::map<const QWidget*, TransitionGhost*> map;
    return map;
}

// Ends a transition still running on `widget`, so the next one starts from a settled widget.
void settle(QWidget* widget) {
    if (TransitionGhost* ghost = TransitionGhost::of(widget)) {
        ghost->finish();
    }
}

// Nesting count of live SettledLooks; GUI thread only.
int settledLooks = 0;

// What each live ComposedTransitions is told at each step, the latest last; GUI thread only.
std::vector<const std::function<void()>*>& composers() {
    static std::vector<const std::function<void()>*> list;
    return list;
}

// What the pictures on their way tell at each step, else null: they draw themselves.
const std::function<void()>* composedStep() {
    return composers().empty() ? nullptr : composers().back();
}

// The order in which the pictures set out; GUI thread only.
std::uint64_t nextOrder = 0;

bool animatable(QWidget* host) {
    return host != nullptr && host->isVisible();
}

// The widget's own pixels and its children's on a transparent picture. QWidget::grab() would
// first fill what the widget leaves see-through with its palette's light window colour: drawn
// over the dark panel at the transition's opacity, that washed the whole change light grey. A
// widget that fills its own background (the guide column's paper) keeps it.
QPixmap pictureOf(QWidget* widget) {
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap picture(widget->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QWidget::RenderFlags flags = QWidget::DrawChildren;
    if (widget->autoFillBackground()) {
        flags |= QWidget::DrawWindowBackground;
    }
    // Rendered through its own graphics effect (a dimmed control's opacity, once the guide
    // column's drop shadow) a widget came out empty: the picture is taken without it.
    QGraphicsEffect* effect = widget->graphicsEffect();
    const bool effectOn = effect != nullptr && effect->isEnabled();
    if (effectOn) {
        effect->setEnabled(false);
    }
    widget->render(&picture, QPoint(), QRegion(), flags);
    if (effectOn) {
        effect->setEnabled(true);
    }
    return picture;
}

}  // namespace

SettledLooks::SettledLooks() {
    ++settledLooks;
    for (const auto& [target, ghost] : ghosts()) {
        ghost->followSize();
    }
}

SettledLooks::~SettledLooks() {
    --settledLooks;
}

ComposedTransitions::ComposedTransitions(std::function<void()> stepped)
    : stepped_(std::move(stepped)) {
    composers().push_back(&stepped_);
}

ComposedTransitions::~ComposedTransitions() {
    auto& list = composers();
    list.erase(std::remove(list.begin(), list.end(), &stepped_), list.end());
    if (list.empty()) {
        // Each draws itself again, where it stands now.
        for (const auto& [target, ghost] : ghosts()) {
            ghost->update();
        }
    }
}

std::vector<TransitionGhost*> TransitionGhost::runningIn(const QWidget* top) {
    std::vector<TransitionGhost*> running;
    for (const auto& [target, ghost] : ghosts()) {
        if (ghost->host_ && !ghost->finished_ && ghost->host_->window() == top) {
            running.push_back(ghost);
        }
    }
    std::sort(
        running.begin(), running.end(),
        [](const TransitionGhost* a, const TransitionGhost* b) { return a->order_ < b->order_; });
    return running;
}

void drawTransitions(QPainter& painter, const QWidget* on) {
    const QWidget* top = on->window();
    const QPoint onOrigin = on->mapTo(top, QPoint(0, 0));
    for (TransitionGhost* ghost : TransitionGhost::runningIn(top)) {
        ghost->drawOn(painter, ghost->host_->mapTo(top, QPoint(0, 0)) - onOrigin, false);
    }
}

std::vector<ArrivingPicture> arrivingPictures(const QWidget* on) {
    const QWidget* top = on->window();
    const QPoint onOrigin = on->mapTo(top, QPoint(0, 0));
    std::vector<ArrivingPicture> out;
    for (TransitionGhost* ghost : TransitionGhost::runningIn(top)) {
        if (!ghost->inserting_) {
            continue;
        }
        ghost->followSize();
        if (ghost->picture_.isNull()) {
            continue;
        }
        const QPoint hostOrigin = ghost->host_->mapTo(top, QPoint(0, 0)) - onOrigin;
        out.push_back({ghost->picture_, ghost->targetRect().topLeft() + hostOrigin,
                       QRect(hostOrigin, ghost->host_->size())});
    }
    return out;
}

void restartTransitions(const QWidget* in) {
    for (TransitionGhost* ghost : TransitionGhost::runningIn(in->window())) {
        ghost->running_->setCurrentTime(0);
    }
}

bool transitionsRunning(const QWidget* in) {
    return !TransitionGhost::runningIn(in->window()).empty();
}

TransitionLook transitionLook(Transition transition, bool inserting, double eased, double width) {
    // Inserting runs from the hidden look to the resting one, removing the other way.
    const double shown = inserting ? eased : 1.0 - eased;
    TransitionLook look;
    look.opacity = shown;
    if (transition == Transition::slideFromLeading) {
        look.dx = -(1.0 - shown) * width;
    }
    return look;
}

void setVisibleAnimated(QWidget* widget, bool visible, Transition transition, QWidget* host) {
    if (TransitionGhost* ghost = TransitionGhost::of(widget);
        ghost && ghost->inserting() == visible) {
        // Already on its way there: it goes on inside an animation, and ends now outside one.
        if (!currentAnimation()) {
            ghost->finish();
        }
        return;
    }
    settle(widget);
    if (widget->isHidden() != visible) {
        return;
    }
    host = host != nullptr ? host : widget->parentWidget();
    const std::optional<Animation> animation = currentAnimation();
    if (!animation || !animatable(host)) {
        widget->setVisible(visible);
        return;
    }
    if (visible) {
        // Shown first, so its children count as shown when its picture is taken while it hides.
        widget->show();
        new TransitionGhost(widget, host, transition, true, *animation);
    } else {
        new TransitionGhost(widget, host, transition, false, *animation);
        widget->hide();
    }
}

void animateRemoval(QWidget* widget, Transition transition, QWidget* host) {
    settle(widget);
    host = host != nullptr ? host : widget->parentWidget();
    const std::optional<Animation> animation = currentAnimation();
    if (!animation || !animatable(host) || !widget->isVisible()) {
        return;
    }
    new TransitionGhost(widget, host, transition, false, *animation);
}

TransitionGhost::TransitionGhost(QWidget* target, QWidget* host, Transition transition,
                                 bool inserting, Animation animation)
    : QWidget(host),
      target_(target),
      host_(host),
      transition_(transition),
      inserting_(inserting),
      order_(nextOrder++),
      running_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("transitionGhost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    ghosts()[target] = this;
    connect(target, &QObject::destroyed, this, [target] {
        auto& map = ghosts();
        map.erase(target);
    });
    if (inserting_) {
        // The widget keeps its place while its picture comes in.
        QSizePolicy policy = target->sizePolicy();
        retained_ = policy.retainSizeWhenHidden();
        policy.setRetainSizeWhenHidden(true);
        target->setSizePolicy(policy);
        target->hide();
        // A hidden widget gets no resize events: its parent's tell when the layout moved it.
        if (QWidget* parent = target->parentWidget()) {
            parent->installEventFilter(this);
        }
    } else {
        removedRect_ = QRect(target->mapTo(host, QPoint(0, 0)), target->size());
        picture_ = pictureOf(target);
    }
    host->installEventFilter(this);
    setGeometry(host->rect());
    raise();
    show();

    running_->setDuration(std::max(1, animation.durationMs));
    running_->setEasingCurve(easingCurve(animation.curve));
    running_->setStartValue(0.0);
    running_->setEndValue(1.0);
    connect(running_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { step(v.toDouble()); });
    connect(running_, &QVariantAnimation::finished, this, &TransitionGhost::done);
    running_->start();
    step(0.0);
    if (inserting_) {
        // Taken once the change has laid the widget out at its new size, not before.
        scheduleFollow();
    }
}

TransitionGhost::~TransitionGhost() {
    auto& map = ghosts();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second == this) {
            map.erase(it);
            break;
        }
    }
}

TransitionGhost* TransitionGhost::of(const QWidget* target) {
    const auto& map = ghosts();
    const auto it = map.find(target);
    return it == map.end() ? nullptr : it->second;
}

TransitionLook TransitionGhost::look() const {
    return transitionLook(transition_, inserting_, progress_, targetRect().width());
}

QRect TransitionGhost::targetRect() const {
    if (!inserting_) {
        return removedRect_;
    }
    if (!target_ || !host_) {
        return {};
    }
    return QRect(target_->mapTo(host_, QPoint(0, 0)), target_->size());
}

void TransitionGhost::finish() {
    running_->stop();
    done();
}

void TransitionGhost::step(double progress) {
    progress_ = progress;
    if (const auto* stepped = composedStep()) {
        (*stepped)();
        return;
    }
    update();
}

void TransitionGhost::scheduleFollow() {
    if (followPending_) {
        return;
    }
    followPending_ = true;
    QTimer::singleShot(0, this, [this] {
        followPending_ = false;
        followSize();
    });
}

void TransitionGhost::followSize() {
    // An inserted widget's picture is taken at the size its layout gave it, and again only when
    // that size changes: a whole panel body takes tens of milliseconds to draw.
    if (inserting_ && target_ && !target_->size().isEmpty() &&
        picture_.deviceIndependentSize().toSize() != target_->size()) {
        picture_ = pictureOf(target_);
        update();
    }
}

void TransitionGhost::done() {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (inserting_ && target_) {
        QSizePolicy policy = target_->sizePolicy();
        policy.setRetainSizeWhenHidden(retained_);
        target_->setSizePolicy(policy);
        target_->show();
    }
    ghosts().erase(target_.data());
    hide();
    deleteLater();
    // What composites the pictures hears that one fewer is on its way.
    if (const auto* stepped = composedStep()) {
        (*stepped)();
    }
}

bool TransitionGhost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) {
        setGeometry(host_->rect());
    }
    if (inserting_ && target_ && watched == target_->parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // After the parent's layout has placed its children.
        scheduleFollow();
    }
    return QWidget::eventFilter(watched, event);
}

void TransitionGhost::paintEvent(QPaintEvent*) {
    if (composedStep() != nullptr) {
        return;
    }
    QPainter p(this);
    drawOn(p, QPoint(0, 0), settledLooks > 0);
}

void TransitionGhost::drawOn(QPainter& painter, QPoint hostOrigin, bool settled) {
    if (picture_.isNull() || (settled && !inserting_)) {
        return;
    }
    const TransitionLook l = settled ? TransitionLook{} : look();
    painter.save();
    // A picture is seen only within its host, as the ghost itself is.
    painter.setClipRect(QRect(hostOrigin, host_ ? host_->size() : size()), Qt::IntersectClip);
    painter.setOpacity(l.opacity);
    painter.drawPixmap(
        QPointF(hostOrigin.x() + targetRect().x() + l.dx, hostOrigin.y() + targetRect().y()),
        picture_);
    painter.restore();
}

}  // namespace ovistra::ui
