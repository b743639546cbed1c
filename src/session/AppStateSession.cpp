#include "session/AppState.h"

namespace ovistra {

// The status observer (log line, stop hint on the glasses) comes with the session operations.
void AppState::setStatus(Status value) { assign(status_, std::move(value), &AppState::statusChanged); }

// The Remote Screen switches' observers belong to the Remote Screen glue.
void AppState::setRemoteScreenMode(bool value) {
    assign(remoteScreenMode_, value, &AppState::remoteScreenModeChanged);
}

void AppState::setRemoteInputTrusted(bool value) {
    assign(remoteInputTrusted_, value, &AppState::remoteInputTrustedChanged);
}

void AppState::enqueue(OperationChain::Operation operation) { chain_.enqueue(std::move(operation)); }

QCoro::Task<> AppState::chainDrained() { return chain_.drained(); }

void AppState::stop() {
    wantRunning_ = false;
    enqueue([this] { return teardownOp(false); });
}

void AppState::restartIfActive() {
    trace("restartIfActive");
    if (!wantRunning_) {
        return;
    }
    enqueue([this] { return teardownOp(true); });
    // The start operation that follows the teardown lands with the session operations.
}

// Releases what a session holds, in the fixed order of the session operations; with no
// session objects wired yet a teardown that drops the intent only returns to idle.
QCoro::Task<> AppState::teardownOp(bool keepIntent) {
    trace(keepIntent ? "teardownOp(keepIntent=true)" : "teardownOp(keepIntent=false)");
    if (!keepIntent) {
        setStatus(Status::idle());
    }
    co_return;
}

// Loads the depth model of depthQuality; lands with the depth-model loading work.
QCoro::Task<> AppState::loadModelOp() {
    trace("loadModelOp");
    co_return;
}

}  // namespace ovistra
