#pragma once

#include <functional>

#include <QMarginsF>
#include <QSizeF>

class QBoxLayout;
class QLayout;
class QWidget;

namespace ovistra::ui {

// The one place every size, margin, radius and font size of the kit and the panel goes through.
// Qt Widgets cannot scale a widget tree the way a transform would, so a scaled view (the control
// panel shown at its screen-fit scale) is laid out anew with every length multiplied by its
// factor. A factor belongs to a widget and holds for everything inside it that has no factor of
// its own; windows without one are at 1.
//
// Lengths are written in points (the unscaled logical pixels of the design) and turned into
// logical pixels here. Painting code asks px() at paint time; layout metrics are bound once and
// re-applied on every change of the factor.
class UiScale {
public:
    UiScale() = delete;

    // The factor in force for `w`: its own, else its nearest ancestor's, else 1.
    static double of(const QWidget* w);

    // Gives `root` the factor (a non-finite or non-positive factor is ignored), re-applies every
    // binding inside it and asks every widget inside it for a new layout and a repaint.
    static void set(QWidget* root, double factor);

    // Re-applies every binding inside `root` at the factor now in force there, and asks every
    // widget inside it for a new layout: for a tree built apart from the scaled widget it is then
    // placed under, whose bindings first ran at the factor of no ancestor.
    static void reapply(QWidget* root);

    static double px(const QWidget* w, double points) { return points * of(w); }
    static int ipx(const QWidget* w, double points);

    // Runs `apply(factor)` now and again after every change of the factor in force for `owner`,
    // for as long as `owner` lives.
    static void bind(QWidget* owner, std::function<void(double factor)> apply);

    static void bindMargins(QWidget* owner, QLayout* layout, QMarginsF points);
    static void bindSpacing(QWidget* owner, QLayout* layout, double points);
    static void bindFixedSize(QWidget* w, QSizeF points);
    static void bindFixedWidth(QWidget* w, double points);
    static void bindFixedHeight(QWidget* w, double points);
    static void bindMinimumWidth(QWidget* w, double points);
    // A fixed space of `points` at the end of `layout`, following the factor of `owner`.
    static void addSpacing(QWidget* owner, QBoxLayout* layout, double points);
};

}  // namespace ovistra::ui
