#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ovistra {

const std::optional<QPixmap>& AppInfo::logo() {
    static const std::optional<QPixmap> image = []() -> std::optional<QPixmap> {
        const QDir exeDir(QCoreApplication::applicationDirPath());
        const QString candidates[] = {
            exeDir.filePath("resources/assets/images/logo.png"),
            exeDir.filePath("../share/ovistra/assets/images/logo.png"),
        };
        for (const QString& path : candidates) {
            if (QFileInfo::exists(path)) {
                QPixmap pixmap(path);
                return pixmap.isNull() ? std::nullopt : std::optional<QPixmap>(pixmap);
            }
        }
        return std::nullopt;
    }();
    return image;
}

}  // namespace ovistra
