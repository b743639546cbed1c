#pragma once

#include <optional>

#include <QIcon>
#include <QImage>
#include <QString>

#include "common/SettingsEnums.h"
#include "session/AppStatus.h"
#include "session/RemotePhase.h"

namespace ovistra {
class AppState;
}

namespace ovistra::menu {

// What the tray icon shows: the symbol of the output mode and, while converting with the
// monitor on, the rounded frame rate. A tray icon has no room for a label beside it, so the
// number is drawn into the icon.
struct TrayIconFace {
    QString symbol;  // "eyeglasses" or "iphone.gen3"
    std::optional<QString> fpsText;
    bool operator==(const TrayIconFace&) const = default;
};

TrayIconFace trayIconFace(const AppStatus& status, bool remoteScreenMode, bool monitorEnabled,
                          double renderFPS);
TrayIconFace trayIconFace(const AppState& state);

// The frame rate to the nearest whole number, halves away from zero ("60" for 59.5).
QString fpsText(double renderFPS);

// The tray menu's first line: one sentence per status.
QString statusLine(const AppStatus& status, bool autoStartWaiting, bool autoStartEffective,
                   AppLanguage lang);
QString statusLine(const AppState& state);

// The greyed line under the Remote Screen toggle.
QString remoteLine(const RemotePhase& phase, AppLanguage lang);

// The icon drawn at `side` × `side` pixels: the symbol, with the number over its lower part
// when there is one (white, with a dark outline so it reads on light and dark panels).
QImage renderTrayIcon(const TrayIconFace& face, int side);

// The tray's icon at the sizes tray hosts ask for; `appIcon` (the application's icon) when the
// face's symbol cannot be drawn, so the tray never shows an empty square.
QIcon trayIcon(const TrayIconFace& face, const QIcon& appIcon);

}  // namespace ovistra::menu
