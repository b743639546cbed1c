/*
 * Posts one queued flush for a burst of requests, and a flush that finds none pending does
 * nothing.
 */
#include "ui/panel/DeferredRefresh.h"

#include <QMetaObject>

namespace ovistra::panel {

DeferredRefresh::DeferredRefresh(QObject* owner, std::function<void()> refresh)
    : QObject(owner), refresh_(std::move(refresh)) {}

void DeferredRefresh::request() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &DeferredRefresh::flush, Qt::QueuedConnection);
}

void DeferredRefresh::flush() {
    if (!pending_) return;
    // Cleared before the call, so a request made during the refresh is queued, not lost.
    pending_ = false;
    refresh_();
}

}  // namespace ovistra::panel
