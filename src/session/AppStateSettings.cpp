#include <string>

#include "common/AppLog.h"
#include "engine/LiveStats.h"
#include "platform/SettingsStore.h"
#include "session/AppState.h"

namespace ovistra {

// The observers stay quiet while the values are read: they act only once `loaded` is true.
void AppState::loadSettings() {
    preferences_.load();
    autoConvValue_ = prefs().convergence;
    if (!prefs().monitorEnabled) {
        clearMonitorStats();
    }
    restoreAfterRemoteScreen();
    if (!prefs().advancedMode) {
        ensureBasicPreset();
    }
}

void AppState::persist() {
    preferences_.persist();
}

void AppState::react(Reaction reaction, bool changed) {
    if (!loaded_) {
        return;
    }
    switch (reaction) {
        case Reaction::tune:
            pushParams();
            persist();
            break;
        case Reaction::restart:
            if (changed) {
                persist();
                restartIfActive();
            }
            break;
        case Reaction::store:
            break;
    }
}

// ---- Switches that store their own key ----

void AppState::setLaunchReminderSuppressed(bool value) {
    setPreference(&PreferenceValues::launchReminderSuppressed, value,
                  &AppState::launchReminderSuppressedChanged, Reaction::store);
}

void AppState::setGuideDialogEnabled(bool value) {
    setPreference(&PreferenceValues::guideDialogEnabled, value,
                  &AppState::guideDialogEnabledChanged, Reaction::store);
}

void AppState::setRemoteHalfNoticeSuppressed(bool value) {
    setPreference(&PreferenceValues::remoteHalfNoticeSuppressed, value,
                  &AppState::remoteHalfNoticeSuppressedChanged, Reaction::store);
}

void AppState::setMonitorEnabled(bool value) {
    if (setPreference(&PreferenceValues::monitorEnabled, value, &AppState::monitorEnabledChanged,
                      Reaction::store) != value &&
        !value) {
        clearMonitorStats();
    }
}

void AppState::clearMonitorStats() {
    stats_->setCaptureFPS(0);
    stats_->setRenderFPS(0);
    stats_->setDepthFPS(0);
    stats_->setMemoryMB(0);
}

// The switches below act on a change made after the settings were read.

void AppState::setRemoteBitrate(std::int64_t value) {
    if (setPreference(&PreferenceValues::remoteBitrate, value, &AppState::remoteBitrateChanged) ==
            value ||
        !loaded_) {
        return;
    }
    preferences_.store(&PreferenceValues::remoteBitrate);
    restartIfActive();
}

void AppState::setHotkeysEnabled(bool value) {
    if (setPreference(&PreferenceValues::hotkeysEnabled, value, &AppState::hotkeysEnabledChanged) ==
            value ||
        !loaded_) {
        return;
    }
    preferences_.store(&PreferenceValues::hotkeysEnabled);
    applyHotkeys();
}

void AppState::setAutoStartEnabled(bool value) {
    if (setPreference(&PreferenceValues::autoStartEnabled, value,
                      &AppState::autoStartEnabledChanged) == value ||
        !loaded_) {
        return;
    }
    preferences_.store(&PreferenceValues::autoStartEnabled);
    AppLog::write(std::string("auto-start: ") + (value ? "ON" : "OFF"));
}

void AppState::setAutoStartWaiting(bool value) {
    assign(autoStartWaiting_, value, &AppState::autoStartWaitingChanged);
}

// ---- Display selections ----

void AppState::setHerdTrusted(bool value) { assign(herdTrusted_, value, &AppState::herdTrustedChanged); }

void AppState::setGlassesOverrides(std::set<QString> value) {
    setPreference(&PreferenceValues::glassesOverrides, std::move(value),
                  &AppState::glassesOverridesChanged);
}

void AppState::setOutputModePrefs(std::map<QString, std::int64_t> value) {
    setPreference(&PreferenceValues::outputModePrefs, std::move(value),
                  &AppState::outputModePrefsChanged);
}

void AppState::setCableWarningShown(bool value) {
    assign(cableWarningShown_, value, &AppState::cableWarningShownChanged);
}

}  // namespace ovistra
