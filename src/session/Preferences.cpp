/*
 * Moves the preferences between the settings store and the record in memory, checking numbers and
 * enumeration values on the way in. Loading runs group by group over the defaults, carries out two
 * one-time migrations guarded by flags in the store, and ends by removing obsolete keys. Writing
 * has two paths: one call saves the knobs, selections and language together, while the interface
 * switches and the remote bitrate are saved one key at a time through tables that pair a record
 * field with its key. Enumerations are stored as their raw strings.
 */
#include "session/Preferences.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/AppLog.h"
#include "platform/SettingsStore.h"
#include "session/KnobRanges.h"

namespace ovistra {

namespace {

// The keys of earlier versions, removed at every launch.
constexpr std::string_view kRemovedKeys[] = {
    "blankSourceDuringConvert", "ui.compactMode", "ui.sidebarHorizontal",
    "virtualDisplayEnabled",    "sourceMode",     "sourceWindowBundleID",
    "sourceWindowTitle",
};

// The switches stored each under its own key, as soon as they change.
constexpr std::pair<bool PreferenceValues::*, std::string_view> kSwitchKeys[] = {
    {&PreferenceValues::launchReminderSuppressed, "launchReminderSuppressed"},
    {&PreferenceValues::guideDialogEnabled, "guideDialogEnabled"},
    {&PreferenceValues::monitorEnabled, "monitorEnabled"},
    {&PreferenceValues::remoteHalfNoticeSuppressed, "remoteHalfNoticeSuppressed"},
    {&PreferenceValues::hotkeysEnabled, "hotkeysEnabled"},
    {&PreferenceValues::autoStartEnabled, "autoStartEnabled"},
    {&PreferenceValues::advancedMode, "advancedMode"},
    {&PreferenceValues::singleGlassesMode, "singleGlassesMode"},
};
// Apart from kSwitchKeys because a pointer to a number member has another type than one to a bool
// member.
constexpr std::pair<std::int64_t PreferenceValues::*, std::string_view> kNumberKeys[] = {
    {&PreferenceValues::remoteBitrate, "remoteBitrate"},
};

// Mbit/s; 0 = automatic. 1000 is far beyond what Wi-Fi carries; anything outside is nonsense.
std::int64_t checkedRemoteBitrate(std::int64_t stored) {
    // Nonsense becomes automatic instead of the nearest limit: 5000 gives 0, not 1000.
    return stored >= 0 && stored <= 1000 ? stored : 0;
}

// Assigns a stored value when there is one.
template <typename T>
void take(T& field, std::optional<T> stored) {
    // With nothing stored the field is left alone, which is how the defaults survive a load.
    if (stored) {
        field = std::move(*stored);
    }
}

// A switch that stores its own key writes it back when the value read differs from its default,
// as its setter does on every change.
void loadSwitch(platform::SettingsStore& store, PreferenceValues& values,
                bool PreferenceValues::*field) {
    for (const auto& [f, key] : kSwitchKeys) {
        if (f != field) {
            continue;
        }
        // For monitorEnabled, true by default, a stored false is taken and written back; a stored
        // true or an absent key changes nothing.
        if (auto stored = store.boolValue(key); stored && *stored != values.*field) {
            values.*field = *stored;
            store.set(key, *stored);
        }
    }
}

}  // namespace

// 240 is the fastest the capture and the render loop run anyway.
std::int64_t Preferences::checkedMaxFPS(std::int64_t stored) {
    // A negative number is not raised to 0, because 0 means no cap: −1 gives 60, 0 stays 0 and 500
    // gives 240.
    if (stored < 0) {
        return 60;
    }
    return std::min<std::int64_t>(stored, 240);
}

// Works on the whole record, so set() can call it after assigning any field, knob or not. Values
// already in range come out unchanged, and repeated calls do no harm.
void Preferences::sanitise(PreferenceValues& v) {
    v.depthStrengthPercent = kDepthStrengthRange.clamp(v.depthStrengthPercent);
    v.convergence = kConvergenceRange.clamp(v.convergence);
    v.smoothing = kSmoothingRange.clamp(v.smoothing);
    v.foregroundEmphasis = kForegroundEmphasisRange.clamp(v.foregroundEmphasis);
    v.edgeRefinement = kEdgeRefinementRange.clamp(v.edgeRefinement);
}

// Expects a record that still holds its defaults: for many fields an absent key leaves whatever
// values_ already contains.
void Preferences::load() {
    loadSwitch(store_, values_, &PreferenceValues::launchReminderSuppressed);
    loadKnobs();
    loadPipeline();
    loadSwitch(store_, values_, &PreferenceValues::monitorEnabled);
    // A bad bitrate is corrected in memory only; the stored number stays until store() writes the
    // field.
    if (auto v = store_.intValue("remoteBitrate")) {
        values_.remoteBitrate = checkedRemoteBitrate(*v);
    }
    loadSwitch(store_, values_, &PreferenceValues::remoteHalfNoticeSuppressed);
    loadSwitchesAndSelections();
    for (auto key : kRemovedKeys) {
        store_.remove(key);
    }
}

void Preferences::loadKnobs() {
    PreferenceValues& v = values_;
    // The depth strength stands for the whole group: when it cannot be read, the stored
    // convergence, smoothing and invertDepth are not looked at and keep their defaults, and the
    // convergence migration waits for a later launch.
    if (auto depth = store_.doubleValue("depthStrengthPercent")) {
        v.depthStrengthPercent = *depth;
        // An absent convergence reads 0.0 (the plain getter); a corrupt one keeps the default.
        if (!store_.present("convergence")) {
            v.convergence = 0.0;
        } else {
            take(v.convergence, store_.doubleValue("convergence"));
        }
        sanitise(v);
        // The old default 0.5 became 1.0, once per user account.
        if (!store_.boolOrFalse("convergenceDefault10Migrated")) {
            store_.set("convergenceDefault10Migrated", true);
            // The tolerance lets a stored 0.50005 count as 0.5, while 0.501 is left alone. The
            // flag above is set in either case, so the check is not repeated at the next launch.
            if (std::abs(v.convergence - 0.5) < 0.0001) {
                AppLog::write("settings: convergence 0.5 (old default) → 1.0 (new default)");
                v.convergence = 1.0;
                store_.set("convergence", 1.0);
            }
        }
        v.smoothing =
            store_.present("smoothing") ? store_.doubleValue("smoothing").value_or(0.0) : 0.0;
        v.invertDepth = store_.boolOrFalse("invertDepth");
    }
    take(v.foregroundEmphasis, store_.doubleValue("foregroundEmphasis"));
    take(v.edgeRefinement, store_.doubleValue("edgeRefinement"));
    // The second pass is needed because smoothing, foregroundEmphasis and edgeRefinement were read
    // after the first: a stored edgeRefinement of 9 becomes 4 here.
    sanitise(v);
    store_.remove("autoDepth");
    take(v.sbsFormat, storedEnum<SBSFormat>(store_, "sbsFormat"));
    v.swapEyes = store_.boolOrFalse("swapEyes");
    take(v.outputRatio, storedEnum<OutputRatioMode>(store_, "outputRatio"));
    // Assigned directly, not through take(), because having no value is itself a state: no ratio
    // is waiting to be given back.
    v.ratioBeforeHalf = storedEnum<OutputRatioMode>(store_, "ratioBeforeHalf");
    if (auto stored = store_.stringListValue("glassesOverrides")) {
        // A stored list replaces the set instead of adding to it; a stored empty list therefore
        // empties it.
        v.glassesOverrides.clear();
        for (const auto& key : *stored) {
            v.glassesOverrides.insert(QString::fromStdString(key));
        }
    }
    if (auto stored = store_.intMapValue("outputModePrefs")) {
        v.outputModePrefs.clear();
        for (const auto& [key, mode] : *stored) {
            v.outputModePrefs.emplace(QString::fromStdString(key), mode);
        }
    }
    take(v.autoConvergence, store_.boolValue("autoConvergence"));
    take(v.autoSmoothing, store_.boolValue("autoSmoothing"));
    v.movieSync = store_.boolOrFalse("movieSync");
}

void Preferences::loadPipeline() {
    PreferenceValues& v = values_;
    if (auto stored = store_.intValue("maxFPS")) {
        v.maxFPS = checkedMaxFPS(*stored);
    }
    take(v.captureResPref, storedEnum<CaptureResPref>(store_, "captureResPref"));
    take(v.depthQuality, storedEnum<DepthQuality>(store_, "depthQuality"));
    // "native" was the old default and captured far more than the glasses show; once per user
    // account it becomes "auto".
    if (!store_.boolOrFalse("captureResAutoMigrated")) {
        // Has to follow the reading of captureResPref above, or it would test the default. Once
        // the flag is set, a "native" the user picks later is kept.
        if (v.captureResPref == CaptureResPref::native) {
            v.captureResPref = CaptureResPref::auto_;
            store_.set("captureResPref", std::string(ovistra::rawValue(CaptureResPref::auto_)));
            AppLog::write("settings: capture resolution migrated native → auto (one-time)");
        }
        store_.set("captureResAutoMigrated", true);
    }
}

void Preferences::loadSwitchesAndSelections() {
    PreferenceValues& v = values_;
    loadSwitch(store_, values_, &PreferenceValues::guideDialogEnabled);
    // This switch and the next are read without the write-back that loadSwitch does.
    take(v.hotkeysEnabled, store_.boolValue("hotkeysEnabled"));
    take(v.autoStartEnabled, store_.boolValue("autoStartEnabled"));
    loadSwitch(store_, values_, &PreferenceValues::advancedMode);
    loadSwitch(store_, values_, &PreferenceValues::singleGlassesMode);
    take(v.language, storedEnum<AppLanguage>(store_, "language"));
    auto key = [this](std::string_view name) -> std::optional<QString> {
        auto stored = store_.stringValue(name);
        return stored ? std::optional<QString>(QString::fromStdString(*stored)) : std::nullopt;
    };
    v.sourceKey = key("sourceKey");
    v.outputKey = key("outputKey");
}

void Preferences::persist() {
    const PreferenceValues& v = values_;
    // Named so that it lives until the function returns and spans every write below; an unnamed
    // temporary would end on this line.
    platform::SettingsBatch batch(store_);
    store_.set("depthStrengthPercent", v.depthStrengthPercent);
    store_.set("convergence", v.convergence);
    store_.set("smoothing", v.smoothing);
    store_.set("invertDepth", v.invertDepth);
    store_.set("foregroundEmphasis", v.foregroundEmphasis);
    store_.set("edgeRefinement", v.edgeRefinement);
    store_.set("sbsFormat", std::string(ovistra::rawValue(v.sbsFormat)));
    store_.set("swapEyes", v.swapEyes);
    store_.set("outputRatio", std::string(ovistra::rawValue(v.outputRatio)));
    if (v.ratioBeforeHalf) {
        store_.set("ratioBeforeHalf", std::string(ovistra::rawValue(*v.ratioBeforeHalf)));
    } else {
        // Without the removal, an older stored ratio would come back at the next load. The two
        // display keys below are treated the same way.
        store_.remove("ratioBeforeHalf");
    }
    std::vector<std::string> overrides;
    for (const auto& key : v.glassesOverrides) {
        overrides.push_back(key.toStdString());
    }
    store_.set("glassesOverrides", std::move(overrides));
    std::map<std::string, std::int64_t> prefs;
    for (const auto& [key, mode] : v.outputModePrefs) {
        prefs.emplace(key.toStdString(), mode);
    }
    store_.set("outputModePrefs", std::move(prefs));
    store_.set("autoConvergence", v.autoConvergence);
    store_.set("autoSmoothing", v.autoSmoothing);
    store_.set("movieSync", v.movieSync);
    store_.set("maxFPS", v.maxFPS);
    store_.set("captureResPref", std::string(ovistra::rawValue(v.captureResPref)));
    store_.set("depthQuality", std::string(ovistra::rawValue(v.depthQuality)));
    store_.set("language", std::string(ovistra::rawValue(v.language)));
    if (v.sourceKey) {
        store_.set("sourceKey", v.sourceKey->toStdString());
    } else {
        store_.remove("sourceKey");
    }
    if (v.outputKey) {
        store_.set("outputKey", v.outputKey->toStdString());
    } else {
        store_.remove("outputKey");
    }
}

// Writes what values_ holds now, so set() must come first. A field missing from kSwitchKeys writes
// nothing: swapEyes, for one, is saved by persist().
void Preferences::store(bool PreferenceValues::*field) {
    for (const auto& [f, key] : kSwitchKeys) {
        if (f == field) {
            store_.set(key, values_.*field);
        }
    }
}

// maxFPS has the same type but is not in kNumberKeys, so passing it here writes nothing; persist()
// saves it.
void Preferences::store(std::int64_t PreferenceValues::*field) {
    for (const auto& [f, key] : kNumberKeys) {
        if (f == field) {
            store_.set(key, values_.*field);
        }
    }
}

}  // namespace ovistra
