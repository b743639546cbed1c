#include "session/AppState.h"

namespace ovistra {

// Start, or Stop while a session is active. The start checks and the start operation land with
// the session operations; until then a start request is only recorded.
void AppState::startRequested() {
    trace("startRequested");
    if (status_.isActive()) {
        stop();
    }
}

}  // namespace ovistra
