/*
 * Keeps a scale factor as a dynamic property on a widget and replays size-setting callbacks when
 * it changes. bind() wraps a callback in a QObject child of its owner and runs it once; set()
 * writes the property and calls reapply(), which finds those children again by searching the
 * object tree. The bound lengths stay unscaled in the callbacks, so repeated changes do not pile
 * up rounding errors.
 */
#include "ui/kit/UiScale.h"

#include <cmath>

#include <QBoxLayout>
#include <QLayout>
#include <QVariant>
#include <QWidget>

namespace ovistra::ui {

namespace {

constexpr const char* kFactorProperty = "ovistraUiScale";

// One binding, owned by the widget it sizes so it dies with it; found again by set() as a
// descendant of the scaled root.
class ScaleBinding final : public QObject {
public:
    ScaleBinding(QWidget* owner, std::function<void(double)> apply)
        : QObject(owner), owner_(owner), apply_(std::move(apply)) {}
    // Looks the factor up on each run, so an owner moved under another parent gets the new one at
    // the next reapply().
    void run() const { apply_(UiScale::of(owner_)); }

private:
    QWidget* owner_;
    std::function<void(double)> apply_;
};

int roundPx(double v) {
    return static_cast<int>(std::lround(v));
}

}  // namespace

double UiScale::of(const QWidget* w) {
    // The nearest factor wins and factors do not multiply: a widget at 2 inside a root at 1.5 gets
    // 2, not 3.
    for (; w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property(kFactorProperty);
        if (v.isValid()) return v.toDouble();
    }
    return 1.0;
}

void UiScale::set(QWidget* root, double factor) {
    // NaN needs the isfinite() test, since it would pass the comparison with 0.
    if (root == nullptr || !std::isfinite(factor) || factor <= 0.0) return;
    // Must be written before reapply(), because the bindings read it back through of().
    root->setProperty(kFactorProperty, factor);
    reapply(root);
}

void UiScale::reapply(QWidget* root) {
    if (root == nullptr) return;
    // Bindings carry no meta-object of their own, so they are told apart by their C++ type.
    for (QObject* o : root->findChildren<QObject*>()) {
        if (auto* b = dynamic_cast<ScaleBinding*>(o)) b->run();
    }
    const auto widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        w->updateGeometry();
        w->update();
    }
    // findChildren() leaves out the root itself.
    root->updateGeometry();
    root->update();
}

int UiScale::ipx(const QWidget* w, double points) {
    return roundPx(px(w, points));
}

void UiScale::bind(QWidget* owner, std::function<void(double)> apply) {
    // The owner deletes the binding as its child, so it must not be null.
    auto* binding = new ScaleBinding(owner, std::move(apply));
    binding->run();
}

void UiScale::bindMargins(QWidget* owner, QLayout* layout, QMarginsF points) {
    // The layout is held by plain pointer and must live as long as the owner's binding.
    bind(owner, [layout, points](double f) {
        layout->setContentsMargins(roundPx(points.left() * f), roundPx(points.top() * f),
                                   roundPx(points.right() * f), roundPx(points.bottom() * f));
    });
}

void UiScale::bindSpacing(QWidget* owner, QLayout* layout, double points) {
    bind(owner, [layout, points](double f) { layout->setSpacing(roundPx(points * f)); });
}

void UiScale::bindFixedSize(QWidget* w, QSizeF points) {
    bind(w, [w, points](double f) {
        w->setFixedSize(roundPx(points.width() * f), roundPx(points.height() * f));
    });
}

void UiScale::bindFixedWidth(QWidget* w, double points) {
    bind(w, [w, points](double f) { w->setFixedWidth(roundPx(points * f)); });
}

void UiScale::bindFixedHeight(QWidget* w, double points) {
    bind(w, [w, points](double f) { w->setFixedHeight(roundPx(points * f)); });
}

void UiScale::bindMinimumWidth(QWidget* w, double points) {
    bind(w, [w, points](double f) { w->setMinimumWidth(roundPx(points * f)); });
}

void UiScale::addSpacing(QWidget* owner, QBoxLayout* layout, double points) {
    // Starts empty and belongs to the layout once added; bind() below gives it its size at once.
    auto* space = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addSpacerItem(space);
    // The axis is read once here; a later change of the layout's direction is not followed.
    const bool across = layout->direction() == QBoxLayout::LeftToRight ||
                        layout->direction() == QBoxLayout::RightToLeft;
    bind(owner, [layout, space, points, across](double f) {
        const int n = roundPx(points * f);
        space->changeSize(across ? n : 0, across ? 0 : n, QSizePolicy::Fixed, QSizePolicy::Fixed);
        // changeSize() alone does not make the layout recompute.
        layout->invalidate();
    });
}

}  // namespace ovistra::ui
