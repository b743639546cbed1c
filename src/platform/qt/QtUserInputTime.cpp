#include "platform/qt/QtUserInputTime.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>

#include <qpa/qplatformnativeinterface.h>

namespace ovistra::platform {

namespace {

// What the xcb plugin's "setapptime" and "setappusertime" are (QXcbNativeInterface, Qt 6.4).
using SetScreenTime = void (*)(QScreen*, std::uint32_t);

SetScreenTime screenTimeSetter(QPlatformNativeInterface* native, const char* name) {
    // Through void(*)(), the type that stands for any function: Qt hands every resource function
    // out as one type, to be cast back to what it is.
    return reinterpret_cast<SetScreenTime>(
        reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen(name)));
}

// Qt 6.4's QXcbWindow::show stamps a window's _NET_WM_USER_TIME with the connection's time, the
// "apptime" (the time of the last event it read), and so does requestActivate for its
// _NET_ACTIVE_WINDOW request; "appusertime" is only the last time it stamped. Both only ever
// move forward in Qt itself; the check here keeps the same rule where the plugin would not.
class XcbUserInputTime final : public UserInputTime {
public:
    void advanceTo(ServerTime time) override {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        QScreen* screen = QGuiApplication::primaryScreen();
        if (time == 0 || !native || !screen) {
            return;
        }
        const auto current = static_cast<ServerTime>(
            reinterpret_cast<quintptr>(native->nativeResourceForScreen("apptime", screen)));
        if (!serverTimeAfter(time, current)) {
            return;
        }
        for (const char* name : {"setapptime", "setappusertime"}) {
            if (const SetScreenTime set = screenTimeSetter(native, name)) {
                set(screen, time);
            }
        }
    }
};

}  // namespace

std::unique_ptr<UserInputTime> createQtUserInputTime() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    return std::make_unique<XcbUserInputTime>();
}

}  // namespace ovistra::platform
