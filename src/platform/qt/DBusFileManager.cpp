#include "platform/qt/DBusFileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QString>

#include "platform/ChildEnvironment.h"

namespace ovistra::platform {

namespace {
constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
// A file manager that is started by the bus may take a while to come up; past this the folder
// is opened instead (the user pressed a button and waits for a window).
constexpr int kReplyTimeoutMs = 5000;
}  // namespace

DBusFileManager::DBusFileManager(QDBusConnection bus, FolderOpener openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {
    if (!openFolder_) {
        openFolder_ = [](const QUrl& url) { return ChildEnvironment::openUrl(url); };
    }
}

void DBusFileManager::showItem(const std::filesystem::path& file) {
    const QString path = QString::fromStdString(file.string());
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    if (!bus_.isConnected()) {
        openFolder_(folder);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReplyTimeoutMs));
    // The reply needs nothing of the caller, which may be gone when it arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [opener = openFolder_, folder](QDBusPendingCallWatcher* w) {
                         if (w->isError()) opener(folder);
                         w->deleteLater();
                     });
}

}  // namespace ovistra::platform
