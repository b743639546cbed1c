/*
 * Loads the application's PNG icons by side length through the resource lookup and keeps the
 * results in function-local statics, so the first call needs a QGuiApplication, and a failed load
 * is kept too instead of being tried again.
 */
#include "app/AppInfo.h"

#include <string>

#include "platform/ResourcePaths.h"

namespace ovistra {

namespace {

std::optional<QPixmap> iconPixmap(int side) {
    const auto path = platform::findResource("icons/app/ovistra-" + std::to_string(side) + ".png");
    if (!path) {
        return std::nullopt;
    }
    QPixmap pixmap(QString::fromStdString(path->string()));
    return pixmap.isNull() ? std::nullopt : std::optional<QPixmap>(pixmap);
}

}  // namespace

const std::optional<QPixmap>& AppInfo::logo() {
    static const std::optional<QPixmap> image = iconPixmap(512);
    return image;
}

const QIcon& AppInfo::icon() {
    static const QIcon icon = [] {
        QIcon out;
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            // A size that is missing or unreadable is left out; the others still go in.
            if (const auto pixmap = iconPixmap(side)) {
                out.addPixmap(*pixmap);
            }
        }
        return out;
    }();
    return icon;
}

}  // namespace ovistra
