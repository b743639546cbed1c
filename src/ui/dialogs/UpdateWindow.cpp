/*
 * Keeps the program's one update window, together with the runner and URL opener that its view
 * uses. launchCheck() fetches the version list and, when that yields an offer, calls show(), which
 * puts a new UpdateView into the window. The runner should be set before show(), or the view has
 * nothing to install with and offers the download page.
 */
#include "ui/dialogs/UpdateWindow.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include "common/AppVersion.h"
#include "services/BackendClient.h"
#include "services/BackendConfig.h"
#include "services/UpdateCheck.h"
#include "session/AppState.h"
#include "ui/dialogs/UpdateView.h"

namespace ovistra {

namespace {

struct UpdateSlots {
    QPointer<DialogWindow> window;
    UpdateWindow::Runner runner;
    std::function<void(const QUrl&)> opener;
};

UpdateSlots& updateSlots() {
    static UpdateSlots s;
    return s;
}

// Top-level widgets must go before the application object does.
void destroyUpdateWindow() {
    delete updateSlots().window.data();
}

}  // namespace

void UpdateWindow::setRunner(Runner runner) {
    updateSlots().runner = std::move(runner);
}

void UpdateWindow::setUrlOpener(std::function<void(const QUrl&)> opener) {
    updateSlots().opener = std::move(opener);
}

const UpdateWindow::Runner& UpdateWindow::runner() {
    return updateSlots().runner;
}

void UpdateWindow::openPage(const char* path) {
    const QUrl url(QString::fromUtf8(BackendConfig::webURL) + QLatin1String(path),
                   QUrl::StrictMode);
    // A base address without a scheme can still parse as a valid relative URL, hence the second
    // test.
    if (!url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    if (updateSlots().opener) {
        updateSlots().opener(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void UpdateWindow::show(AppState& state, const QString& newVersion,
                        std::optional<AppUpdatePayload> update) {
    UpdateSlots& s = updateSlots();
    // The pointer turns null when the window is destroyed, and the next show() then makes a new
    // one.
    if (!s.window) {
        s.window = new DialogWindow;
        s.window->setObjectName("updateWindow");
        qAddPostRoutine(destroyUpdateWindow);
    }
    s.window->setContent(std::make_unique<UpdateView>(state, newVersion, std::move(update)));
    s.window->present();
}

DialogWindow* UpdateWindow::window() {
    return updateSlots().window;
}

void UpdateWindow::close() {
    if (DialogWindow* w = updateSlots().window) {
        w->dismiss();
    }
}

QCoro::Task<> UpdateWindow::launchCheck(QPointer<AppState> state, BackendClient& client) {
    std::optional<UpdateCheck::Offer> offer;
    try {
        const AppVersionsResponse manifest = co_await client.appVersions();
        offer = UpdateCheck::offerFrom(manifest,
                                       QString::fromUtf8(kAppVersion.data(), kAppVersion.size()));
    } catch (...) {
        // Any failure ends the check without a message, so being offline at launch shows nothing.
        co_return;
    }
    // The state may have gone during the wait, so it is tested only now. `client` is a plain
    // reference and has to outlive the request.
    if (offer && state) {
        show(*state, offer->version, offer->update);
    }
}

}  // namespace ovistra
