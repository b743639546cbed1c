// Auto-start when glasses connect, the wait for their 3D mode, and the launch reminder.

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <chrono>

#include "common/AppLog.h"
#include "displays/DisplayManager.h"
#include "platform/CapturePermission.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "session/AutoStartPolicy.h"
#include "session/RemoteHost.h"
#include "session/SessionController.h"
#include "session/StartDialogs.h"

namespace ovistra {

bool AppState::autoStartWaiting() const {
    return autoStart_->waiting();
}

bool AppState::autoStartTriggered() const {
    return autoStart_->triggered();
}

namespace {

// The wide mode of freshly switched glasses comes and goes while they renegotiate the link;
// two seconds of it staying put is when a start on it holds.
constexpr std::chrono::seconds kSettle{2};

}  // namespace

// The same three conditions are tested one at a time in evaluateAutoStart(), which needs to log
// the one that blocked a start.
bool AppState::autoStartEffective() const {
    return prefs().autoStartEnabled && !prefs().singleGlassesMode && !remoteScreenMode_;
}

// Remote Screen needs a source key and a connected host and ignores the output key. Otherwise an
// output key is required, and a source key too unless single-glasses mode is on. For the displays
// this tests that keys are set, not that the displays are present.
bool AppState::selectionReady() const {
    if (!session_->renderer()) {
        return false;
    }
    if (remoteScreenMode_) {
        return prefs().sourceKey.has_value() &&
               remotePhase_.kind == RemoteHost::Phase::Kind::connected;
    }
    return prefs().outputKey.has_value() &&
           (prefs().singleGlassesMode || prefs().sourceKey.has_value());
}

// Our own working screen is never the glasses, even when it took over their shape.
bool AppState::countsAsGlassesForAutoStart(const DisplayInfo& display) const {
    return countsAsGlasses(display) && !display.isOwnVirtual;
}

// Called by handleDisplaysChanged() once source and output are chosen, so the evaluation below
// reads the new selection. Glasses are tracked by persistent key.
void AppState::noteGlassesForAutoStart(const std::vector<DisplayInfo>& list) {
    std::set<QString> current;
    for (const auto& d : list) {
        if (countsAsGlassesForAutoStart(d)) {
            current.insert(QString::fromStdString(d.persistentKey));
        }
    }
    // The policy gets the current set even while auto-start is off, along with the state of that
    // switch.
    const std::vector<QString> connected =
        autoStart_->noteGlasses(std::move(current), clock_.now(), prefs().autoStartEnabled);
    if (!connected.empty()) {
        std::string keys;
        for (const auto& key : connected) {
            keys += (keys.empty() ? "" : ", ") + key.toStdString();
        }
        // Glasses that connect together share one evaluation, with their keys joined in the
        // reason, such as "A, B".
        evaluateAutoStart("glasses connected (" + keys + ")");
    }
}

// True means a start was requested, not that a session runs. The conditions are tried in order and
// the first that fails gives the logged reason; a disabled auto-start returns without a log line.
bool AppState::evaluateAutoStart(const std::string& reason) {
    if (!prefs().autoStartEnabled) {
        return false;
    }
    std::string skip;
    if (prefs().singleGlassesMode) {
        skip = "single-glasses mode";
    } else if (remoteScreenMode_) {
        skip = "Remote Screen";
    } else if (status_.kind() != Status::Kind::idle) {
        skip = "status is " + statusLogText(status_).toStdString();
    } else if (glassesPopupOpen_) {
        skip = "a Start popup is open";
    } else if (services_->capturePermission && !services_->capturePermission->preflight()) {
        skip = "no Screen Recording permission";
    } else if (!selectionReady()) {
        skip = "selection not ready";
    } else {
        // The chosen output decides here, not the glasses that triggered the evaluation:
        // connecting glasses starts nothing while the output is an ordinary monitor.
        const auto output = displayForKey(prefs().outputKey);
        if (!output || !countsAsGlasses(*output)) {
            skip = "the output is not glasses";
        }
    }
    if (!skip.empty()) {
        AppLog::write("auto-start: skipped (" + reason + ") \u2014 " + skip);
        return false;
    }
    AppLog::write("auto-start: " + reason + " \u2192 start requested");
    // The flag is up just until startRequested() returns. Work that runs on a later turn of the
    // event loop reads false from autoStartTriggered().
    autoStart_->setTriggered(true);
    startRequested();
    autoStart_->setTriggered(false);
    return true;
}

bool AppState::maybeAutoStartAtLaunch() {
    // Taken before the switch is read, so a launch with auto-start off takes the check as well.
    if (!autoStart_->takeLaunchCheck()) {
        return false;
    }
    if (!prefs().autoStartEnabled) {
        return false;
    }
    for (const auto& d : displays_) {
        if (countsAsGlassesForAutoStart(d)) {
            // The first match settles the result: the evaluation looks at the chosen output, not
            // at this display, so trying a second pair would not change the answer.
            return evaluateAutoStart("launch \u2014 glasses already connected");
        }
    }
    AppLog::write("auto-start: launch \u2014 no glasses connected");
    return false;
}

// Called at every display change that finds the wide mode present. A pending settle is left
// running, not restarted: changes at 0 s and 1.5 s still end at 2 s.
void AppState::scheduleAutoStartContinue() {
    if (!autoStart_->waiting() || autoStart_->settlePending()) {
        return;
    }
    AppLog::write("auto-start: wide mode appeared \u2014 continuing after a " +
                  std::to_string(kSettle.count()) + " s settle");
    auto task = std::make_shared<AutoStartPolicy::Settle>();
    task->timer = clock_.createTimer();
    // The task owns the timer and the timer owns this callback, so a strong reference here would
    // be a cycle that keeps all of them alive.
    task->timer->setCallback(
        [self = QPointer<AppState>(this), weak = std::weak_ptr<AutoStartPolicy::Settle>(task)] {
            auto t = weak.lock();
            if (self && t) {
                self->finishAutoStartSettle(t);
            }
        });
    task->timer->start(kSettle, false);
    autoStart_->beginSettle(std::move(task));
}

void AppState::cancelAutoStartSettle(const std::string& reason) {
    auto task = autoStart_->cancelSettle();
    // Finding nothing to cancel is normal: notePreflightDisplaysChanged() calls this whenever the
    // glasses are gone, without asking first.
    if (!task) {
        return;
    }
    AppLog::write("auto-start: settle cancelled \u2014 " + reason);
    // A cancelled settle still ends like one that ran out, on a later turn of the event loop.
    QMetaObject::invokeMethod(
        this, [this, task] { finishAutoStartSettle(task); }, Qt::QueuedConnection);
}

// Both the timer and a cancelled settle end here. Each caller holds its own reference, so the task
// can still be read after settleEnded().
void AppState::finishAutoStartSettle(const std::shared_ptr<AutoStartPolicy::Settle>& task) {
    autoStart_->settleEnded(task);
    bool proceed = false;
    // The wait, the popup and the output may all have changed during the settle, so each is
    // checked again.
    if (!task->cancelled && autoStart_->waiting() && glassesPopupOpen_) {
        const auto output = displayForKey(prefs().outputKey);
        proceed = output && countsAsGlasses(*output) && hasWideMode(output->id);
    }
    if (!proceed) {
        AppLog::write("auto-start: settle check failed \u2014 still waiting");
        return;
    }
    AppLog::write("auto-start: 3D mode on and settled \u2192 continuing");
    if (services_->startDialogs) {
        services_->startDialogs->close3DCheck(true);
    }
}

// An upper bound: true does not promise a dialog, since maybeShowLaunchReminder() has further
// reasons to skip.
bool AppState::launchMayShowMore() const {
    return !prefs().launchReminderSuppressed ||
           (prefs().autoStartEnabled &&
            std::any_of(displays_.begin(), displays_.end(),
                        [this](const DisplayInfo& d) { return countsAsGlassesForAutoStart(d); }));
}

void AppState::maybeShowLaunchReminder() {
    if (!autoStart_->takeLaunchReminder()) {
        return;
    }
    if (prefs().launchReminderSuppressed) {
        return;
    }
    // One connected pair in wide mode is enough, whether or not it is the chosen output.
    for (const auto& d : displays_) {
        if (countsAsGlasses(d) && hasWideMode(d.id)) {
            AppLog::write("launch reminder skipped: glasses already in 3D");
            return;
        }
    }
    if (singleHalfMode()) {
        AppLog::write("launch reminder skipped: single-glasses Half-SBS (no wide mode expected)");
        return;
    }
    if (services_->startDialogs) {
        services_->startDialogs->showLaunchReminder(*this);
    }
}

}  // namespace ovistra
