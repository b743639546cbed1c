// Remote Screen mode: the switch with the pipeline settings it imposes
// and gives back, the 3D format that follows the phone's glasses, and what each phase of the
// phone's link does to a wanted session, and the settings a run that ended in the mode left.

#include <utility>

#include "common/AppLog.h"
#include "platform/SettingsStore.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "session/RemoteHost.h"
#include "session/RemoteScreenWindows.h"
#include "session/SessionController.h"

namespace ovistra {

std::int64_t AppState::resolvedRemoteBitrate(int width) const {
    return SessionController::remoteBitrate(prefs().remoteBitrate, width);
}

namespace {

// What a streamed session needs: 30 fps keeps the encoder and Wi-Fi ahead, 1080 lines is the
// phone's glasses' own height.
constexpr std::int64_t kRemoteMaxFPS = 30;
constexpr CaptureResPref kRemoteCaptureRes = CaptureResPref::r1080;

const char* inputNotInjectableReason(platform::InputInjectionSupport support) {
    switch (support) {
        case platform::InputInjectionSupport::wayland:
            return "a Wayland session lets no X client act on other programs";
        case platform::InputInjectionSupport::noXTest:
            return "the X server has no XTEST extension";
        case platform::InputInjectionSupport::noDisplay:
            return "no X server could be reached";
        case platform::InputInjectionSupport::available:
            break;
    }
    return "";
}

}  // namespace

void AppState::setRemoteScreenMode(bool value) {
    if (assign(remoteScreenMode_, value, &AppState::remoteScreenModeChanged) == value) {
        return;
    }
    if (value) {
        AppLog::write("remote: mode ON");
        applyRemotePipelineDefaults();
        if (remote_) {
            remote_->startListening();
        }
        showRemoteWindow();
        return;
    }
    AppLog::write("remote: mode OFF");
    if (services_->remoteWindows) {
        services_->remoteWindows->close();
    }
    if (remote_) {
        remote_->stopListening();
    }
    if (session_->wantRunning()) {
        stop();
    } else if (status_.kind() == Status::Kind::waitingRemote) {
        setStatus(Status::idle());
    }
    restoreFormatAfterRemote();
    restorePipelinePrefsAfterRemote();
}

void AppState::setRemoteInputTrusted(bool value) {
    assign(remoteInputTrusted_, value, &AppState::remoteInputTrustedChanged);
}

void AppState::showRemoteWindow() {
    if (services_->remoteWindows) {
        services_->remoteWindows->show(*this);
    }
}

// The user's own pair is remembered once per mode period (and in the store, so that a quit in
// Remote Screen mode gives it back at the next launch); changes made while the mode is on are
// not what comes back.
void AppState::applyRemotePipelineDefaults() {
    if (!pipelinePrefsBeforeRemote_) {
        pipelinePrefsBeforeRemote_ = PipelinePrefs{prefs().maxFPS, prefs().captureResPref};
        platform::SettingsBatch batch(settings_);
        settings_.set("maxFPSBeforeRemote", prefs().maxFPS);
        settings_.set("captureResBeforeRemote",
                      std::string(ovistra::rawValue(prefs().captureResPref)));
    }
    const std::int64_t oldFPS = prefs().maxFPS;
    const CaptureResPref oldRes = prefs().captureResPref;
    if (prefs().maxFPS != kRemoteMaxFPS) {
        setMaxFPS(kRemoteMaxFPS);
    }
    if (prefs().captureResPref != kRemoteCaptureRes) {
        setCaptureResPref(kRemoteCaptureRes);
    }
    AppLog::write("remote: pipeline defaults applied — maxfps " + std::to_string(oldFPS) +
                  "→30, capres " + std::string(ovistra::rawValue(oldRes)) +
                  "→r1080 (user may change while on)");
}

void AppState::restorePipelinePrefsAfterRemote() {
    if (!pipelinePrefsBeforeRemote_) {
        return;
    }
    const PipelinePrefs before = *std::exchange(pipelinePrefsBeforeRemote_, std::nullopt);
    {
        platform::SettingsBatch batch(settings_);
        settings_.remove("maxFPSBeforeRemote");
        settings_.remove("captureResBeforeRemote");
    }
    if (prefs().maxFPS != before.fps) {
        setMaxFPS(before.fps);
    }
    if (prefs().captureResPref != before.res) {
        setCaptureResPref(before.res);
    }
    AppLog::write("remote: pipeline prefs restored — maxfps " + std::to_string(before.fps) +
                  ", capres " + std::string(ovistra::rawValue(before.res)));
}

void AppState::restoreFormatAfterRemote() {
    if (!formatBeforeRemote_) {
        return;
    }
    const SBSFormat format = *std::exchange(formatBeforeRemote_, std::nullopt);
    settings_.remove("formatBeforeRemote");
    if (prefs().sbsFormat == format) {
        return;
    }
    AppLog::write("remote: format restored → " + std::string(ovistra::rawValue(format)));
    setSbsFormat(format);
}

void AppState::applyRemoteFormat(SBSFormat format) {
    if (prefs().sbsFormat == format) {
        return;
    }
    if (!formatBeforeRemote_) {
        formatBeforeRemote_ = prefs().sbsFormat;
        settings_.set("formatBeforeRemote", std::string(ovistra::rawValue(prefs().sbsFormat)));
    }
    AppLog::write("remote: format follows glasses → " + std::string(ovistra::rawValue(format)));
    setSbsFormat(format);  // restarts a wanted session
}

// Only the width decides: the stream's size is read from the host when the session starts.
// A report of lost glasses (width 0) leaves the format as it is.
void AppState::handleRemoteGlasses(int width, int /*height*/) {
    if (!remoteScreenMode_ || width < 1) {
        return;
    }
    const SBSFormat before = prefs().sbsFormat;
    applyRemoteFormat(width < RemoteHost::fullSBSMinWidth ? SBSFormat::half : SBSFormat::full);
    if (prefs().sbsFormat == before && session_->wantRunning() &&
        status_.kind() == Status::Kind::running) {
        // Same format, other glasses: the stream is rebuilt for their size.
        restartIfActive();
    }
}

void AppState::handleRemotePhase(const RemoteHost::Phase& phase) {
    const bool changed = !(remotePhase_ == phase);
    remotePhase_ = phase;
    if (changed) {
        emit remotePhaseChanged();
    }
    using Kind = RemoteHost::Phase::Kind;
    switch (phase.kind) {
        case Kind::confirm:
            if (remoteScreenMode_) {
                showRemoteWindow();
            }
            return;
        case Kind::connected: {
            // Linux has no prompt that grants input injection: the user learns why once a run,
            // and the panel's banner keeps saying it.
            const auto support = services_->inputInjectionSupport
                                     ? services_->inputInjectionSupport()
                                     : platform::InputInjectionSupport::available;
            if (support != platform::InputInjectionSupport::available && !remoteTrustPromptShown_) {
                remoteTrustPromptShown_ = true;
                AppLog::write(std::string("remote: phone input cannot be injected — ") +
                              inputNotInjectableReason(support) +
                              "; the picture streams, the phone's pointer and keys are dropped");
            }
            session_->reconcile();
            return;
        }
        case Kind::noGlasses:
        case Kind::off:
        case Kind::waiting:
        case Kind::dropped: {
            const bool live =
                status_.kind() == Status::Kind::starting || status_.kind() == Status::Kind::running;
            if (session_->wantRunning() && live) {
                session_->suspend(Status::waitingRemote());
            }
            return;
        }
    }
}

// A run that ended in Remote Screen mode left the settings from before it; they come back now
// and are written back at once.
void AppState::restoreAfterRemoteScreen() {
    if (auto v = Preferences::storedEnum<SBSFormat>(settings_, "formatBeforeRemote")) {
        setSbsFormat(*v);
        settings_.set("sbsFormat", std::string(ovistra::rawValue(*v)));
        settings_.remove("formatBeforeRemote");
    }
    if (auto v = settings_.intValue("maxFPSBeforeRemote")) {
        setMaxFPS(Preferences::checkedMaxFPS(*v));
        settings_.set("maxFPS", prefs().maxFPS);
        settings_.remove("maxFPSBeforeRemote");
    }
    if (auto v = Preferences::storedEnum<CaptureResPref>(settings_, "captureResBeforeRemote")) {
        setCaptureResPref(*v);
        settings_.set("captureResPref", std::string(ovistra::rawValue(*v)));
        settings_.remove("captureResBeforeRemote");
    }
}

}  // namespace ovistra
