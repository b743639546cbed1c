#include "session/AppState.h"

#include <QMetaObject>
#include <QPointer>

#include "displays/DisplayConfigurator.h"
#include "displays/DisplayManager.h"
#include "engine/LiveStats.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "session/AppStateServices.h"
#include "session/AutoStartPolicy.h"
#include "session/DesktopDisplaySteps.h"
#include "session/RemoteHost.h"
#include "session/SessionController.h"
#include "session/SessionHost.h"
#include "session/StatsTicker.h"
#include "session/WindowFocus.h"

namespace ovistra {

namespace {

constexpr std::pair<AppState::SettingsPage, std::string_view> kSettingsPages[] = {
    {AppState::SettingsPage::general, "general"},
    {AppState::SettingsPage::about, "about"},
    {AppState::SettingsPage::report, "report"},
};

}  // namespace

// The session controller's view of the state: the values it reads and the setters it reports
// through, nothing else.
class AppState::SessionLink final : public SessionHost {
public:
    explicit SessionLink(AppState& state) : state_(state) {}

    const PreferenceValues& preferences() const override { return state_.prefs(); }
    const AppStatus& status() const override { return state_.status(); }
    DisplayManager* displayManager() const override { return state_.displayManager(); }
    std::optional<DisplayInfo> displayForKey(const std::optional<QString>& key) const override {
        return state_.displayForKey(key);
    }
    bool hasWideMode(std::uint32_t displayId) const override {
        return state_.hasWideMode(displayId);
    }
    bool glassesOnlyDesk() const override { return state_.glassesOnlyDesk(); }
    bool remoteScreenMode() const override { return state_.remoteScreenMode(); }
    RemoteHost* remote() const override { return state_.remote(); }
    const RemoteHost::Phase& remotePhase() const override { return state_.remotePhase(); }
    bool modelReady() const override { return state_.modelReady(); }

    void setStatus(AppStatus status) override { state_.setStatus(std::move(status)); }
    void setCaptureSizeText(QString text) override { state_.setCaptureSizeText(std::move(text)); }
    void setSessionFormatText(QString text) override {
        state_.setSessionFormatText(std::move(text));
    }
    void setModelStatus(QString text) override { state_.setModelStatus(std::move(text)); }
    void setModelReady(bool ready) override { state_.setModelReady(ready); }
    void countDepthFrame() override { state_.ticker_->countDepthFrame(); }
    void pushParams() override { state_.pushParams(); }
    void resetFPS() override { state_.resetFPS(); }
    void resetRemoteDiag() override { state_.ticker_->resetRemoteDiag(); }

private:
    AppState& state_;
};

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
      services_(std::make_unique<AppStateServices>(std::move(services))),
      clock_(*services_->clock),
      settings_(*services_->settings),
      preferences_(settings_),
      // Shown in both languages until the first model load replaces it.
      modelStatus_(QString::fromUtf8("กำลังเตรียมโมเดล depth…")),
      captureSizeText_(QString::fromUtf8("–")),
      sessionFormatText_(QString::fromUtf8("–")),
      sessionLink_(std::make_unique<SessionLink>(*this)),
      session_(std::make_unique<SessionController>(*services_, *sessionLink_)),
      ticker_(std::make_unique<StatsTicker>(clock_.now())),
      autoStart_(std::make_unique<AutoStartPolicy>()) {
    createServices();

    loadSettings();
    loaded_ = true;

    wireHotkeys();
    applyHotkeys();
    wireDisplays();
    session_->wireEngine();
    wireRemote();

    session_->loadModel();

    startFPSTimer();
    checkForUpdateAtLaunch();
}

// Releases the members and nothing else: no session is stopped and no display is restored
// here; quitting runs its own bounded teardown first.
AppState::~AppState() {
    if (hotkeys_) {
        WindowFocus::followActiveWindow(false);
    }
}

LiveStats& AppState::stats() const {
    return *stats_;
}

void AppState::createServices() {
    stats_ = services_->makeStats ? services_->makeStats() : nullptr;
    if (!stats_) {
        stats_ = std::make_unique<LiveStats>();
    }
    if (services_->makeRemoteHost) remote_ = services_->makeRemoteHost();
    if (services_->makeWindowHerd) windowHerd_ = services_->makeWindowHerd();
    if (services_->makeMouseFence) mouseFence_ = services_->makeMouseFence();
    if (services_->makeVirtualScreen) virtualScreen_ = services_->makeVirtualScreen();
    if (services_->makeHotkeyManager) hotkeys_ = services_->makeHotkeyManager();
    if (services_->makeDisplayManager) displayManager_ = services_->makeDisplayManager();
    session_->createEngine();
    if (!services_->displaySteps && virtualScreen_ && mouseFence_ && windowHerd_) {
        services_->displaySteps =
            std::make_shared<DesktopDisplaySteps>(*this, virtualScreen_, mouseFence_, windowHerd_);
    }
    session_->createRenderer();
}

// The display manager's change callback becomes handleDisplaysChanged(list), which then runs
// once with the current list (loaded is already true, so its corrections are persisted).
// Defined with the display policy (AppStateDisplays.cpp).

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
    if (services_->launchUpdateCheck) {
        services_->launchUpdateCheck(*this);
    }
}

}  // namespace ovistra
