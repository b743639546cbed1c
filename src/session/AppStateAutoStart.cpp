// Auto-start when glasses connect, the wait for their 3D mode, and the launch reminder.

#include <QMetaObject>
#include <QPointer>
#include <chrono>

#include "displays/DisplayManager.h"
#include "common/AppLog.h"
#include "platform/CapturePermission.h"
#include "session/AppState.h"
#include "session/StartDialogs.h"

namespace ovistra {

namespace {

// Glasses that come back this soon after vanishing were switched into their 3D mode (which
// makes them re-enumerate) or re-plugged: the same connection, not a new one.
constexpr std::chrono::seconds kReplugGrace{30};
// The wide mode of freshly switched glasses comes and goes while they renegotiate the link;
// two seconds of it staying put is when a start on it holds.
constexpr std::chrono::seconds kSettle{2};

}  // namespace

// The pending settle: its timer, and whether it was cancelled before it ran out.
struct AppState::AutoStartSettle {
    std::unique_ptr<platform::Timer> timer;
    bool cancelled = false;
};

bool AppState::autoStartEffective() const {
    return prefs().autoStartEnabled && !prefs().singleGlassesMode && !remoteScreenMode_;
}

bool AppState::selectionReady() const {
    if (!renderer_) {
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

void AppState::noteGlassesForAutoStart(const std::vector<DisplayInfo>& list) {
    const auto now = clock_.now();
    std::set<QString> current;
    for (const auto& d : list) {
        if (countsAsGlassesForAutoStart(d)) {
            current.insert(QString::fromStdString(d.persistentKey));
        }
    }
    if (!autoStartPrimed_) {
        // The list of construction only records what is there; the launch check decides.
        autoStartPrimed_ = true;
        seenGlassesKeys_ = std::move(current);
        return;
    }
    for (const auto& key : seenGlassesKeys_) {
        if (!current.count(key)) {
            glassesVanishedAt_[key] = now;
            if (prefs().autoStartEnabled) {
                AppLog::write("auto-start: glasses vanished (" + key.toStdString() + ")");
            }
        }
    }
    const std::set<QString> previous = std::exchange(seenGlassesKeys_, current);
    std::vector<QString> connected;
    for (const auto& key : current) {
        if (previous.count(key)) {
            continue;
        }
        auto vanished = glassesVanishedAt_.find(key);
        if (vanished != glassesVanishedAt_.end() && now - vanished->second < kReplugGrace) {
            if (prefs().autoStartEnabled) {
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::seconds>(now - vanished->second);
                AppLog::write("auto-start: glasses re-appeared " + std::to_string(elapsed.count()) +
                              " s after vanishing (" + key.toStdString() +
                              ") \u2014 3D toggle / replug grace, not a new connection");
            }
        } else {
            connected.push_back(key);
        }
        if (vanished != glassesVanishedAt_.end()) {
            glassesVanishedAt_.erase(vanished);
        }
    }
    if (!connected.empty()) {
        std::string keys;
        for (const auto& key : connected) {
            keys += (keys.empty() ? "" : ", ") + key.toStdString();
        }
        evaluateAutoStart("glasses connected (" + keys + ")");
    }
}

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
    } else if (services_.capturePermission && !services_.capturePermission->preflight()) {
        skip = "no Screen Recording permission";
    } else if (!selectionReady()) {
        skip = "selection not ready";
    } else {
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
    autoStartTriggered_ = true;
    startRequested();
    autoStartTriggered_ = false;
    return true;
}

bool AppState::maybeAutoStartAtLaunch() {
    if (launchAutoStartDone_) {
        return false;
    }
    launchAutoStartDone_ = true;
    if (!prefs().autoStartEnabled) {
        return false;
    }
    for (const auto& d : displays_) {
        if (countsAsGlassesForAutoStart(d)) {
            return evaluateAutoStart("launch \u2014 glasses already connected");
        }
    }
    AppLog::write("auto-start: launch \u2014 no glasses connected");
    return false;
}

void AppState::scheduleAutoStartContinue() {
    if (!autoStartWaiting_ || autoStartSettleTask_) {
        return;
    }
    AppLog::write("auto-start: wide mode appeared \u2014 continuing after a " +
                  std::to_string(kSettle.count()) + " s settle");
    auto task = std::make_shared<AutoStartSettle>();
    task->timer = clock_.createTimer();
    task->timer->setCallback(
        [self = QPointer<AppState>(this), weak = std::weak_ptr<AutoStartSettle>(task)] {
            auto t = weak.lock();
            if (self && t) {
                self->finishAutoStartSettle(t);
            }
        });
    task->timer->start(kSettle, false);
    autoStartSettleTask_ = std::move(task);
}

void AppState::cancelAutoStartSettle(const std::string& reason) {
    if (!autoStartSettleTask_) {
        return;
    }
    auto task = std::move(autoStartSettleTask_);
    autoStartSettleTask_.reset();
    task->cancelled = true;
    task->timer->stop();
    AppLog::write("auto-start: settle cancelled \u2014 " + reason);
    // A cancelled settle still ends like one that ran out, on a later turn of the event loop.
    QMetaObject::invokeMethod(
        this, [this, task] { finishAutoStartSettle(task); }, Qt::QueuedConnection);
}

void AppState::finishAutoStartSettle(const std::shared_ptr<AutoStartSettle>& task) {
    // Only the settle that is still pending clears the slot: a cancelled one that ends late
    // must not drop a newer settle scheduled in between.
    if (autoStartSettleTask_ == task) {
        autoStartSettleTask_.reset();
    }
    bool proceed = false;
    if (!task->cancelled && autoStartWaiting_ && glassesPopupOpen_) {
        const auto output = displayForKey(prefs().outputKey);
        proceed = output && countsAsGlasses(*output) && hasWideMode(output->id);
    }
    if (!proceed) {
        AppLog::write("auto-start: settle check failed \u2014 still waiting");
        return;
    }
    AppLog::write("auto-start: 3D mode on and settled \u2192 continuing");
    if (services_.startDialogs) {
        services_.startDialogs->close3DCheck(true);
    }
}

void AppState::maybeShowLaunchReminder() {
    if (launchReminderShown_) {
        return;
    }
    launchReminderShown_ = true;
    if (prefs().launchReminderSuppressed) {
        return;
    }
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
    if (services_.startDialogs) {
        services_.startDialogs->showLaunchReminder(*this);
    }
}

}  // namespace ovistra
