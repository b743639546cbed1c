/*
 * Answers, from the current selections and switches, whether a session could start, may start by
 * itself and may capture the screen.
 */
#include "platform/CapturePermission.h"
#include "session/AppState.h"

namespace ovistra {

bool AppState::autoStartEffective() const {
    return autoStartEnabled_ && !singleGlassesMode_ && !remoteScreenMode_;
}

bool AppState::selectionReady() const {
    if (!renderer_) {
        return false;
    }
    // Here a connected remote takes the place of the output display.
    if (remoteScreenMode_) {
        return sourceKey_.has_value() && remotePhase_.kind == RemoteHost::Phase::Kind::connected;
    }
    return outputKey_.has_value() && (singleGlassesMode_ || sourceKey_.has_value());
}

bool AppState::screenCaptureAccess() const {
    return !services_.capturePermission || services_.capturePermission->preflight();
}

}  // namespace ovistra
