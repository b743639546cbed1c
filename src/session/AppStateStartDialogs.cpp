#include "common/AppLog.h"
#include "session/AppState.h"
#include "session/AutoStartPolicy.h"

namespace ovistra {

void AppState::setHotkeyFailures(std::set<HotkeyAction> value) {
    assign(hotkeyFailures_, std::move(value), &AppState::hotkeyFailuresChanged);
}

void AppState::setGlassesSawDisconnect(bool value) {
    glassesSawDisconnect_ = value;
}

// Every way a start dialog goes away ends what waited on it: the open flag, the disconnect
// watch, the cable warning and an auto-start's wait for the wide mode with its pending settle.
void AppState::glassesPopupClosed() {
    glassesPopupOpen_ = false;
    glassesSawDisconnect_ = false;
    setCableWarningShown(false);
    if (autoStart_->waiting()) {
        setAutoStartWaiting(false);
        AppLog::write("auto-start: popup closed — wait over");
    }
    cancelAutoStartSettle("popup closed");
}

}  // namespace ovistra
