#include "ui/menu/TrayMenu.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMetaMethod>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include "common/AppLog.h"
#include "engine/LiveStats.h"
#include "session/AppState.h"
#include "session/WindowFocus.h"

namespace ovistra::menu {

QString menuText(const QString& title) {
    QString out = title;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

TrayMenu::TrayMenu(AppState& state, platform::SettingsStore& store, MenuHooks hooks,
                   QString webBaseUrl, QObject* parent)
    : QObject(parent),
      state_(state),
      store_(store),
      hooks_(std::move(hooks)),
      webBaseUrl_(std::move(webBaseUrl)),
      menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName(QStringLiteral("trayMenu"));
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        AppLog::write(kNoTrayLogLine);
    }
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip(QStringLiteral("Ovistra"));
    tray_->setContextMenu(menu_.get());
    // A left click opens the same menu: the tray's menu is the one control surface it has.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger && tray_) {
            menu_->popup(tray_->geometry().isValid() ? tray_->geometry().bottomLeft()
                                                     : QCursor::pos());
        }
    });
    // Every published property can change a title, a mark or an enabled flag.
    const QMetaObject* meta = state_.metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("scheduleRebuild()"));
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal && m.parameterCount() == 0) {
            connect(&state_, m, this, slot);
        }
    }
    connect(&state_.stats(), &LiveStats::renderFPSChanged, this, &TrayMenu::updateIcon);
    rebuild();
    tray_->show();
}

TrayMenu::~TrayMenu() {
    if (tray_) {
        tray_->hide();
    }
}

void TrayMenu::scheduleRebuild() {
    if (rebuildPending_) {
        return;
    }
    rebuildPending_ = true;
    // Queued: an entry's own action may change the state while its QAction is still emitting.
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_) {
            rebuild();
        }
    });
}

void TrayMenu::rebuild() {
    rebuildPending_ = false;
    sync(menu_.get(), menuEntries(state_, store_, hooks_, webBaseUrl_));
    updateIcon();
}

namespace {

enum class Slot { separator, submenu, item };

Slot slotOf(const MenuEntry& e) {
    switch (e.kind) {
        case MenuEntry::Kind::separator:
            return Slot::separator;
        case MenuEntry::Kind::submenu:
            return Slot::submenu;
        case MenuEntry::Kind::text:
        case MenuEntry::Kind::command:
            break;
    }
    return Slot::item;
}

Slot slotOf(const QAction* a) {
    if (a->isSeparator()) {
        return Slot::separator;
    }
    return a->menu<QMenu*>() ? Slot::submenu : Slot::item;
}

}  // namespace

// Every rebuild used to clear the menu and add it anew: clear() deletes the actions the menu owns
// but not the submenus addMenu() made, which stayed children of the menu until the exit with
// their actions and connections (about 100 KB a change of any published property). Entries are
// matched by id and kind instead; separators, which have none, in their order.
void TrayMenu::sync(QMenu* menu, const std::vector<MenuEntry>& entries) {
    const QList<QAction*> present = menu->actions();
    std::vector<bool> kept(static_cast<std::size_t>(present.size()), false);
    std::vector<QAction*> wanted;
    wanted.reserve(entries.size());
    for (const MenuEntry& e : entries) {
        QAction* found = nullptr;
        for (qsizetype i = 0; i < present.size() && !found; ++i) {
            QAction* a = present[i];
            if (!kept[static_cast<std::size_t>(i)] && slotOf(a) == slotOf(e) &&
                (e.kind == MenuEntry::Kind::separator || a->objectName() == e.id)) {
                kept[static_cast<std::size_t>(i)] = true;
                found = a;
            }
        }
        QAction* a = found ? found : make(menu, e);
        update(a, e);
        wanted.push_back(a);
    }
    for (qsizetype i = 0; i < present.size(); ++i) {
        if (kept[static_cast<std::size_t>(i)]) {
            continue;
        }
        QAction* gone = present[i];
        menu->removeAction(gone);
        // Later: the entry may be the one whose trigger is still being delivered.
        if (QMenu* sub = gone->menu<QMenu*>()) {
            for (const QAction* a : sub->findChildren<QAction*>()) {
                commands_.erase(a);
            }
            sub->deleteLater();
        } else {
            commands_.erase(gone);
            gone->deleteLater();
        }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const QList<QAction*> now = menu->actions();
        const auto at = static_cast<qsizetype>(i);
        QAction* before = at < now.size() ? now[at] : nullptr;
        if (before != wanted[i]) {
            menu->insertAction(before, wanted[i]);
        }
    }
}

QAction* TrayMenu::make(QMenu* menu, const MenuEntry& e) {
    switch (slotOf(e)) {
        case Slot::separator: {
            auto* a = new QAction(menu);
            a->setSeparator(true);
            return a;
        }
        case Slot::submenu: {
            auto* sub = new QMenu(menu);
            sub->setObjectName(e.id);
            sub->menuAction()->setObjectName(e.id);
            return sub->menuAction();
        }
        case Slot::item:
            break;
    }
    auto* a = new QAction(menu);
    a->setObjectName(e.id);
    connect(a, &QAction::triggered, this, [this, a] { runCommand(a); });
    return a;
}

void TrayMenu::update(QAction* a, const MenuEntry& e) {
    switch (slotOf(e)) {
        case Slot::separator:
            return;
        case Slot::submenu: {
            QMenu* sub = a->menu<QMenu*>();
            sub->setTitle(menuText(e.title));
            sub->setEnabled(e.enabled);
            sync(sub, e.children);
            return;
        }
        case Slot::item:
            break;
    }
    a->setText(menuText(e.title));
    a->setEnabled(e.enabled);
    a->setCheckable(e.checkable);
    a->setChecked(e.checked);
    if (e.action) {
        commands_[a] = e.action;
    } else {
        commands_.erase(a);
    }
}

void TrayMenu::runCommand(QAction* a) {
    const auto it = commands_.find(a);
    if (it == commands_.end()) {
        return;
    }
    // A copy: the command may rebuild the menu, which replaces the stored one.
    const std::function<void()> command = it->second;
    QPointer<TrayMenu> self(this);
    {
        // The menu is used while another program has the focus: what an item opens comes forward.
        const WindowFocus::UserRequest userRequest;
        command();
    }
    // A checkable action turns its own mark over when it is triggered. Choosing what is already
    // chosen changes no state and so publishes nothing: without this the picker would show no
    // mark until some other change.
    if (self) {
        self->scheduleRebuild();
    }
}

void TrayMenu::updateIcon() {
    const TrayIconFace face = trayIconFace(state_);
    if (face == face_ && !tray_->icon().isNull()) {
        return;
    }
    face_ = face;
    tray_->setIcon(menu::trayIcon(face_, QGuiApplication::windowIcon()));
    tray_->setToolTip(face_.fpsText ? QStringLiteral("Ovistra \u2014 %1 fps").arg(*face_.fpsText)
                                    : QStringLiteral("Ovistra"));
}

}  // namespace ovistra::menu
