#include "session/ProductionServices.h"

#include <stdexcept>
#include <variant>

#include "displays/DisplayManager.h"
#include "engine/AppLog.h"
#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/IngestHub.h"
#include "engine/RenderLoop.h"
#include "engine/StereoRenderer.h"
#include "session/OutputWindowPresenter.h"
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
    // The output window needs the desktop rectangle of a display, which the display manager's
    // services know; the manager is made later, by AppState, so the window asks through this.
    auto manager = std::make_shared<std::weak_ptr<DisplayManager>>();
    if (backends.makeDisplayServices) {
        services.makeDisplayManager = [&clock, manager, make = backends.makeDisplayServices]() -> std::shared_ptr<DisplayManager> {
            auto displayServices = make();
            if (!displayServices) {
                return nullptr;
            }
            auto made = std::make_shared<DisplayManager>(std::move(displayServices), clock, &logLine);
            *manager = made;
            return made;
        };
    }
    if (backends.makeOutputWindowSystem) {
        if (auto windowSystem = backends.makeOutputWindowSystem()) {
            services.outputPresenter = std::make_shared<OutputWindowPresenter>(
                std::move(windowSystem), [manager](std::uint32_t id) -> std::optional<platform::DisplayRect> {
                    const auto m = manager->lock();
                    return m ? m->services().displayBounds(id) : std::nullopt;
                });
        }
    }
    services.makeRenderLoop = [&clock](const RenderLoopRequest& request) {
        return std::make_shared<RenderLoop>(request.renderer, request.target, request.refreshHz,
                                            request.frameRange, request.periodMs, clock);
    };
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
