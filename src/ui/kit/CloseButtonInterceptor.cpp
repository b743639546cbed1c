/*
 * Filters one window's close events and answers each by running the stop callback and then the
 * quit callback. attach() moves the filter from the previous window to the new one.
 */
#include "ui/kit/CloseButtonInterceptor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

namespace ovistra::ui {

CloseButtonInterceptor& CloseButtonInterceptor::shared() {
    static CloseButtonInterceptor* instance = new CloseButtonInterceptor();  // lives to the end
    return *instance;
}

CloseButtonInterceptor::CloseButtonInterceptor() : terminate_([] { QCoreApplication::quit(); }) {}

void CloseButtonInterceptor::attach(QWidget* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

void CloseButtonInterceptor::closePressed() {
    if (stop_) stop_();
    if (terminate_) terminate_();
}

bool CloseButtonInterceptor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) {
        // A close event starts out accepted, so it is refused explicitly; returning true then
        // keeps it from the window's own handler.
        event->ignore();
        closePressed();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ovistra::ui
