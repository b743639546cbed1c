/*
 * Holds at most one dialog window, made on the first show and reused after that, and puts a new
 * view in it on each show.
 */
#include "ui/dialogs/RemoteScreenWindow.h"

#include <QCoreApplication>
#include <QPointer>

#include "ui/dialogs/RemoteScreenView.h"

namespace ovistra {

namespace {

QPointer<DialogWindow>& slot() {
    static QPointer<DialogWindow> w;
    return w;
}

// Top-level widgets must go before the application object does.
void destroyWindow() {
    delete slot().data();
}

}  // namespace

void RemoteScreenWindow::show(AppState& state) {
    QPointer<DialogWindow>& w = slot();
    if (!w) {
        w = new DialogWindow;
        w->setObjectName("remoteScreenWindow");
        // Runs only when a window is made; the application's teardown then deletes it and the
        // QPointer reads null.
        qAddPostRoutine(destroyWindow);
    }
    w->setContent(std::make_unique<RemoteScreenView>(state));
    w->present();
}

void RemoteScreenWindow::close() {
    if (DialogWindow* w = slot()) {
        w->dismiss();
    }
}

DialogWindow* RemoteScreenWindow::window() {
    return slot();
}

RemoteScreenView* RemoteScreenWindow::view() {
    DialogWindow* w = slot();
    // Null before the first show, or when the content is another type.
    return w ? qobject_cast<RemoteScreenView*>(w->content()) : nullptr;
}

}  // namespace ovistra
