/*
 * Asks the user to confirm before a web page is opened, and runs the caller's continuation only on
 * a yes. Window and continuation sit in one function-local static shared by the static methods:
 * showing fills both slots, and a button click in the view leads back to the answer, which empties
 * the continuation slot. The view builds its widgets from the current language and rebuilds them
 * whenever that changes.
 */
#include "ui/settings/WebConfirmWindow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include "session/AppState.h"
#include "ui/kit/DialogButton.h"
#include "ui/kit/DialogChrome.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/settings/SettingsModel.h"

namespace ovistra::settings {

namespace {

struct ConfirmSlots {
    // Reads null once the window is destroyed, so the next opening makes a new one instead of
    // using a dangling pointer.
    QPointer<DialogWindow> window;
    std::function<void()> onContinue;
};

ConfirmSlots& confirmSlots() {
    static ConfirmSlots s;
    return s;
}

// Top-level widgets must go before the application object does.
void destroyConfirmWindow() {
    // Harmless when the window is already gone: the pointer is then null, and deleting null does
    // nothing.
    delete confirmSlots().window.data();
}

}  // namespace

void WebConfirmWindow::show(AppState& state, const QString& name, std::function<void()> onContinue,
                            QWidget* anchor) {
    ConfirmSlots& s = confirmSlots();
    s.onContinue = std::move(onContinue);
    if (!s.window) {
        s.window = new DialogWindow;
        s.window->setObjectName(QStringLiteral("webConfirmWindow"));
        // Above the main window even while that is pinned on top.
        s.window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        qAddPostRoutine(destroyConfirmWindow);
    }
    s.window->setClosable(true);
    s.window->setContent(std::make_unique<WebConfirmView>(state, name));
    if (anchor && anchor->window()) {
        // A widget has no windowHandle() until its native window exists; winId() forces that on
        // both sides before they are linked.
        s.window->winId();
        anchor->window()->winId();
        s.window->windowHandle()->setTransientParent(anchor->window()->windowHandle());
    }
    s.window->present();
}

void WebConfirmWindow::answer(bool proceed) {
    ConfirmSlots& s = confirmSlots();
    if (s.window) {
        s.window->dismiss();
    }
    // The slot is emptied before the call, so a second answer finds nothing to run, and a
    // continuation that opens the dialog again keeps the one it stores.
    auto callback = std::exchange(s.onContinue, nullptr);
    if (proceed && callback) {
        callback();
    }
}

DialogWindow* WebConfirmWindow::window() {
    return confirmSlots().window;
}

WebConfirmView::WebConfirmView(AppState& state, QString name, QWidget* parent)
    : DialogView(parent), state_(state), name_(std::move(name)) {
    setObjectName(QStringLiteral("webConfirmView"));
    setFixedWidth(400);
    build();
    // With the view as context, both the connection and a rebuild still queued end when the view
    // is destroyed.
    connect(&state_, &AppState::languageChanged, this, [this] {
        // Rebuilt after the current event: a language switch may come from this view's window.
        QMetaObject::invokeMethod(
            this, [this] { build(); }, Qt::QueuedConnection);
    });
}

void WebConfirmView::build() {
    const AppLanguage l = state_.language();
    // A widget accepts no second layout while it has one, so the old one is deleted first. Layouts
    // don't own their widgets, which therefore need their own deleteLater().
    if (QLayout* old = layout()) {
        while (QLayoutItem* item = old->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            if (QLayout* inner = item->layout()) {
                while (QLayoutItem* i = inner->takeAt(0)) {
                    if (i->widget()) i->widget()->deleteLater();
                    delete i;
                }
            }
            // For the button row the item is the nested layout itself, so this frees it after its
            // own items.
            delete item;
        }
        delete old;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    column->addWidget(ui::DialogChrome::header(QStringLiteral("safari.fill"),
                                               ui::Theme::accentBlue(), webConfirmTitle(l), this));
    auto* message = new QLabel(webConfirmMessage(name_, l), this);
    message->setObjectName(QStringLiteral("webConfirmMessage"));
    // The page name is the caller's text: never rich text.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setFont(ui::systemFont(12));
    message->setStyleSheet(QStringLiteral("color: white;"));
    column->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // The 2 adds to the column's spacing of 12, leaving 14 pixels between message and buttons.
    buttons->setContentsMargins(0, 2, 0, 0);
    auto* notNow = new ui::DialogButton(notNowTitle(l), false, false, this);
    notNow->setObjectName(QStringLiteral("webConfirmNotNow"));
    auto* proceed = new ui::DialogButton(continueTitle(l), true, false, this);
    proceed->setObjectName(QStringLiteral("webConfirmContinue"));
    connect(notNow, &QAbstractButton::clicked, [] { WebConfirmWindow::answer(false); });
    connect(proceed, &QAbstractButton::clicked, [] { WebConfirmWindow::answer(true); });
    buttons->addWidget(notNow);
    buttons->addWidget(proceed);
    column->addLayout(buttons);
}

}  // namespace ovistra::settings
