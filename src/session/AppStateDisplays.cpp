// The display policy of AppState: which display is captured (the source), which shows the
// picture (the output), the user's glasses marks, single-glasses mode, the predicates the views
// and the start checks read, and the choice and labels of the output's mode.

#include <QPointer>

#include "common/AppLog.h"
#include "displays/DisplayManager.h"
#include "displays/DisplayRoles.h"
#include "session/AppState.h"
#include "session/AutoStartPolicy.h"
#include "session/SessionController.h"

namespace ovistra {

namespace {

std::optional<std::string> toStd(const std::optional<QString>& key) {
    return key ? std::optional<std::string>(key->toStdString()) : std::nullopt;
}

std::optional<QString> toQt(const std::optional<std::string>& key) {
    return key ? std::optional<QString>(QString::fromStdString(*key)) : std::nullopt;
}

}  // namespace

void AppState::wireDisplays() {
    if (!displayManager_) {
        return;
    }
    displayManager_->setOnChange(
        [self = QPointer<AppState>(this)](const std::vector<DisplayInfo>& list) {
            if (self) {
                self->handleDisplaysChanged(list);
            }
        });
    // The displays already present are handled at once, so the first selection does not wait for a
    // change.
    handleDisplaysChanged(displayManager_->displays());
}

// A result implies that displayManager_ exists, which availableOutputModes() and autoModeLabel()
// rely on when they use it unchecked.
std::optional<DisplayInfo> AppState::displayForKey(const std::optional<QString>& key) const {
    if (!key) {
        return std::nullopt;
    }
    if (displayManager_) {
        return displayManager_->display(key->toStdString());
    }
    return std::nullopt;
}

// The user's marks can add glasses but not remove them: a display recognised by isGlasses counts
// with or without a mark.
bool AppState::countsAsGlasses(const DisplayInfo& display) const {
    return display.isGlasses ||
           prefs().glassesOverrides.count(QString::fromStdString(display.persistentKey)) != 0;
}

bool AppState::hasWideMode(std::uint32_t displayId) const {
    return displayManager_ && displayManager_->hasWideMode(displayId);
}

// The order matters. The preflight judges the output chosen before this change, the source is
// settled before the output because the output pick depends on it, and auto-start and reconcile()
// come last to see the final selection. setSingleGlassesMode() also calls this with displays_
// unchanged, to choose the roles again.
void AppState::handleDisplaysChanged(const std::vector<DisplayInfo>& list) {
    // The list is copied first: assignments below may run observers that refresh the list.
    const std::vector<DisplayInfo> current = list;
    if (displays_ != current) {
        displays_ = current;
        emit displaysChanged();
    }
    notePreflightDisplaysChanged();

    const GlassesMarks marked = [this](const std::string& key) {
        return prefs().glassesOverrides.count(QString::fromStdString(key)) != 0;
    };
    // The returned pointers lead into the local copy, so they stay valid even if a setter below
    // replaces displays_.
    const auto lookup = [&current](const std::optional<QString>& key) -> const DisplayInfo* {
        if (!key) {
            return nullptr;
        }
        const auto k = key->toStdString();
        auto it = std::find_if(current.begin(), current.end(),
                               [&](const DisplayInfo& d) { return d.persistentKey == k; });
        return it == current.end() ? nullptr : &*it;
    };

    // Source: kept while fit, or while a wanted session uses it; otherwise picked again.
    const DisplayInfo* source = lookup(prefs().sourceKey);
    // While a session is wanted, a source that is no longer fit is kept as long as it is
    // connected. One that has left the list is picked again in either case.
    const bool keepSource =
        source != nullptr && (fitToBeSource(*source, marked) || session_->wantRunning());
    if (!keepSource) {
        setSourceKey(toQt(pickSource(current, marked)));
    }

    // Output.
    const bool single = prefs().singleGlassesMode;
    // Looked up after the source step, because setSourceKey() may already have moved the output.
    const DisplayInfo* output = lookup(prefs().outputKey);
    // An output that is merely unplugged is not a reason to pick again: its key stays remembered,
    // and just the idle takeover below may replace it. In single-glasses mode the output may share
    // its key with the source.
    const bool repick = !prefs().outputKey || (!single && prefs().outputKey == prefs().sourceKey) ||
                        (output != nullptr && output->isOwnVirtual);
    if (repick) {
        setOutputKey(toQt(pickOutput(current, marked, toStd(prefs().sourceKey), single)));
    } else if (status_.kind() == Status::Kind::idle && !session_->wantRunning()) {
        // Glasses plugged in while idle take over from an output that is gone or not glasses.
        const auto candidate =
            firstGlassesCandidate(current, marked, toStd(prefs().sourceKey), single);
        // With monitor M as output, plugging in glasses G while idle moves the output to G. If the
        // output is already a connected pair of glasses, G is ignored.
        if (candidate && (output == nullptr || !countsAsGlasses(*output))) {
            setOutputKey(toQt(candidate));
        }
    }
    noteGlassesForAutoStart(current);
    session_->reconcile();
}

void AppState::setSourceKey(std::optional<QString> value) {
    // The display policy assigns the key again at every display change (in single-glasses mode
    // making the working screen is one): only a key that really changed persists and restarts.
    if (setPreference(&PreferenceValues::sourceKey, std::move(value),
                      &AppState::sourceKeyChanged) == prefs().sourceKey) {
        return;
    }
    // Until loading is done the key is stored but neither persisted nor a cause for a restart.
    if (!loaded_) {
        return;
    }
    // Outside single-glasses mode one display cannot hold both roles. With source A and output B,
    // choosing B as source makes the output move away from B.
    if (!prefs().singleGlassesMode && prefs().sourceKey && prefs().outputKey == prefs().sourceKey) {
        const GlassesMarks marked = [this](const std::string& key) {
            return prefs().glassesOverrides.count(QString::fromStdString(key)) != 0;
        };
        setOutputKey(toQt(pickOutput(displays_, marked, toStd(prefs().sourceKey), false)));
    }
    persist();
    restartIfActive();
}

void AppState::setOutputKey(std::optional<QString> value) {
    setPreference(&PreferenceValues::outputKey, std::move(value), &AppState::outputKeyChanged);
    react(Reaction::restart, true);
}

void AppState::setSingleGlassesMode(bool value) {
    // setPreference() returns the value it replaced, so a result equal to the new value means
    // nothing changed.
    if (setPreference(&PreferenceValues::singleGlassesMode, value,
                      &AppState::singleGlassesModeChanged, Reaction::store) == value) {
        return;
    }
    if (loaded_) {
        // The roles are chosen again before the restart, so the session comes back with a source
        // and output that suit the new mode.
        handleDisplaysChanged(displays_);
        restartIfActive();
    }
}

void AppState::toggleGlassesOverride(const QString& persistentKey) {
    auto marks = prefs().glassesOverrides;
    // erase() returns the number of marks removed; zero means there was none, so one is added.
    if (!marks.erase(persistentKey)) {
        marks.insert(persistentKey);
    }
    setGlassesOverrides(std::move(marks));
    persist();
    restartIfActive();
}

void AppState::setGlassesPopupOpen(bool value) {
    glassesPopupOpen_ = value;
}

// Follows the output glasses while a Start popup is open. The usual path is glasses vanishing,
// which sets glassesSawDisconnect_, and then returning: with a wide mode the waiting start may
// continue, without one the cable warning appears.
void AppState::notePreflightDisplaysChanged() {
    if (!glassesPopupOpen_) {
        return;
    }
    const auto output = displayForKey(prefs().outputKey);
    if (output && countsAsGlasses(*output)) {
        if (hasWideMode(output->id)) {
            if (cableWarningShown_) {
                setCableWarningShown(false);
                AppLog::write("preflight: wide mode appeared \u2014 cable warning cleared");
            }
            scheduleAutoStartContinue();
        } else if (autoStart_->settlePending()) {
            // This branch comes before the cable warning, so losing the wide mode during a settle
            // cancels the settle first; a warning can follow at a later change.
            cancelAutoStartSettle("wide mode vanished again");
        } else if (glassesSawDisconnect_ && !cableWarningShown_) {
            // Glasses that come back without a wide mode while the dialog waits point at a
            // cable that cannot carry it.
            setCableWarningShown(true);
            AppLog::write(
                "preflight: glasses re-enumerated without a wide mode \u2014 cable warning shown "
                "(wide-modes=0)");
        }
    } else {
        // Without this note, glasses that had simply stayed in 2D since the popup opened would
        // raise the cable warning at any display change.
        glassesSawDisconnect_ = true;
        cancelAutoStartSettle("glasses vanished");
    }
}

// ---- Predicates ----

bool AppState::singleHalfMode() const {
    return prefs().singleGlassesMode && prefs().sbsFormat == SBSFormat::half;
}

// Half-SBS is left out because it fits both eyes into a picture of normal width and needs no wide
// mode.
bool AppState::needsGlasses3DWarning() const {
    const auto output = displayForKey(prefs().outputKey);
    return output && countsAsGlasses(*output) && !hasWideMode(output->id) &&
           prefs().sbsFormat != SBSFormat::half;
}

bool AppState::halfFallbackActive() const {
    // Single-glasses Half-SBS is excluded because half is the user's choice there, not a fallback.
    // An explicit full format is excluded too.
    if (remoteScreenMode_ || singleHalfMode() || status_.kind() != Status::Kind::running ||
        prefs().sbsFormat == SBSFormat::full) {
        return false;
    }
    const auto output = displayForKey(prefs().outputKey);
    return output && countsAsGlasses(*output) && !hasWideMode(output->id);
}

bool AppState::fullSBSHintVisible() const {
    if (remoteScreenMode_ || status_.isActive()) {
        return false;
    }
    // Only recognised glasses: a display the user marked may simply not have a wide mode.
    const auto output = displayForKey(prefs().outputKey);
    return output && output->isGlasses && !hasWideMode(output->id);
}

bool AppState::glassesAreMain() const {
    // A lone display is necessarily the main one, so the question is meaningful from two displays
    // up.
    return displays_.size() >= 2 &&
           std::any_of(displays_.begin(), displays_.end(),
                       [this](const DisplayInfo& d) { return d.isMain && countsAsGlasses(d); });
}

// True when the output is connected and no other display is, not counting our own virtual screens.
// Glasses plus the working screen give true; adding a laptop panel gives false, as does an empty
// list.
bool AppState::glassesOnlyDesk() const {
    if (!prefs().singleGlassesMode || !prefs().outputKey) {
        return false;
    }
    const auto key = prefs().outputKey->toStdString();
    bool output = false;
    for (const auto& d : displays_) {
        if (d.isOwnVirtual) {
            continue;
        }
        if (d.persistentKey != key) {
            return false;
        }
        output = true;
    }
    return output;
}

// ---- Output mode choice ----

std::optional<platform::DisplayMode> AppState::autoOutputMode(
    const DisplayInfo& output, const std::optional<platform::DisplayMode>& current) const {
    if (!displayManager_) {
        return std::nullopt;
    }
    const bool glasses = countsAsGlasses(output);
    // A mode list that cannot be read is treated as empty.
    const auto modes =
        displayManager_->allModes(output.id).value_or(std::vector<platform::DisplayMode>{});
    // The ovistra:: prefix is required: inside the class the plain name finds this member, not the
    // free function. An unknown current mode passes a refresh rate of 0.
    return ovistra::autoOutputMode(
        modes, wantsWideMode(prefs().singleGlassesMode, prefs().sbsFormat, glasses), glasses,
        current ? current->refreshHz : 0.0);
}

std::vector<AppState::OutputModeOption> AppState::availableOutputModes() const {
    const auto output = displayForKey(prefs().outputKey);
    if (!output) {
        return {};
    }
    return ovistra::availableOutputModes(
        displayManager_->allModes(output->id).value_or(std::vector<platform::DisplayMode>{}));
}

std::string AppState::autoModeLabel() const {
    const auto output = displayForKey(prefs().outputKey);
    if (!output) {
        return ovistra::autoModeLabel(std::nullopt);
    }
    const auto current = displayManager_->currentMode(output->id);
    // An unreadable current mode gives the label without a mode, rather than one chosen with no
    // refresh rate to go by.
    if (!current) {
        return ovistra::autoModeLabel(std::nullopt);
    }
    return ovistra::autoModeLabel(autoOutputMode(*output, current));
}

// Pins the mode for the current output, or removes its pin when given no value; pins of other
// displays are untouched. The restart lets a running session take up the change, as
// configureOutputMode() reads the pin.
void AppState::setOutputModePref(std::optional<std::int64_t> modeId) {
    if (!prefs().outputKey) {
        return;
    }
    auto modes = prefs().outputModePrefs;
    if (modeId) {
        modes[*prefs().outputKey] = *modeId;
    } else {
        modes.erase(*prefs().outputKey);
    }
    setOutputModePrefs(std::move(modes));
    persist();
    restartIfActive();
}

}  // namespace ovistra
