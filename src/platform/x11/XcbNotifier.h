#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

namespace ovistra::platform::x11 {

// Runs `onReadable` from the Qt event loop whenever the connection's socket has data, so the
// events of a connection of our own arrive without a thread. Events xcb already read while
// waiting for a reply do not make the socket readable: the reader drains those itself.
inline std::unique_ptr<QSocketNotifier> notifyWhenReadable(xcb_connection_t* connection,
                                                           std::function<void()> onReadable) {
    auto notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection),
                                                      QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated,
                     [onReadable = std::move(onReadable)] { onReadable(); });
    return notifier;
}

}  // namespace ovistra::platform::x11
