#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>

#include "ui/menu/MenuBarStatus.h"
#include "ui/menu/MenuModel.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace ovistra::menu {

// The tray icon and its menu: a QSystemTrayIcon (StatusNotifierItem where the desktop has a
// watcher, else the X11 tray) whose QMenu follows the menu model whenever AppState publishes a
// change. Without a tray host nothing is shown and the main window stays the way to stop and
// quit.
class TrayMenu final : public QObject {
    Q_OBJECT

public:
    // Logged once, when the menu is made on a desktop without a tray host.
    static constexpr const char* kNoTrayLogLine =
        "tray: no system tray host is running — no tray icon or menu; the control panel stays "
        "the way to stop and quit";

    TrayMenu(AppState& state, platform::SettingsStore& store, MenuHooks hooks, QString webBaseUrl,
             QObject* parent = nullptr);
    ~TrayMenu() override;

    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* menu() const { return menu_.get(); }
    const TrayIconFace& iconFace() const { return face_; }
    // Brings the menu up to date now (it is otherwise done on the next turn of the event loop).
    // An entry whose id stays keeps its QAction (and a submenu its QMenu): only entries that
    // left the model are deleted, so an open menu keeps its highlighted entry and open submenu.
    void rebuild();

private slots:
    void scheduleRebuild();

private:
    void updateIcon();
    void sync(QMenu* menu, const std::vector<MenuEntry>& entries);
    QAction* make(QMenu* menu, const MenuEntry& e);
    void update(QAction* a, const MenuEntry& e);
    void runCommand(QAction* a);

    AppState& state_;
    platform::SettingsStore& store_;
    MenuHooks hooks_;
    QString webBaseUrl_;
    std::unique_ptr<QMenu> menu_;
    QPointer<QSystemTrayIcon> tray_;
    TrayIconFace face_;
    // What each command entry runs; the model makes new functions on every rebuild while the
    // entry keeps its QAction.
    std::unordered_map<const QAction*, std::function<void()>> commands_;
    bool rebuildPending_ = false;
};

// Menu texts with outside text in them (display names, phone names, errors): "&" would
// otherwise underline the next letter and vanish.
QString menuText(const QString& title);

}  // namespace ovistra::menu
