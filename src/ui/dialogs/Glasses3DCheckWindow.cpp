/*
 * Runs three dialogs through one window and keeps their callbacks, the key monitor and the beep in
 * one function-local static. An opening fills its slots, swaps the content and presents the
 * window; an answer hides the window and empties the slot before it calls the callback. Hiding or
 * replacing a Glasses3DArmedView runs armedViewGone() through its disappear hook. Armed callbacks
 * must therefore be copied out before the window closes, and stored only after setContent().
 */
#include "ui/dialogs/Glasses3DCheckWindow.h"

#include <QApplication>
#include <QPointer>

#include "ui/dialogs/ArmedKeyMonitor.h"
#include "ui/dialogs/Glasses3DArmedView.h"
#include "ui/dialogs/Glasses3DCheckView.h"
#include "ui/dialogs/Glasses3DLaunchView.h"

namespace ovistra {

namespace {

struct CheckSlots {
    // A QPointer turns null when its object is destroyed elsewhere, so a stale window or monitor
    // is never used.
    QPointer<DialogWindow> window;
    std::function<void(bool)> onChoice;
    std::function<bool()> armedCanStart;
    std::function<void()> armedStart;
    std::function<void()> armedCancel;
    QPointer<ArmedKeyMonitor> keyMonitor;
    std::function<void()> beep = [] { QApplication::beep(); };
};

CheckSlots& checkSlots() {
    static CheckSlots s;
    return s;
}

// Runs as a post routine while the application object is being torn down, since a widget must not
// outlive it. Deleting a null pointer does nothing.
void destroyCheckWindow() {
    delete checkSlots().window.data();
}

}  // namespace

DialogWindow& Glasses3DCheckWindow::ensureWindow() {
    CheckSlots& s = checkSlots();
    if (!s.window) {
        s.window = new DialogWindow;
        s.window->setObjectName("glasses3DCheckWindow");
        qAddPostRoutine(destroyCheckWindow);
    }
    return *s.window;
}

void Glasses3DCheckWindow::show(AppState& state, std::function<void(bool)> onChoice) {
    openCheck(std::make_unique<Glasses3DCheckView>(state), std::move(onChoice));
}

void Glasses3DCheckWindow::showArmed(AppState& state, const ArmedVariant& variant,
                                     std::function<bool()> canStart, std::function<void()> onStart,
                                     std::function<void()> onCancel) {
    openArmed(std::make_unique<Glasses3DArmedView>(state, variant), std::move(canStart),
              std::move(onStart), std::move(onCancel));
}

void Glasses3DCheckWindow::showLaunch(AppState& state) {
    openLaunch(std::make_unique<Glasses3DLaunchView>(state));
}

void Glasses3DCheckWindow::openCheck(std::unique_ptr<DialogView> view,
                                     std::function<void(bool)> onChoice) {
    // Whatever view the armed opening showed, its keys and callbacks end with it.
    armedViewGone();
    checkSlots().onChoice = std::move(onChoice);
    // A reused window keeps its style: after the armed dialog it stays without a close button.
    DialogWindow& window = ensureWindow();
    window.setContent(std::move(view));
    window.present();
}

void Glasses3DCheckWindow::openArmed(std::unique_ptr<DialogView> view,
                                     std::function<bool()> canStart, std::function<void()> onStart,
                                     std::function<void()> onCancel) {
    DialogWindow& window = ensureWindow();
    // Comes before present() because changing the flags hides a window that is already shown.
    window.setClosable(false);
    // The view being replaced drops the callbacks and the monitor of its own opening first.
    window.setContent(std::move(view));
    CheckSlots& s = checkSlots();
    s.armedCanStart = std::move(canStart);
    s.armedStart = std::move(onStart);
    s.armedCancel = std::move(onCancel);
    window.present();
    // Comes after setContent(), where an outgoing armed view would remove the monitor again.
    installKeyMonitor();
}

void Glasses3DCheckWindow::openLaunch(std::unique_ptr<DialogView> view) {
    armedViewGone();
    checkSlots().onChoice = nullptr;
    DialogWindow& window = ensureWindow();
    window.setClosable(true);
    window.setContent(std::move(view));
    window.present();
}

void Glasses3DCheckWindow::close(bool proceed) {
    CheckSlots& s = checkSlots();
    if (s.window) {
        s.window->dismiss();
    }
    // Reading and emptying are one step, so a second close() finds nothing to call.
    auto callback = std::exchange(s.onChoice, nullptr);
    if (callback) {
        callback(proceed);
    }
}

// Dismissing the window already clears the slots when a Glasses3DArmedView is on screen. The
// explicit clearing covers a missing window and any other view passed to openArmed(), whose hook
// may not do it.
void Glasses3DCheckWindow::closeArmed() {
    removeKeyMonitor();
    CheckSlots& s = checkSlots();
    if (s.window) {
        s.window->dismiss();
    }
    s.armedCanStart = nullptr;
    s.armedStart = nullptr;
    s.armedCancel = nullptr;
}

void Glasses3DCheckWindow::attemptArmedStart() {
    CheckSlots& s = checkSlots();
    // An empty canStart refuses the start, just like one that returns false.
    if (s.armedCanStart && s.armedCanStart()) {
        // A copy, because closeArmed() empties the slot before the callback runs.
        auto start = s.armedStart;
        closeArmed();
        if (start) {
            start();
        }
        return;
    }
    if (s.beep) {
        s.beep();
    }
}

void Glasses3DCheckWindow::cancelArmed() {
    // Copied first for the same reason as in attemptArmedStart(); read after closeArmed(), it
    // would be empty and the cancel would be lost.
    auto cancel = checkSlots().armedCancel;
    closeArmed();
    if (cancel) {
        cancel();
    }
}

void Glasses3DCheckWindow::startArmedUnchecked() {
    auto start = checkSlots().armedStart;
    closeArmed();
    if (start) {
        start();
    }
}

// Safe to repeat: openCheck() and openLaunch() call it directly, and the outgoing armed view's
// hook may call it again during setContent().
void Glasses3DCheckWindow::armedViewGone() {
    removeKeyMonitor();
    CheckSlots& s = checkSlots();
    s.armedCanStart = nullptr;
    s.armedStart = nullptr;
    s.armedCancel = nullptr;
}

void Glasses3DCheckWindow::installKeyMonitor() {
    removeKeyMonitor();
    auto* monitor = new ArmedKeyMonitor([] { attemptArmedStart(); });
    // The application owns the monitor, so one still installed at exit is deleted with it.
    monitor->setParent(qApp);
    qApp->installEventFilter(monitor);
    checkSlots().keyMonitor = monitor;
}

void Glasses3DCheckWindow::removeKeyMonitor() {
    CheckSlots& s = checkSlots();
    if (ArmedKeyMonitor* monitor = s.keyMonitor) {
        qApp->removeEventFilter(monitor);
        // The monitor may be the very filter that is running this removal.
        monitor->deleteLater();
    }
    // Cleared at once, as the deferred deletion would leave the pointer set until the event loop
    // runs, and hasKeyMonitor() would still report true.
    s.keyMonitor = nullptr;
}

void Glasses3DCheckWindow::setBeep(std::function<void()> beep) {
    // An empty function makes a refused start silent.
    checkSlots().beep = std::move(beep);
}

DialogWindow* Glasses3DCheckWindow::window() {
    return checkSlots().window;
}

bool Glasses3DCheckWindow::hasChoiceCallback() {
    return static_cast<bool>(checkSlots().onChoice);
}

bool Glasses3DCheckWindow::hasArmedCallbacks() {
    const CheckSlots& s = checkSlots();
    return s.armedCanStart || s.armedStart || s.armedCancel;
}

bool Glasses3DCheckWindow::hasKeyMonitor() {
    return !checkSlots().keyMonitor.isNull();
}

}  // namespace ovistra
