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
    menu_->clear();
    fill(menu_.get(), menuEntries(state_, store_, hooks_, webBaseUrl_));
    updateIcon();
}

void TrayMenu::fill(QMenu* menu, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
            case MenuEntry::Kind::separator:
                menu->addSeparator();
                break;
            case MenuEntry::Kind::submenu: {
                QMenu* sub = menu->addMenu(menuText(e.title));
                sub->setObjectName(e.id);
                sub->menuAction()->setObjectName(e.id);
                sub->setEnabled(e.enabled);
                fill(sub, e.children);
                break;
            }
            case MenuEntry::Kind::text:
            case MenuEntry::Kind::command: {
                QAction* a = menu->addAction(menuText(e.title));
                a->setObjectName(e.id);
                a->setEnabled(e.enabled);
                a->setCheckable(e.checkable);
                a->setChecked(e.checked);
                if (e.action) {
                    // The menu is used while another program has the focus: what an item
                    // opens comes forward.
                    connect(a, &QAction::triggered, this, [action = e.action] {
                        const WindowFocus::UserRequest userRequest;
                        action();
                    });
                }
                break;
            }
        }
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
