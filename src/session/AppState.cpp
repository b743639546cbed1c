#include "session/AppState.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>

#include "engine/CaptureService.h"
#include "engine/FrameSink.h"
#include "engine/IngestHub.h"
#include "engine/StereoRenderer.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "session/DesktopDisplaySteps.h"

namespace ovistra {

namespace {

constexpr std::pair<AppState::SettingsPage, std::string_view> kSettingsPages[] = {
    {AppState::SettingsPage::general, "general"},
    {AppState::SettingsPage::about, "about"},
    {AppState::SettingsPage::report, "report"},
};

}  // namespace

std::string_view AppState::rawValue(SettingsPage page) {
    for (const auto& [p, raw] : kSettingsPages) {
        if (p == page) {
            return raw;
        }
    }
    return {};
}

std::optional<AppState::SettingsPage> AppState::settingsPageFromRawValue(std::string_view raw) {
    for (const auto& [p, r] : kSettingsPages) {
        if (r == raw) {
            return p;
        }
    }
    return std::nullopt;
}

// Construction, in this order:
//   1. the long-lived services, the renderer last (a failure leaves it absent);
//   2. the settings are read, and only then do the observers act (`loaded`);
//   3. the hotkey press callback and the hotkey registration;
//   4. the display-change callback, called once with the current list;
//   5. the engine and Remote Screen callbacks;
//   6. the depth-model load as the chain's first operation, so a Start waits for it;
//   7. the one-second statistics timer;
//   8. the launch update check.
AppState::AppState(AppStateServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      clock_(*services_.clock),
      settings_(*services_.settings),
      preferences_(settings_),
      // Shown in both languages until the first model load replaces it.
      modelStatus_(QString::fromUtf8("กำลังเตรียมโมเดล depth…")),
      captureSizeText_(QString::fromUtf8("–")),
      sessionFormatText_(QString::fromUtf8("–")),
      ticker_(clock_.now()) {
    createServices();

    loadSettings();
    loaded_ = true;

    wireHotkeys();
    applyHotkeys();
    wireDisplays();
    wireEngine();
    wireRemote();

    enqueue([this] { return loadModelOp(); });

    startFPSTimer();
    checkForUpdateAtLaunch();
}

// Releases the members and nothing else: no session is stopped and no display is restored
// here; quitting runs its own bounded teardown first.
AppState::~AppState() = default;

void AppState::createServices() {
    stats_ = services_.makeStats ? services_.makeStats() : nullptr;
    if (!stats_) {
        stats_ = std::make_unique<LiveStats>();
    }
    if (services_.makeRemoteHost) remote_ = services_.makeRemoteHost();
    if (services_.makeWindowHerd) windowHerd_ = services_.makeWindowHerd();
    if (services_.makeMouseFence) mouseFence_ = services_.makeMouseFence();
    if (services_.makeVirtualScreen) virtualScreen_ = services_.makeVirtualScreen();
    if (services_.makeHotkeyManager) hotkeys_ = services_.makeHotkeyManager();
    if (services_.makeDisplayManager) displayManager_ = services_.makeDisplayManager();
    if (services_.makeCaptureService) capture_ = services_.makeCaptureService();
    if (services_.makeOutputWindow) outputWindow_ = services_.makeOutputWindow();
    if (services_.makeBlankoutWindow) blankout_ = services_.makeBlankoutWindow();
    if (services_.makeIngestHub) hub_ = services_.makeIngestHub();
    if (!services_.displaySteps && virtualScreen_ && mouseFence_ && windowHerd_) {
        services_.displaySteps =
            std::make_shared<DesktopDisplaySteps>(*this, virtualScreen_, mouseFence_, windowHerd_);
    }

    if (services_.makeRenderer) {
        try {
            renderer_ = services_.makeRenderer();
        } catch (const std::exception&) {
            // No GPU: the application runs without conversion; the first model load says so.
            renderer_.reset();
        } catch (...) {
            renderer_.reset();
        }
    }
}

// The display manager's change callback becomes handleDisplaysChanged(list), which then runs
// once with the current list (loaded is already true, so its corrections are persisted).
// Defined with the display policy (AppStateDisplays.cpp).

// The hub gets the renderer; the capture frame callback feeds the hub (holding the hub, never
// AppState); the capture stop callback, on the capture thread, posts handleStreamStopped().
void AppState::wireEngine() {
    if (hub_) {
        rendererSink_ = renderer_ ? std::static_pointer_cast<FrameSink>(renderer_) : nullptr;
        hub_->setRenderer(rendererSink_);
    }
    if (capture_) {
        if (hub_) {
            capture_->onFrame = [hub = hub_](const PixelBufferRef& frame) { hub->ingest(frame); };
        }
        capture_->onStopped = [self = QPointer<AppState>(this), target = this](const std::string&) {
            QMetaObject::invokeMethod(
                target,
                [self] {
                    if (self) {
                        self->handleStreamStopped();
                    }
                },
                Qt::QueuedConnection);
        };
    }
}

// The Remote Screen host's phase and glasses callbacks become handleRemotePhase(phase) and
// handleRemoteGlasses(w, h); the host delivers both on the GUI thread.
void AppState::wireRemote() {
    if (!remote_) {
        return;
    }
    remote_->onPhase = [self = QPointer<AppState>(this)](const RemoteHost::Phase& phase) {
        if (self) {
            self->handleRemotePhase(phase);
        }
    };
    remote_->onGlassesDisplay = [self = QPointer<AppState>(this)](int w, int h, double) {
        if (self) {
            self->handleRemoteGlasses(w, h);
        }
    };
}

// Asks the backend for the update manifest; a newer version opens the update window, a failure
// is ignored.
void AppState::checkForUpdateAtLaunch() {
    if (services_.launchUpdateCheck) {
        services_.launchUpdateCheck(*this);
    }
}

}  // namespace ovistra
