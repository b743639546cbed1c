#pragma once

#include <functional>

#include <QString>

#include "ui/dialogs/DialogView.h"
#include "ui/dialogs/DialogWindow.h"

class QLabel;

namespace ovistra {
class AppState;
}

namespace ovistra::settings {

// "Continue to the website?": one reusable window, made on first use and kept (closing only
// hides it). A second opening replaces the content; the first continuation is dropped uncalled.
class WebConfirmWindow {
public:
    WebConfirmWindow() = delete;

    // `name` is shown as passed (the caller picks its language). `anchor` is the window the
    // dialog stays above (the main window), or null.
    static void show(AppState& state, const QString& name, std::function<void()> onContinue,
                     QWidget* anchor = nullptr);
    // "Continue" (true) or "Not now" (false): closes the window, then runs the continuation of
    // the current opening at most once.
    static void answer(bool proceed);
    static DialogWindow* window();
};

// The dialog's content: header, the sentence naming the page, "Not now" and "Continue". Its
// texts follow the language while it is shown.
class WebConfirmView final : public DialogView {
    Q_OBJECT

public:
    WebConfirmView(AppState& state, QString name, QWidget* parent = nullptr);

private:
    void build();

    AppState& state_;
    QString name_;
};

}  // namespace ovistra::settings
