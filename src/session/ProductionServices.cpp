/*
 * Fills the table of services the application state runs on. Most slots receive a factory that
 * builds its object when called, while the capture permission and the activity assertion are built
 * at once. Factories that need a window-system backend are set only when that backend was
 * supplied.
 */
#include "session/ProductionServices.h"

#include <stdexcept>
#include <variant>

#include "displays/DisplayManager.h"
#include "engine/AppLog.h"
#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/IngestHub.h"
#include "engine/StereoRenderer.h"
#include "platform/qt/DBusActivityAssertion.h"
#include "platform/qt/SessionCapturePermission.h"

namespace ovistra {

namespace {

void logLine(std::string_view line) { AppLog::write(std::string(line)); }

}  // namespace

AppStateServices productionServices(platform::Clock& clock, platform::SettingsStore& settings,
                                    const PlatformBackends& backends) {
    AppStateServices services;
    services.clock = &clock;
    services.settings = &settings;
    services.makeStats = [] { return std::make_unique<LiveStats>(); };
    if (backends.makeDisplayServices) {
        // The backend factory is copied into the lambda, so `backends` may go after this call; the
        // clock is held by reference and must outlive the factory.
        services.makeDisplayManager = [&clock, make = backends.makeDisplayServices]() -> std::shared_ptr<DisplayManager> {
            auto displayServices = make();
            // No display services means a null manager, which the caller of this factory has to
            // expect.
            if (!displayServices) {
                return nullptr;
            }
            return std::make_shared<DisplayManager>(std::move(displayServices), clock, &logLine);
        };
    }
    if (backends.screenCapture) {
        services.makeCaptureService = [&clock, capture = backends.screenCapture] {
            return std::make_shared<CaptureService>(*capture, clock);
        };
    }
    if (backends.gamma) {
        services.makeBlankoutWindow = [gamma = backends.gamma] {
            return std::make_shared<BlankoutWindow>(*gamma);
        };
    }
    services.makeIngestHub = [] { return std::make_shared<IngestHub>(); };
    services.makeRenderer = [&clock]() -> std::shared_ptr<StereoRenderer> {
        std::string detail;
        auto made = StereoRenderer::create(clock, &detail);
        // The result is a variant: any alternative but a renderer counts as failure, and `detail`
        // becomes the exception's text. The throw happens when the factory is called, not while
        // the table is filled.
        if (auto* renderer = std::get_if<std::unique_ptr<StereoRenderer>>(&made)) {
            return std::shared_ptr<StereoRenderer>(std::move(*renderer));
        }
        throw std::runtime_error(detail);
    };
    services.capturePermission = std::make_shared<platform::SessionCapturePermission>(backends.qtPlatformName);
    services.activity = std::make_shared<platform::DBusActivityAssertion>(&logLine);
    return services;
}

}  // namespace ovistra
