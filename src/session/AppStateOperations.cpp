// The front door of a conversion session: the status and its observer, and the Start button.
// The operations themselves are the session controller's (SessionController.h).

#include "common/AppLog.h"
#include "common/Localized.h"
#include "engine/OSDMessages.h"
#include "engine/OSDStyle.h"
#include "engine/StereoRenderer.h"
#include "session/AppState.h"
#include "session/SessionController.h"

namespace ovistra {

// ---- the session controller behind the façade

bool AppState::wantRunning() const {
    return session_->wantRunning();
}

void AppState::setWantRunning(bool value) {
    session_->setWantRunning(value);
}

std::optional<DepthQuality> AppState::loadedDepthQuality() const {
    return session_->loadedDepthQuality();
}

bool AppState::modelLoading() const {
    return session_->modelLoading();
}

void AppState::enqueue(Operation operation) {
    session_->enqueue(std::move(operation));
}

QCoro::Task<> AppState::chainDrained() {
    return session_->drained();
}

bool AppState::chainIdle() const {
    return session_->idle();
}

void AppState::stop() {
    session_->stop();
}

void AppState::restartIfActive() {
    session_->restartIfActive();
}

void AppState::beginConversion() {
    session_->begin();
}

void AppState::handleStreamStopped() {
    session_->handleStreamStopped();
}

const std::optional<DisplayInfo>& AppState::runningSource() const {
    return session_->runningSource();
}

const std::optional<DisplayInfo>& AppState::runningOutput() const {
    return session_->runningOutput();
}

bool AppState::hasRenderLoop() const {
    return session_->hasRenderLoop();
}

bool AppState::hasActivityAssertion() const {
    return session_->hasActivityAssertion();
}

const std::shared_ptr<StereoRenderer>& AppState::renderer() const {
    return session_->renderer();
}

const std::shared_ptr<DepthEstimator>& AppState::estimator() const {
    return session_->estimator();
}

const std::shared_ptr<DepthLoop>& AppState::depthLoop() const {
    return session_->depthLoop();
}

// ---- the status and the Start button

namespace {

const char* kindName(AppStatus::Kind kind) {
    switch (kind) {
        case AppStatus::Kind::error:
            return "error";
        case AppStatus::Kind::idle:
            return "idle";
        case AppStatus::Kind::needsPermission:
            return "needsPermission";
        case AppStatus::Kind::starting:
            return "starting";
        case AppStatus::Kind::running:
            return "running";
        case AppStatus::Kind::waitingOutput:
            return "waitingOutput";
        case AppStatus::Kind::waitingSource:
            return "waitingSource";
        case AppStatus::Kind::waitingRemote:
            return "waitingRemote";
        case AppStatus::Kind::needsGlasses3D:
            return "needsGlasses3D";
    }
    return "idle";
}

}  // namespace

QString AppState::statusLogText(const Status& status) {
    if (status.kind() == Status::Kind::error) {
        return QStringLiteral("error(\"") + status.message() + QStringLiteral("\")");
    }
    return QString::fromLatin1(kindName(status.kind()));
}

// Logs only a change; the stop hint shows when a start has just come through.
void AppState::setStatus(Status value) {
    Status old = assign(status_, std::move(value), &AppState::statusChanged);
    if (old == status_) {
        return;
    }
    AppLog::write("status: " + statusLogText(status_).toStdString());
    if (status_.kind() == Status::Kind::running && old.kind() == Status::Kind::starting) {
        maybeShowStartHint();
    }
}

void AppState::maybeShowStartHint() {
    if (!prefs().hotkeysEnabled || hotkeyFailures_.count(HotkeyAction::startStop) != 0) {
        return;
    }
    if (const auto& renderer = session_->renderer()) {
        renderer->showOSD(osdtext::stopHint(prefs().language), OSDStyle::hint, std::nullopt);
    }
    AppLog::write("hotkey: start hint shown");
}

// A failed start keeps the intent (the next display change retries it), so Start pressed then
// means Stop: the working screen and the changed output mode are undone by that teardown.
void AppState::startRequested() {
    const bool failedButWanted = status_.kind() == Status::Kind::error && session_->wantRunning();
    if (status_.isActive() || failedButWanted) {
        stop();
        return;
    }
    preflightStart([this] { beginConversion(); });
}

}  // namespace ovistra
