#include <algorithm>
#include <cmath>
#include <string>

#include "common/AppLog.h"
#include "platform/SettingsStore.h"
#include "session/AppState.h"

namespace ovistra {

namespace {

// The keys of earlier versions, removed at every launch.
constexpr std::string_view kRemovedKeys[] = {
    "blankSourceDuringConvert", "ui.compactMode",        "ui.sidebarHorizontal", "virtualDisplayEnabled",
    "sourceMode",               "sourceWindowBundleID", "sourceWindowTitle",
};

// The frame-rate cap: 0 means no cap of its own, 240 is the fastest the capture and the render
// loop run anyway. A negative stored value is nonsense and takes the default.
std::int64_t checkedMaxFPS(std::int64_t stored) {
    if (stored < 0) {
        return 60;
    }
    return std::min<std::int64_t>(stored, 240);
}

// Mbit/s; 0 = automatic. 1000 is far beyond what Wi-Fi carries; anything outside is nonsense.
std::int64_t checkedRemoteBitrate(std::int64_t stored) {
    return stored >= 0 && stored <= 1000 ? stored : 0;
}

template <typename E>
std::optional<E> storedEnum(const platform::SettingsStore& store, std::string_view key) {
    auto raw = store.stringValue(key);
    return raw ? fromRawValue<E>(*raw) : std::nullopt;
}

}  // namespace

void AppState::loadSettings() {
    if (auto v = settings_.boolValue("launchReminderSuppressed")) {
        setLaunchReminderSuppressed(*v);
    }
    loadKnobSettings();
    loadPipelineSettings();
    if (auto v = settings_.boolValue("monitorEnabled")) {
        setMonitorEnabled(*v);
    }
    if (auto v = settings_.intValue("remoteBitrate")) {
        setRemoteBitrate(checkedRemoteBitrate(*v));
    }
    setRemoteHalfNoticeSuppressed(settings_.boolOrFalse("remoteHalfNoticeSuppressed"));
    restoreAfterRemoteScreen();
    loadSwitchesAndSelections();
    for (auto key : kRemovedKeys) {
        settings_.remove(key);
    }
}

void AppState::loadKnobSettings() {
    if (auto depth = settings_.doubleValue("depthStrengthPercent")) {
        setDepthStrengthPercent(*depth);
        // An absent convergence reads 0.0 (the plain getter); a corrupt one keeps the default.
        if (!settings_.present("convergence")) {
            setConvergence(0.0);
        } else if (auto c = settings_.doubleValue("convergence")) {
            setConvergence(*c);
        }
        // The old default 0.5 became 1.0, once per user account.
        if (!settings_.boolOrFalse("convergenceDefault10Migrated")) {
            settings_.set("convergenceDefault10Migrated", true);
            if (std::abs(convergence_ - 0.5) < 0.0001) {
                AppLog::write("settings: convergence 0.5 (old default) → 1.0 (new default)");
                setConvergence(1.0);
                settings_.set("convergence", 1.0);
            }
        }
        setSmoothing(settings_.present("smoothing") ? settings_.doubleValue("smoothing").value_or(0.0) : 0.0);
        setInvertDepth(settings_.boolOrFalse("invertDepth"));
    }
    // Every knob setter keeps its value within its control's range.
    if (auto v = settings_.doubleValue("foregroundEmphasis")) {
        setForegroundEmphasis(*v);
    }
    if (auto v = settings_.doubleValue("edgeRefinement")) {
        setEdgeRefinement(*v);
    }
    settings_.remove("autoDepth");
    if (auto v = storedEnum<SBSFormat>(settings_, "sbsFormat")) {
        setSbsFormat(*v);
    }
    setSwapEyes(settings_.boolOrFalse("swapEyes"));
    if (auto v = storedEnum<OutputRatioMode>(settings_, "outputRatio")) {
        setOutputRatio(*v);
    }
    ratioBeforeHalf_ = storedEnum<OutputRatioMode>(settings_, "ratioBeforeHalf");
    if (auto v = settings_.stringListValue("glassesOverrides")) {
        std::set<QString> keys;
        for (const auto& key : *v) {
            keys.insert(QString::fromStdString(key));
        }
        setGlassesOverrides(std::move(keys));
    }
    if (auto v = settings_.intMapValue("outputModePrefs")) {
        std::map<QString, std::int64_t> prefs;
        for (const auto& [key, mode] : *v) {
            prefs.emplace(QString::fromStdString(key), mode);
        }
        setOutputModePrefs(std::move(prefs));
    }
    if (auto v = settings_.boolValue("autoConvergence")) {
        setAutoConvergence(*v);
    }
    autoConvValue_ = convergence_;
    if (auto v = settings_.boolValue("autoSmoothing")) {
        setAutoSmoothing(*v);
    }
    setMovieSync(settings_.boolOrFalse("movieSync"));
}

void AppState::loadPipelineSettings() {
    if (auto v = settings_.intValue("maxFPS")) {
        setMaxFPS(checkedMaxFPS(*v));
    }
    if (auto v = storedEnum<CaptureResPref>(settings_, "captureResPref")) {
        setCaptureResPref(*v);
    }
    if (auto v = storedEnum<DepthQuality>(settings_, "depthQuality")) {
        setDepthQuality(*v);
    }
    // "native" was the old default and captured far more than the glasses show; once per user
    // account it becomes "auto".
    if (!settings_.boolOrFalse("captureResAutoMigrated")) {
        if (captureResPref_ == CaptureResPref::native) {
            setCaptureResPref(CaptureResPref::auto_);
            settings_.set("captureResPref", std::string(ovistra::rawValue(CaptureResPref::auto_)));
            AppLog::write("settings: capture resolution migrated native → auto (one-time)");
        }
        settings_.set("captureResAutoMigrated", true);
    }
}

// A run that ended in Remote Screen mode left the settings from before it; they come back now
// and are written back at once.
void AppState::restoreAfterRemoteScreen() {
    if (auto v = storedEnum<SBSFormat>(settings_, "formatBeforeRemote")) {
        setSbsFormat(*v);
        settings_.set("sbsFormat", std::string(ovistra::rawValue(*v)));
        settings_.remove("formatBeforeRemote");
    }
    if (auto v = settings_.intValue("maxFPSBeforeRemote")) {
        setMaxFPS(checkedMaxFPS(*v));
        settings_.set("maxFPS", maxFPS_);
        settings_.remove("maxFPSBeforeRemote");
    }
    if (auto v = storedEnum<CaptureResPref>(settings_, "captureResBeforeRemote")) {
        setCaptureResPref(*v);
        settings_.set("captureResPref", std::string(ovistra::rawValue(*v)));
        settings_.remove("captureResBeforeRemote");
    }
}

void AppState::loadSwitchesAndSelections() {
    if (auto v = settings_.boolValue("guideDialogEnabled")) {
        setGuideDialogEnabled(*v);
    }
    if (auto v = settings_.boolValue("hotkeysEnabled")) {
        setHotkeysEnabled(*v);
    }
    if (auto v = settings_.boolValue("autoStartEnabled")) {
        setAutoStartEnabled(*v);
    }
    if (auto v = settings_.boolValue("advancedMode")) {
        setAdvancedMode(*v);
    }
    if (auto v = settings_.boolValue("singleGlassesMode")) {
        setSingleGlassesMode(*v);
    }
    if (!advancedMode_) {
        ensureBasicPreset();
    }
    if (auto v = storedEnum<AppLanguage>(settings_, "language")) {
        setLanguage(*v);
    }
    auto key = [this](std::string_view name) -> std::optional<QString> {
        auto v = settings_.stringValue(name);
        return v ? std::optional<QString>(QString::fromStdString(*v)) : std::nullopt;
    };
    setSourceKey(key("sourceKey"));
    setOutputKey(key("outputKey"));
}

void AppState::persist() {
    platform::SettingsBatch batch(settings_);
    settings_.set("depthStrengthPercent", depthStrengthPercent_);
    settings_.set("convergence", convergence_);
    settings_.set("smoothing", smoothing_);
    settings_.set("invertDepth", invertDepth_);
    settings_.set("foregroundEmphasis", foregroundEmphasis_);
    settings_.set("edgeRefinement", edgeRefinement_);
    settings_.set("sbsFormat", std::string(ovistra::rawValue(sbsFormat_)));
    settings_.set("swapEyes", swapEyes_);
    settings_.set("outputRatio", std::string(ovistra::rawValue(outputRatio_)));
    if (ratioBeforeHalf_) {
        settings_.set("ratioBeforeHalf", std::string(ovistra::rawValue(*ratioBeforeHalf_)));
    } else {
        settings_.remove("ratioBeforeHalf");
    }
    std::vector<std::string> overrides;
    for (const auto& key : glassesOverrides_) {
        overrides.push_back(key.toStdString());
    }
    settings_.set("glassesOverrides", std::move(overrides));
    std::map<std::string, std::int64_t> prefs;
    for (const auto& [key, mode] : outputModePrefs_) {
        prefs.emplace(key.toStdString(), mode);
    }
    settings_.set("outputModePrefs", std::move(prefs));
    settings_.set("autoConvergence", autoConvergence_);
    settings_.set("autoSmoothing", autoSmoothing_);
    settings_.set("movieSync", movieSync_);
    settings_.set("maxFPS", maxFPS_);
    settings_.set("captureResPref", std::string(ovistra::rawValue(captureResPref_)));
    settings_.set("depthQuality", std::string(ovistra::rawValue(depthQuality_)));
    settings_.set("language", std::string(ovistra::rawValue(language_)));
    if (sourceKey_) {
        settings_.set("sourceKey", sourceKey_->toStdString());
    } else {
        settings_.remove("sourceKey");
    }
    if (outputKey_) {
        settings_.set("outputKey", outputKey_->toStdString());
    } else {
        settings_.remove("outputKey");
    }
}

void AppState::storeBool(std::string_view key, bool value) { settings_.set(key, value); }

// ---- Switches that store their own key ----

void AppState::setLaunchReminderSuppressed(bool value) {
    if (assign(launchReminderSuppressed_, value, &AppState::launchReminderSuppressedChanged) != value) {
        storeBool("launchReminderSuppressed", value);
    }
}

void AppState::setGuideDialogEnabled(bool value) {
    if (assign(guideDialogEnabled_, value, &AppState::guideDialogEnabledChanged) != value) {
        storeBool("guideDialogEnabled", value);
    }
}

// Acts on every change, also the one made by loading the settings.
void AppState::setMonitorEnabled(bool value) {
    if (assign(monitorEnabled_, value, &AppState::monitorEnabledChanged) == value) {
        return;
    }
    storeBool("monitorEnabled", value);
    if (!value) {
        clearMonitorStats();
    }
}

void AppState::clearMonitorStats() {
    stats_->setCaptureFPS(0);
    stats_->setRenderFPS(0);
    stats_->setDepthFPS(0);
    stats_->setMemoryMB(0);
}

void AppState::setRemoteHalfNoticeSuppressed(bool value) {
    if (assign(remoteHalfNoticeSuppressed_, value, &AppState::remoteHalfNoticeSuppressedChanged) != value) {
        storeBool("remoteHalfNoticeSuppressed", value);
    }
}

void AppState::setRemoteBitrate(std::int64_t value) {
    auto old = assign(remoteBitrate_, value, &AppState::remoteBitrateChanged);
    if (!loaded_ || old == value) {
        return;
    }
    settings_.set("remoteBitrate", value);
    restartIfActive();
}

void AppState::setHotkeysEnabled(bool value) {
    auto old = assign(hotkeysEnabled_, value, &AppState::hotkeysEnabledChanged);
    if (!loaded_ || old == value) {
        return;
    }
    storeBool("hotkeysEnabled", value);
    applyHotkeys();
}

void AppState::setAutoStartEnabled(bool value) {
    auto old = assign(autoStartEnabled_, value, &AppState::autoStartEnabledChanged);
    if (!loaded_ || old == value) {
        return;
    }
    storeBool("autoStartEnabled", value);
    AppLog::write(std::string("auto-start: ") + (value ? "ON" : "OFF"));
}

void AppState::setAutoStartWaiting(bool value) {
    assign(autoStartWaiting_, value, &AppState::autoStartWaitingChanged);
}

// ---- Display selections ----

// Acts only on a change; the key is written at once, also while loading.
void AppState::setHerdTrusted(bool value) { assign(herdTrusted_, value, &AppState::herdTrustedChanged); }

void AppState::setGlassesOverrides(std::set<QString> value) {
    assign(glassesOverrides_, std::move(value), &AppState::glassesOverridesChanged);
}

void AppState::setOutputModePrefs(std::map<QString, std::int64_t> value) {
    assign(outputModePrefs_, std::move(value), &AppState::outputModePrefsChanged);
}

void AppState::setCableWarningShown(bool value) {
    assign(cableWarningShown_, value, &AppState::cableWarningShownChanged);
}

}  // namespace ovistra
