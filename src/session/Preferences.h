#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "common/SettingsEnums.h"
#include "platform/SettingsStore.h"

namespace ovistra {

// Every value the user chooses and the application keeps between runs: the knobs of the 3D
// picture and the pipeline, the display selections and the switches of the interface.
struct PreferenceValues {
    // Knobs of the 3D picture, each kept within its control's range.
    double depthStrengthPercent = 1.0;
    double convergence = 1.0;
    double smoothing = 0.0;
    double foregroundEmphasis = 0.0;
    double edgeRefinement = 0.0;
    bool invertDepth = false;
    bool swapEyes = false;
    bool autoConvergence = true;
    bool autoSmoothing = true;
    bool movieSync = false;
    SBSFormat sbsFormat = SBSFormat::auto_;
    OutputRatioMode outputRatio = OutputRatioMode::fit;
    // The fit Half-SBS replaced by stretch, given back on leaving Half-SBS.
    std::optional<OutputRatioMode> ratioBeforeHalf;

    // Knobs of the pipeline.
    std::int64_t maxFPS = 60;
    CaptureResPref captureResPref = CaptureResPref::auto_;
    DepthQuality depthQuality = DepthQuality::balanced;
    bool blankSourceDuringConvert = false;

    // Display selections.
    std::optional<QString> sourceKey;
    std::optional<QString> outputKey;
    std::set<QString> glassesOverrides;
    std::map<QString, std::int64_t> outputModePrefs;
    bool singleGlassesMode = false;

    // Switches of the interface and of Remote Screen.
    AppLanguage language = AppLanguage::en;
    bool advancedMode = false;
    bool monitorEnabled = true;
    bool launchReminderSuppressed = false;
    bool guideDialogEnabled = true;
    bool hotkeysEnabled = true;
    bool autoStartEnabled = false;
    std::int64_t remoteBitrate = 0;  // Mbit/s; 0 = automatic
    bool remoteHalfNoticeSuppressed = false;
};

// The persisted preferences over the settings store: reads them once (with the migrations of
// earlier versions and every stored value checked), hands out the record, takes every change
// through one assignment that keeps the knobs in range, and writes them back. GUI thread only.
class Preferences {
public:
    explicit Preferences(platform::SettingsStore& store) : store_(store) {}

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    const PreferenceValues& values() const { return values_; }

    // Reads the stored values over the defaults, runs the one-time migrations and removes the
    // keys of earlier versions. A value of the wrong kind keeps the default; a number out of
    // range is brought into it.
    void load();

    // Assigns one value, kept within its range, and returns the one it replaces.
    template <typename T>
    T set(T PreferenceValues::*field, T value) {
        T old = std::move(values_.*field);
        values_.*field = std::move(value);
        sanitise(values_);
        return old;
    }

    // Writes the knobs, the selections and the language (the 21 keys that travel together).
    void persist();
    // Writes the one key of a switch that is stored on its own.
    void store(bool PreferenceValues::*field);
    void store(std::int64_t PreferenceValues::*field);

    // Brings every knob into its control's range (not a number takes the lower end).
    static void sanitise(PreferenceValues& values);
    // A stored frame-rate cap: 0 means no cap of its own, more than 240 is 240, a negative one
    // takes the default.
    static std::int64_t checkedMaxFPS(std::int64_t stored);
    // A stored enumeration value; nothing for an absent key or an unknown raw value.
    template <typename E>
    static std::optional<E> storedEnum(const platform::SettingsStore& store, std::string_view key);

private:
    void loadKnobs();
    void loadPipeline();
    void loadSwitchesAndSelections();

    platform::SettingsStore& store_;
    PreferenceValues values_;
};

template <typename E>
std::optional<E> Preferences::storedEnum(const platform::SettingsStore& store,
                                         std::string_view key) {
    auto raw = store.stringValue(key);
    return raw ? fromRawValue<E>(*raw) : std::nullopt;
}

}  // namespace ovistra
