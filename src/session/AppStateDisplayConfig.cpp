/*
 * Gives AppState coroutines that set the output's mode, enforce a main display and restore display
 * modes. They share one DisplayConfigurator, created on first use and attached to the display
 * journal. Without a display manager there is no configurator, and each operation completes
 * without doing anything.
 */
#include "common/AppLog.h"
#include "displays/DisplayConfigurator.h"
#include "displays/DisplayManager.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"

namespace ovistra {

DisplayConfigurator* AppState::displayConfigurator() {
    if (!displayConfigurator_ && displayManager_) {
        displayConfigurator_ =
            std::make_unique<DisplayConfigurator>(*displayManager_, clock_, &AppLog::write);
        displayConfigurator_->setJournal(services_->displayJournal.get());
    }
    return displayConfigurator_.get();
}

// The display is taken by value because the coroutine can suspend and outlive the caller's copy.
QCoro::Task<> AppState::configureOutputMode(DisplayInfo output) {
    auto* configurator = displayConfigurator();
    if (configurator == nullptr) {
        co_return;
    }
    DisplayConfigurator::OutputChoice choice;
    choice.singleGlassesMode = prefs().singleGlassesMode;
    choice.format = prefs().sbsFormat;
    choice.countsAsGlasses = countsAsGlasses(output);
    // Pins are stored per display under its persistent key; without one, pinnedModeId keeps its
    // default.
    if (auto pin = prefs().outputModePrefs.find(QString::fromStdString(output.persistentKey));
        pin != prefs().outputModePrefs.end()) {
        choice.pinnedModeId = pin->second;
    }
    co_await configurator->configureOutputMode(std::move(output), choice);
}

QCoro::Task<> AppState::enforceMainOp(std::uint32_t displayId) {
    if (auto* configurator = displayConfigurator()) {
        co_await configurator->enforceMain(displayId);
    }
}

QCoro::Task<> AppState::restoreDisplayMode() {
    if (auto* configurator = displayConfigurator()) {
        co_await configurator->restoreDisplayModes();
    }
}

}  // namespace ovistra
