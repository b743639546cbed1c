/*
 * Looks afresh on each call: the installed share folder wins when a QCoreApplication exists and
 * the folder is there, otherwise the build-time path is returned unchecked.
 */
#include "platform/ResourceDir.h"

#include <QCoreApplication>

namespace ovistra {

std::filesystem::path resourceDir() {
    if (QCoreApplication::instance()) {
        const std::filesystem::path installed =
            std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." /
            "share" / "ovistra";
        std::error_code ec;
        if (std::filesystem::is_directory(installed, ec)) {
            return installed.lexically_normal();
        }
    }
    return OVISTRA_BUILD_RESOURCE_DIR;
}

}  // namespace ovistra
