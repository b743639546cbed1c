#include <cmath>
#include <string>

#include "common/AppLog.h"
#include "common/Localized.h"
#include "platform/SettingsStore.h"
#include "session/AppState.h"
#include "session/KnobRanges.h"
#include "session/SessionController.h"

namespace ovistra {

double AppState::autoConvValue() const {
    return session_->autoConvValue();
}

void AppState::setAutoConvValue(double value) {
    session_->setAutoConvValue(value);
}

AppState::CaptureLimit AppState::captureFit(std::optional<EyeSize> eye) const {
    return SessionController::captureFit(prefs().captureResPref, eye);
}

namespace {

// The knobs a scene preset sets beyond the ones every preset shares (foreground 0, convergence
// 1.0 without auto, no smoothing, auto capture size, 60 fps, balanced model).
struct PresetKnobs {
    bool movieSync;
    double depthStrengthPercent;
    double edgeRefinement;
};

PresetKnobs presetKnobs(ScenePreset preset) {
    switch (preset) {
        case ScenePreset::general:
            return {false, 1.0, 0};
        case ScenePreset::still:
            return {false, 1.5, 0};
        case ScenePreset::motion:
            return {false, 1.5, 1};
        case ScenePreset::highSpeed:
            return {true, 2.0, 2};
    }
    return {false, 1.0, 0};
}

}  // namespace

// ---- Knob setters and their side effects ----

// Turning it on starts the eased value from the user's convergence rather than from wherever
// the last automatic run left it.
void AppState::setAutoConvergence(bool value) {
    const bool old =
        setPreference(&PreferenceValues::autoConvergence, value, &AppState::autoConvergenceChanged);
    if (loaded_ && value && !old) {
        session_->restartAutoConvergence(prefs().convergence);
    }
    react(Reaction::tune, old != value);
}

// A ratio picked by hand wins over the one remembered before Half-SBS.
void AppState::setOutputRatio(OutputRatioMode value) {
    setPreference(&PreferenceValues::outputRatio, value, &AppState::outputRatioChanged);
    if (loaded_ && !applyingAutoRatio_) {
        preferences_.set(&PreferenceValues::ratioBeforeHalf, std::optional<OutputRatioMode>());
    }
    react(Reaction::tune, true);
}

void AppState::setSbsFormat(SBSFormat value) {
    const SBSFormat old =
        setPreference(&PreferenceValues::sbsFormat, value, &AppState::sbsFormatChanged);
    if (!loaded_ || old == value) {
        return;
    }
    autoRatioForFormat(old);
    react(Reaction::restart, true);
}

void AppState::setDepthQuality(DepthQuality value) {
    if (setPreference(&PreferenceValues::depthQuality, value, &AppState::depthQualityChanged) ==
            value ||
        !loaded_) {
        return;
    }
    persist();
    session_->loadModel();
}

void AppState::setBlankSourceDuringConvert(bool value) {
    if (setPreference(&PreferenceValues::blankSourceDuringConvert, value,
                      &AppState::blankSourceDuringConvertChanged) == value ||
        !loaded_) {
        return;
    }
    persist();
    if (value) {
        restartIfActive();
    }
    // Turned off: the source gets its gamma back at once, without a restart.
    if (!value) {
        session_->closeBlankout();
    }
}

void AppState::setAdvancedMode(bool value) {
    if (setPreference(&PreferenceValues::advancedMode, value, &AppState::advancedModeChanged,
                      Reaction::store) != value &&
        !value) {
        ensureBasicPreset();
    }
}

// Entering Half-SBS squeezes each eye to half its width, so a fitted picture would be tiny:
// the ratio switches to stretch and the previous fit comes back on leaving Half-SBS.
void AppState::autoRatioForFormat(SBSFormat oldValue) {
    if (prefs().sbsFormat == SBSFormat::half && oldValue != SBSFormat::half) {
        if (prefs().outputRatio != OutputRatioMode::fit) {
            return;
        }
        preferences_.set(&PreferenceValues::ratioBeforeHalf, std::optional(OutputRatioMode::fit));
        applyingAutoRatio_ = true;
        setOutputRatio(OutputRatioMode::stretch);
        applyingAutoRatio_ = false;
        AppLog::write("format: Half-SBS picked → ratio auto-switched Fit → Stretch");
    } else if (oldValue == SBSFormat::half && prefs().sbsFormat != SBSFormat::half) {
        if (!prefs().ratioBeforeHalf) {
            return;
        }
        OutputRatioMode restored = *prefs().ratioBeforeHalf;
        preferences_.set(&PreferenceValues::ratioBeforeHalf, std::optional<OutputRatioMode>());
        applyingAutoRatio_ = true;
        setOutputRatio(restored);
        applyingAutoRatio_ = false;
        AppLog::write(std::string("format: left Half-SBS → ratio restored to ") +
                      (restored == OutputRatioMode::stretch ? "stretch" : "fit"));
    }
}

// ---- Engine parameters ----

EngineParams AppState::engineParams() const {
    EngineParams p;
    p.strength = static_cast<float>(prefs().depthStrengthPercent / 100.0);
    p.convergence = static_cast<float>(prefs().convergence);
    p.invertDepth = prefs().invertDepth;
    p.swapEyes = prefs().swapEyes;
    p.cropStrength = p.strength;
    p.movieSync = prefs().movieSync;
    p.ratioMode = rendererRatioMode(prefs().outputRatio);
    p.newFrameWeight = 1.0f - static_cast<float>(prefs().smoothing);
    p.autoSmoothing = prefs().autoSmoothing;
    p.foregroundEmphasis = static_cast<float>(prefs().foregroundEmphasis);
    // Halves away from zero.
    p.edgeRefinementIterations = static_cast<int>(std::lround(prefs().edgeRefinement));
    p.syncEveryFrame = prefs().movieSync;
    p.autoConvergence = prefs().autoConvergence;
    return p;
}

// Copies engineParams() into the engine objects that exist at the moment.
void AppState::pushParams() {
    session_->applyParams(engineParams());
}

// ---- Scene presets ----

void AppState::applyPreset(ScenePreset preset) {
    const PresetKnobs knobs = presetKnobs(preset);
    setMovieSync(knobs.movieSync);
    setDepthStrengthPercent(knobs.depthStrengthPercent);
    setForegroundEmphasis(0);
    setEdgeRefinement(knobs.edgeRefinement);
    setConvergence(1.0);
    setAutoConvergence(false);
    setSmoothing(0);
    setAutoSmoothing(false);
    setCaptureResPref(CaptureResPref::auto_);
    setMaxFPS(60);
    setDepthQuality(DepthQuality::balanced);
}

// Convergence, smoothing, foreground emphasis and the automatic switches are not compared: the
// presets differ only in depth, edges and motion handling.
bool AppState::matchesPreset(ScenePreset preset) const {
    const PresetKnobs knobs = presetKnobs(preset);
    return prefs().maxFPS == 60 && prefs().captureResPref == CaptureResPref::auto_ &&
           prefs().movieSync == knobs.movieSync && prefs().depthQuality == DepthQuality::balanced &&
           std::abs(prefs().depthStrengthPercent - knobs.depthStrengthPercent) < 0.001 &&
           std::abs(prefs().edgeRefinement - knobs.edgeRefinement) < 0.001;
}

void AppState::ensureBasicPreset() {
    for (ScenePreset preset : allCases<ScenePreset>()) {
        if (matchesPreset(preset)) {
            return;
        }
    }
    applyPreset(ScenePreset::general);
    settings_.set("ui.scenePreset", std::string(ovistra::rawValue(ScenePreset::general)));
}

QString AppState::presetName(ScenePreset preset) const {
    switch (preset) {
        case ScenePreset::general:
            return localized(prefs().language, "General", "ทั่วไป");
        case ScenePreset::still:
            return localized(prefs().language, "Still Image", "ภาพนิ่ง");
        case ScenePreset::motion:
            return localized(prefs().language, "Movie", "ภาพยนตร์");
        case ScenePreset::highSpeed:
            return localized(prefs().language, "High-Quality Movie", "ภาพยนตร์คุณภาพสูง");
    }
    return {};
}

}  // namespace ovistra
