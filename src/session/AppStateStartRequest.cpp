#include "engine/AppLog.h"
#include "platform/ScreenCaptureAccess.h"
#include "session/AppState.h"

namespace ovistra {

void AppState::setRemotePhase(RemotePhase value) {
    assign(remotePhase_, std::move(value), &AppState::remotePhaseChanged);
}

bool AppState::autoStartEffective() const {
    return autoStartEnabled_ && !singleGlassesMode_ && !remoteScreenMode_;
}

bool AppState::selectionReady() const {
    if (!renderer_) {
        return false;
    }
    if (remoteScreenMode_) {
        return sourceKey_.has_value() && remotePhase_.kind() == RemotePhase::Kind::connected;
    }
    return outputKey_.has_value() && (singleGlassesMode_ || sourceKey_.has_value());
}

void AppState::startRequested() {
    if (status_.isActive()) {
        stop();
        return;
    }
    // Without access to the screen nothing can be captured: the status says why, and the user
    // starts again once the session allows it. The questions about the glasses come with the
    // start checks.
    if (!platform::screenCaptureAccessGranted()) {
        setStatus(Status::needsPermission());
        return;
    }
    beginConversion();
}

void AppState::beginConversion() {
    wantRunning_ = true;
    pushParams();
    if (!status_.isActive()) {
        setStatus(Status::starting());
    }
    trace("beginConversion");
    // The start operation itself is appended here once the session operations land.
}

}  // namespace ovistra
