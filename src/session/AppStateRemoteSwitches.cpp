#include "session/AppState.h"

namespace ovistra {

// Plain setters for now: the Remote Screen switches' observers (pipeline settings, listening,
// the window) belong to the Remote Screen glue.
void AppState::setRemoteScreenMode(bool value) {
    assign(remoteScreenMode_, value, &AppState::remoteScreenModeChanged);
}

void AppState::setRemoteInputTrusted(bool value) {
    assign(remoteInputTrusted_, value, &AppState::remoteInputTrustedChanged);
}

}  // namespace ovistra
