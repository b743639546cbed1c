#include "session/ProductionServices.h"

namespace ovistra {

AppStateServices productionServices(platform::Clock& clock, platform::SettingsStore& settings) {
    AppStateServices services;
    services.clock = &clock;
    services.settings = &settings;
    services.makeStats = [] { return std::make_unique<LiveStats>(); };
    return services;
}

}  // namespace ovistra
