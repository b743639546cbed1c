#include <cmath>
#include <string>

#include "common/AppLog.h"
#include "engine/BlankoutWindow.h"
#include "engine/DepthEstimator.h"
#include "engine/RenderLoop.h"
#include "engine/StereoRenderer.h"
#include "common/Localized.h"
#include "platform/SettingsStore.h"
#include "session/AppState.h"
#include "session/KnobRanges.h"

namespace ovistra {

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

void AppState::setDepthStrengthPercent(double value) {
    assign(depthStrengthPercent_, kDepthStrengthRange.clamp(value), &AppState::depthStrengthPercentChanged);
    if (loaded_) {
        pushParams();
        persist();
    }
}

void AppState::setConvergence(double value) {
    assign(convergence_, kConvergenceRange.clamp(value), &AppState::convergenceChanged);
    if (loaded_) {
        pushParams();
        persist();
    }
}

void AppState::setSmoothing(double value) {
    assign(smoothing_, kSmoothingRange.clamp(value), &AppState::smoothingChanged);
    if (loaded_) {
        pushParams();
        persist();
    }
}

void AppState::setForegroundEmphasis(double value) {
    assign(foregroundEmphasis_, kForegroundEmphasisRange.clamp(value), &AppState::foregroundEmphasisChanged);
    if (loaded_) {
        pushParams();
        persist();
    }
}

void AppState::setEdgeRefinement(double value) {
    assign(edgeRefinement_, kEdgeRefinementRange.clamp(value), &AppState::edgeRefinementChanged);
    if (loaded_) {
        pushParams();
        persist();
    }
}

void AppState::setInvertDepth(bool value) {
    assign(invertDepth_, value, &AppState::invertDepthChanged);
    if (loaded_) {
        pushParams();
        persist();
    }
}

void AppState::setSwapEyes(bool value) {
    assign(swapEyes_, value, &AppState::swapEyesChanged);
    if (loaded_) {
        pushParams();
        persist();
    }
}

// Turning it on starts the eased value from the user's convergence rather than from wherever
// the last automatic run left it.
void AppState::setAutoConvergence(bool value) {
    bool old = assign(autoConvergence_, value, &AppState::autoConvergenceChanged);
    if (!loaded_) {
        return;
    }
    if (value && !old) {
        autoConvValue_ = convergence_;
        if (renderLoop_) {
            renderLoop_->setAutoConvValue(convergence_);
        }
    }
    pushParams();
    persist();
}

void AppState::setAutoSmoothing(bool value) {
    assign(autoSmoothing_, value, &AppState::autoSmoothingChanged);
    if (loaded_) {
        pushParams();
        persist();
    }
}

void AppState::setMovieSync(bool value) {
    assign(movieSync_, value, &AppState::movieSyncChanged);
    if (loaded_) {
        pushParams();
        persist();
    }
}

void AppState::setSbsFormat(SBSFormat value) {
    SBSFormat old = assign(sbsFormat_, value, &AppState::sbsFormatChanged);
    if (!loaded_ || old == value) {
        return;
    }
    autoRatioForFormat(old);
    persist();
    restartIfActive();
}

void AppState::setOutputRatio(OutputRatioMode value) {
    assign(outputRatio_, value, &AppState::outputRatioChanged);
    if (!loaded_) {
        return;
    }
    // A ratio picked by hand wins over the one remembered before Half-SBS.
    if (!applyingAutoRatio_) {
        ratioBeforeHalf_.reset();
    }
    pushParams();
    persist();
}

void AppState::setMaxFPS(std::int64_t value) {
    auto old = assign(maxFPS_, value, &AppState::maxFPSChanged);
    if (!loaded_ || old == value) {
        return;
    }
    persist();
    restartIfActive();
}

void AppState::setCaptureResPref(CaptureResPref value) {
    auto old = assign(captureResPref_, value, &AppState::captureResPrefChanged);
    if (!loaded_ || old == value) {
        return;
    }
    persist();
    restartIfActive();
}

void AppState::setDepthQuality(DepthQuality value) {
    auto old = assign(depthQuality_, value, &AppState::depthQualityChanged);
    if (!loaded_ || old == value) {
        return;
    }
    persist();
    trace("enqueue loadModelOp");
    enqueue([this] { return loadModelOp(); });
}

void AppState::setBlankSourceDuringConvert(bool value) {
    bool old = assign(blankSourceDuringConvert_, value, &AppState::blankSourceDuringConvertChanged);
    if (!loaded_ || old == value) {
        return;
    }
    persist();
    if (value) {
        restartIfActive();
    }
    // Turned off: the source gets its gamma back at once, without a restart.
    if (!value && blankout_) {
        blankout_->close();
    }
}

void AppState::setAdvancedMode(bool value) {
    if (assign(advancedMode_, value, &AppState::advancedModeChanged) == value) {
        return;
    }
    storeBool("advancedMode", value);
    if (!value) {
        ensureBasicPreset();
    }
}

// Entering Half-SBS squeezes each eye to half its width, so a fitted picture would be tiny:
// the ratio switches to stretch and the previous fit comes back on leaving Half-SBS.
void AppState::autoRatioForFormat(SBSFormat oldValue) {
    if (sbsFormat_ == SBSFormat::half && oldValue != SBSFormat::half) {
        if (outputRatio_ != OutputRatioMode::fit) {
            return;
        }
        ratioBeforeHalf_ = OutputRatioMode::fit;
        applyingAutoRatio_ = true;
        setOutputRatio(OutputRatioMode::stretch);
        applyingAutoRatio_ = false;
        AppLog::write("format: Half-SBS picked → ratio auto-switched Fit → Stretch");
    } else if (oldValue == SBSFormat::half && sbsFormat_ != SBSFormat::half) {
        if (!ratioBeforeHalf_) {
            return;
        }
        OutputRatioMode restored = *ratioBeforeHalf_;
        ratioBeforeHalf_.reset();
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
    p.strength = static_cast<float>(depthStrengthPercent_ / 100.0);
    p.convergence = static_cast<float>(convergence_);
    p.invertDepth = invertDepth_;
    p.swapEyes = swapEyes_;
    p.cropStrength = p.strength;
    p.movieSync = movieSync_;
    p.ratioMode = rendererRatioMode(outputRatio_);
    p.newFrameWeight = 1.0f - static_cast<float>(smoothing_);
    p.autoSmoothing = autoSmoothing_;
    p.foregroundEmphasis = static_cast<float>(foregroundEmphasis_);
    // Halves away from zero.
    p.edgeRefinementIterations = static_cast<int>(std::lround(edgeRefinement_));
    p.syncEveryFrame = movieSync_;
    p.autoConvergence = autoConvergence_;
    return p;
}

// Copies engineParams() into the engine objects that exist at the moment: the renderer's
// parameters as one value under its lock, the estimator's tuning as one snapshot, the render
// loop's auto-convergence flag under its lock.
void AppState::pushParams() {
    trace("pushParams");
    const EngineParams p = engineParams();
    if (renderer_) {
        StereoRenderer::Params params;
        params.strength = p.strength;
        params.convergence = p.convergence;
        params.invertDepth = p.invertDepth;
        params.swapEyes = p.swapEyes;
        params.cropStrength = p.cropStrength;
        params.movieSync = p.movieSync;
        params.ratioMode = p.ratioMode;
        renderer_->setParams(params);
    }
    if (estimator_) {
        DepthTuning tuning;
        tuning.newFrameWeight = p.newFrameWeight;
        tuning.autoSmoothing = p.autoSmoothing;
        tuning.foregroundEmphasis = p.foregroundEmphasis;
        tuning.edgeRefinementIterations = p.edgeRefinementIterations;
        tuning.syncEveryFrame = p.syncEveryFrame;
        estimator_->setTuning(tuning);
    }
    if (renderLoop_) {
        renderLoop_->setAutoConvergence(p.autoConvergence);
    }
}

AppState::CaptureLimit AppState::captureFit(std::optional<EyeSize> eye) const {
    switch (captureResPref_) {
    case CaptureResPref::auto_:
        if (eye && eye->width >= 1 && eye->height >= 1) {
            return {eye->width, eye->height};
        }
        return {};
    case CaptureResPref::native:
        return {};
    case CaptureResPref::r1440:
        return {std::nullopt, 1440};
    case CaptureResPref::r1080:
        return {std::nullopt, 1080};
    case CaptureResPref::r720:
        return {std::nullopt, 720};
    case CaptureResPref::r480:
        return {std::nullopt, 480};
    }
    return {};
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
    return maxFPS_ == 60 && captureResPref_ == CaptureResPref::auto_ && movieSync_ == knobs.movieSync &&
           depthQuality_ == DepthQuality::balanced &&
           std::abs(depthStrengthPercent_ - knobs.depthStrengthPercent) < 0.001 &&
           std::abs(edgeRefinement_ - knobs.edgeRefinement) < 0.001;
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
        return localized(language_, "General", "ทั่วไป");
    case ScenePreset::still:
        return localized(language_, "Still Image", "ภาพนิ่ง");
    case ScenePreset::motion:
        return localized(language_, "Movie", "ภาพยนตร์");
    case ScenePreset::highSpeed:
        return localized(language_, "High-Quality Movie", "ภาพยนตร์คุณภาพสูง");
    }
    return {};
}

}  // namespace ovistra
