/*
 * Loads the preferences, applies changes to them and stores them. A preference that goes through a
 * rule is looked up by its member pointer in a small table, which yields its change signal and a
 * Reaction; react() then pushes parameters, restarts the session or does nothing more. A few
 * setters instead compare the old and new value themselves, store their own key and then act. The
 * loaded_ flag holds the reactions back while the stored values are being read.
 */
#include <cstddef>
#include <string>
#include <utility>

#include "common/AppLog.h"
#include "engine/LiveStats.h"
#include "platform/SettingsStore.h"
#include "session/AppState.h"
#include "session/AutoStartPolicy.h"
#include "session/SessionController.h"

namespace ovistra {

// The observers stay quiet while the values are read: they act only once `loaded` is true.
void AppState::loadSettings() {
    preferences_.load();
    session_->setAutoConvValue(prefs().convergence);
    if (!prefs().monitorEnabled) {
        clearMonitorStats();
    }
    // Must follow load(), since it replaces values just read with those saved before Remote Screen
    // mode. With loaded_ still false the setters it calls trigger no reaction, so it writes the
    // settings itself.
    restoreAfterRemoteScreen();
    if (!prefs().advancedMode) {
        ensureBasicPreset();
    }
}

void AppState::persist() {
    preferences_.persist();
}

// A tune reaction pushes and persists even when the value stayed the same. A restart reaction
// needs a real change, so choosing the current frame-rate cap again does not interrupt a running
// session.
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
                // Stored before the restart is queued, so the setting is kept whatever the restart
                // does.
                persist();
                restartIfActive();
            }
            break;
        case Reaction::store:
            break;
    }
}

namespace {

using P = PreferenceValues;

// Linear search by member pointer. A field without a row gets an empty Rule, so a preference newly
// sent through set() needs a row in the table of its type.
template <typename T, typename Rule, std::size_t N>
Rule find(const std::pair<T P::*, Rule> (&rules)[N], T P::*field) {
    for (const auto& [f, rule] : rules) {
        if (f == field) {
            return rule;
        }
    }
    return {};
}

}  // namespace

// The preferences that go through set(): their NOTIFY signal and what a change does.
AppState::Rule AppState::rule(double P::*field) {
    static const std::pair<double P::*, Rule> rules[] = {
        {&P::depthStrengthPercent, {&AppState::depthStrengthPercentChanged, Reaction::tune}},
        {&P::convergence, {&AppState::convergenceChanged, Reaction::tune}},
        {&P::smoothing, {&AppState::smoothingChanged, Reaction::tune}},
        {&P::foregroundEmphasis, {&AppState::foregroundEmphasisChanged, Reaction::tune}},
        {&P::edgeRefinement, {&AppState::edgeRefinementChanged, Reaction::tune}},
    };
    return find(rules, field);
}

AppState::Rule AppState::rule(bool P::*field) {
    static const std::pair<bool P::*, Rule> rules[] = {
        {&P::invertDepth, {&AppState::invertDepthChanged, Reaction::tune}},
        {&P::swapEyes, {&AppState::swapEyesChanged, Reaction::tune}},
        {&P::autoSmoothing, {&AppState::autoSmoothingChanged, Reaction::tune}},
        {&P::movieSync, {&AppState::movieSyncChanged, Reaction::tune}},
        {&P::launchReminderSuppressed,
         {&AppState::launchReminderSuppressedChanged, Reaction::store}},
        {&P::guideDialogEnabled, {&AppState::guideDialogEnabledChanged, Reaction::store}},
        {&P::remoteHalfNoticeSuppressed,
         {&AppState::remoteHalfNoticeSuppressedChanged, Reaction::store}},
    };
    return find(rules, field);
}

// The cap is handed over when capture starts, so a running session takes up a new one only through
// a restart.
AppState::Rule AppState::rule(std::int64_t P::*field) {
    static const std::pair<std::int64_t P::*, Rule> rules[] = {
        {&P::maxFPS, {&AppState::maxFPSChanged, Reaction::restart}},
    };
    return find(rules, field);
}

AppState::Rule AppState::rule(CaptureResPref P::*field) {
    static const std::pair<CaptureResPref P::*, Rule> rules[] = {
        {&P::captureResPref, {&AppState::captureResPrefChanged, Reaction::restart}},
    };
    return find(rules, field);
}

// ---- Switches that store their own key ----

void AppState::setMonitorEnabled(bool value) {
    // setPreference() hands back the previous value, so the figures are cleared only when the
    // switch goes from on to off.
    if (setPreference(&PreferenceValues::monitorEnabled, value, &AppState::monitorEnabledChanged,
                      Reaction::store) != value &&
        !value) {
        clearMonitorStats();
    }
}

// The statistics tick leaves these figures alone while the monitor is off; without this reset the
// last measured values would stay on display.
void AppState::clearMonitorStats() {
    stats_->setCaptureFPS(0);
    stats_->setRenderFPS(0);
    stats_->setDepthFPS(0);
    stats_->setMemoryMB(0);
}

// The switches below act on a change made after the settings were read.

void AppState::setRemoteBitrate(std::int64_t value) {
    // The value counts megabits: 25 becomes 25,000,000 in resolvedRemoteBitrate(), and anything
    // below 1 means automatic. The stream gets its rate when it begins, hence the restart.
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
    // The flag lives in the policy object and not in the preferences, so the old value is read
    // first and the signal is sent by hand, only on a change.
    const bool old = autoStart_->waiting();
    autoStart_->setWaiting(value);
    if (old != value) {
        emit autoStartWaitingChanged();
    }
}

// ---- Display selections ----

void AppState::setHerdTrusted(bool value) {
    assign(herdTrusted_, value, &AppState::herdTrustedChanged);
}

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
