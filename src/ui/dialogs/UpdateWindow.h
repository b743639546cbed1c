#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "services/BackendTypes.h"
#include "services/Updater.h"
#include "ui/dialogs/DialogWindow.h"

namespace ovistra {

class AppState;
class BackendClient;

// The one update window: made on first showing and reused; each showing puts a fresh view in
// its idle phase into it (a run already going on carries on, reporting to the replaced view).
class UpdateWindow {
public:
    UpdateWindow() = delete;

    // Starts an update run off the GUI thread; `onPhase` and `onFailed` may be called from any
    // thread. Set by the application when this installation can update itself; without one the
    // window offers the download page only.
    using Runner = std::function<void(const AppUpdatePayload& update,
                                      std::function<void(const Updater::Phase&)> onPhase,
                                      std::function<void()> onFailed)>;
    static void setRunner(Runner runner);
    // Opens a web page (the desktop's browser by default).
    static void setUrlOpener(std::function<void(const QUrl&)> opener);

    static void show(AppState& state, const QString& newVersion,
                     std::optional<AppUpdatePayload> update);
    static DialogWindow* window();
    static void close();

    // The launch check: asks the backend for the manifest and shows the window when it offers
    // a newer Linux version; every failure is silent.
    static QCoro::Task<> launchCheck(QPointer<AppState> state, BackendClient& client);

    // Used by the view.
    static const Runner& runner();
    static void openPage(const char* path);
};

}  // namespace ovistra
