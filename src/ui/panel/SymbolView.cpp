/*
 * Draws a tinted symbol that fills a square sized once from the point size; a new tint repaints it
 * and leaves the size alone.
 */
#include "ui/panel/SymbolView.h"

#include <QPainter>

#include "ui/kit/SymbolIcon.h"
#include "ui/kit/UiScale.h"

namespace ovistra::panel {

SymbolView::SymbolView(QString name, QColor tint, double points, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), tint_(tint) {
    // Reads the member because the parameter `name` has already been moved from.
    setObjectName(name_);
    const double box = ui::SymbolIcon::glyphBox(points);
    ui::UiScale::bindFixedSize(this, {box, box});
}

void SymbolView::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::SymbolIcon::paint(p, rect(), name_, tint_);
}

}  // namespace ovistra::panel
