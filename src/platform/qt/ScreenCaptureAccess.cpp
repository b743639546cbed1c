/*
 * Reports screen capture access as granted only under Qt's xcb platform plugin.
 */
#include "platform/ScreenCaptureAccess.h"

#include <QGuiApplication>

namespace ovistra::platform {

bool screenCaptureAccessGranted() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

}  // namespace ovistra::platform
