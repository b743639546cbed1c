#pragma once

#include <QPointer>
#include <functional>

#include "ui/dialogs/DialogView.h"
#include "ui/dialogs/DialogWindow.h"

namespace ovistra {

class AppState;

// The notice that the phone's glasses are in Half-SBS, shown by the start checks once a run. It
// holds the start: "Continue" closes it and runs the continuation of that opening; closing it
// any other way abandons the start. A newer opening drops the continuation of the one before.
class RemoteHalfNoticeWindow {
public:
    RemoteHalfNoticeWindow() = delete;

    static void show(AppState& state, std::function<void()> onOK);
    // "Continue": closes the window, then runs the stored continuation once.
    static void continueStart();
    static DialogWindow* window();
    static bool hasContinuation();
};

// Header, message, "Don't show this again" (bound to remoteHalfNoticeSuppressed) and
// "Continue"; every text but the title follows the language at once.
class RemoteHalfNoticeView final : public DialogView {
    Q_OBJECT
public:
    explicit RemoteHalfNoticeView(AppState& state, QWidget* parent = nullptr);

protected:
    void disappeared() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QPointer<AppState> state_;
    QWidget* body_ = nullptr;
};

}  // namespace ovistra
