/*
 * Turns bytes arriving on a pipe into Qt signals: a socket notifier wakes drain(), which empties
 * the pipe and emits one signal per byte.
 */
#include "platform/qt/UnixSignalNotifier.h"

#include <unistd.h>

#include <QSocketNotifier>

namespace ovistra::platform {

UnixSignalNotifier::UnixSignalNotifier(int pipeReadEnd, QObject* parent)
    : QObject(parent), fd_(pipeReadEnd) {
    if (fd_ < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UnixSignalNotifier::drain);
}

UnixSignalNotifier::~UnixSignalNotifier() = default;

void UnixSignalNotifier::drain() {
    unsigned char bytes[16];
    ssize_t n;
    // An empty non-blocking pipe makes read() return -1, which ends the loop.
    while ((n = ::read(fd_, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            emit received(bytes[i]);
        }
    }
}

}  // namespace ovistra::platform
