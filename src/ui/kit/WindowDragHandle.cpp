/*
 * Moves the containing window on a left press: it asks the window system first and, if that
 * declines, shifts the window by the pointer's travel in the move events.
 */
#include "ui/kit/WindowDragHandle.h"

#include <QMouseEvent>
#include <QWindow>

namespace ovistra::ui {

WindowDragHandle::WindowDragHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WindowDragHandle"));
}

void WindowDragHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QWidget* win = window();
    QWindow* handle = win->windowHandle();
    lastBySystem_ = handle != nullptr && handle->startSystemMove();
    if (!lastBySystem_) {
        manual_ = ManualDrag{event->globalPosition().toPoint(), win->pos()};
    }
    event->accept();
}

void WindowDragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!manual_) return QWidget::mouseMoveEvent(event);
    // Adds the whole travel since the press to the start position, so steps cannot drift: from
    // (100, 100), a pointer going from (500, 300) to (520, 290) gives (120, 90).
    window()->move(manual_->windowStart + (event->globalPosition().toPoint() - manual_->pressGlobal));
    event->accept();
}

void WindowDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) manual_.reset();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace ovistra::ui
