/*
 * Asks through one kept window and hands the answer to a single stored callback. show() builds the
 * view and passes it to open(), which fills the slot before presenting; answer() hides the window,
 * empties the slot and then calls what it held.
 */
#include "ui/dialogs/GlassesAskWindow.h"

#include <QCoreApplication>
#include <QPointer>

#include "ui/dialogs/GlassesAskView.h"

namespace ovistra {

namespace {

struct AskSlots {
    QPointer<DialogWindow> window;
    std::function<void(bool)> onAnswer;
};

AskSlots& askSlots() {
    static AskSlots s;
    return s;
}

// Top-level widgets must go before the application object does.
void destroyAskWindow() {
    delete askSlots().window.data();
}

}  // namespace

void GlassesAskWindow::show(AppState& state, const DisplayInfo& display,
                            std::function<void(bool)> onAnswer) {
    open(std::make_unique<GlassesAskView>(state, display), std::move(onAnswer));
}

void GlassesAskWindow::open(std::unique_ptr<DialogView> view, std::function<void(bool)> onAnswer) {
    AskSlots& s = askSlots();
    s.onAnswer = std::move(onAnswer);
    // Also true if the window was destroyed elsewhere, since the QPointer then reads null.
    if (!s.window) {
        s.window = new DialogWindow;
        s.window->setObjectName("glassesAskWindow");
        qAddPostRoutine(destroyAskWindow);
    }
    s.window->setClosable(true);
    s.window->setContent(std::move(view));
    s.window->present();
}

void GlassesAskWindow::answer(bool isGlasses) {
    AskSlots& s = askSlots();
    if (s.window) {
        s.window->dismiss();
    }
    // Emptied before the call, so a callback that opens the next question does not have its new
    // slot wiped afterwards.
    auto callback = std::exchange(s.onAnswer, nullptr);
    if (callback) {
        callback(isGlasses);
    }
}

DialogWindow* GlassesAskWindow::window() {
    return askSlots().window;
}

bool GlassesAskWindow::hasAnswerCallback() {
    return static_cast<bool>(askSlots().onAnswer);
}

}  // namespace ovistra
