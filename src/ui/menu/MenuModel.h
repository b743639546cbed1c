#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QUrl>

namespace ovistra {
class AppState;
namespace platform {
class SettingsStore;
}
}  // namespace ovistra

namespace ovistra::menu {

// One entry of the tray menu, as the menu widget shows it. A picker is a submenu whose entries
// are checkable; a toggle is one checkable command. The model holds no state: it is made from
// AppState on every rebuild.
struct MenuEntry {
    enum class Kind { text, separator, command, submenu };

    Kind kind = Kind::command;
    // The name tests and the widget find an entry by ("start", "preset.still", "quit", ...).
    QString id;
    // As shown; outside text (display names) is escaped by the widget, never here.
    QString title;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    std::function<void()> action;
    std::vector<MenuEntry> children;
};

// What the menu asks of the application around it.
struct MenuHooks {
    // Opens a web page in the desktop's default browser.
    std::function<void(const QUrl&)> openUrl;
    // Shows, raises and activates the main window.
    std::function<void()> showMainWindow;
    // The application's bounded quit.
    std::function<void()> quit;
};

// The tray menu of `state`, top to bottom. `store` receives the preset chosen from the menu
// ("ui.scenePreset"), as the panel's preset cards do.
std::vector<MenuEntry> menuEntries(AppState& state, platform::SettingsStore& store,
                                   const MenuHooks& hooks, const QString& webBaseUrl);

// The website's page at `path` ("/guide"), or an empty URL when the joined text is not a valid
// absolute URL.
QUrl webPageUrl(const QString& webBaseUrl, const QString& path);

// The entry with `id` anywhere in `entries`, or null.
const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, const QString& id);

}  // namespace ovistra::menu
