#pragma once

#include <QDBusConnection>
#include <QUrl>
#include <functional>

#include "platform/FileManager.h"

namespace ovistra::platform {

// Asks the desktop's file manager over the session bus (org.freedesktop.FileManager1 ShowItems)
// to show the file selected; when no file manager answers (none registered, an error reply, no
// bus) the file's folder is opened with the desktop's default handler instead.
class DBusFileManager final : public FileManager {
public:
    using FolderOpener = std::function<bool(const QUrl&)>;

    // `openFolder`: ChildEnvironment::openUrl (the environment the user launched with) when empty.
    explicit DBusFileManager(QDBusConnection bus = QDBusConnection::sessionBus(),
                             FolderOpener openFolder = {});

    void showItem(const std::filesystem::path& file) override;

private:
    QDBusConnection bus_;
    FolderOpener openFolder_;
};

}  // namespace ovistra::platform
