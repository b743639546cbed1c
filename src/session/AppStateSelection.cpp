#include "platform/CapturePermission.h"
#include "session/AppState.h"

namespace ovistra {

bool AppState::screenCaptureAccess() const {
    return !services_.capturePermission || services_.capturePermission->preflight();
}

}  // namespace ovistra
