#pragma once

#include "session/AppStateServices.h"

namespace ovistra {

// The real long-lived services for AppState. Each subsystem adds its factory here as its
// class lands; until then the slot stays empty.
AppStateServices productionServices(platform::Clock& clock, platform::SettingsStore& settings);

}  // namespace ovistra
