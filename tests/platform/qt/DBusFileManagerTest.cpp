#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include "platform/qt/DBusFileManager.h"

namespace ovistra::platform {

// A file manager on the test's private session bus, recording what it is asked to show.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

namespace {

const std::filesystem::path kLog = "/home/alice/.local/state/Ovistra/ovistra.log";

// Runs the event loop until `done` holds, at most 3 s.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(DBusFileManager, AsksTheFileManagerToSelectTheFileElseOpensItsFolder) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "the tests run with a private session bus";
    std::vector<QUrl> opened;
    DBusFileManager manager(bus, [&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });

    // No file manager on the bus: the folder opens.
    ASSERT_FALSE(
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")));
    manager.showItem(kLog);
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile("/home/alice/.local/state/Ovistra"));

    // A file manager: it gets the file's URI, and no folder opens.
    FileManagerStandIn standIn;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &standIn,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    opened.clear();
    manager.showItem(kLog);
    ASSERT_TRUE(waitUntil([&] { return !standIn.shown.empty(); }));
    EXPECT_EQ(standIn.shown, QStringList{"file:///home/alice/.local/state/Ovistra/ovistra.log"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.empty());
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

// Without a session bus at all, the folder opens at once.
TEST(DBusFileManager, NoBusOpensTheFolder) {
    std::vector<QUrl> opened;
    DBusFileManager manager(QDBusConnection(QStringLiteral("not-connected")), [&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    manager.showItem(kLog);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile("/home/alice/.local/state/Ovistra"));
}

}  // namespace
}  // namespace ovistra::platform

#include "DBusFileManagerTest.moc"
