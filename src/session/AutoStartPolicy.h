#pragma once

#include <QString>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/Clock.h"

namespace ovistra {

// A pending settle of auto-start: its timer, and whether it was cancelled before it ran out.
struct AutoStartSettle {
    std::unique_ptr<platform::Timer> timer;
    bool cancelled = false;
};

// The state of auto-start: which glasses are connected and which only came back from their 3D
// switch, the pending settle of a wide mode, and the once-per-launch checks. It decides what
// counts as a new connection; the session decides whether a start follows. GUI thread only.
class AutoStartPolicy {
public:
    using Settle = AutoStartSettle;

    // Takes the glasses connected now (their persistent keys) and returns the ones that are new
    // connections. The first list only records what is there. Glasses back within the replug
    // grace of vanishing were switched into their 3D mode or re-plugged: not new. With
    // `logging`, vanishing and coming back are logged.
    std::vector<QString> noteGlasses(std::set<QString> current, platform::Clock::time_point now,
                                     bool logging);

    // True the first time only: the launch check and the launch reminder each run once.
    bool takeLaunchCheck() { return !std::exchange(launchCheckDone_, true); }
    bool takeLaunchReminder() { return !std::exchange(launchReminderShown_, true); }

    // The start in progress came from auto-start.
    bool triggered() const { return triggered_; }
    void setTriggered(bool value) { triggered_ = value; }

    // Waiting for the glasses' wide mode behind a start dialog.
    bool waiting() const { return waiting_; }
    void setWaiting(bool value) { waiting_ = value; }

    bool settlePending() const { return settle_ != nullptr; }
    // Holds `settle` as the pending one.
    void beginSettle(std::shared_ptr<Settle> settle) { settle_ = std::move(settle); }
    // Takes the pending settle out, marked cancelled (null when none was pending).
    std::shared_ptr<Settle> cancelSettle();
    // A settle ended: only the one still pending clears the slot, so a cancelled one that ends
    // late does not drop a newer settle.
    void settleEnded(const std::shared_ptr<Settle>& settle);

private:
    bool waiting_ = false;
    bool triggered_ = false;
    std::shared_ptr<Settle> settle_;
    std::set<QString> seenGlassesKeys_;
    std::map<QString, platform::Clock::time_point> glassesVanishedAt_;
    bool primed_ = false;
    bool launchCheckDone_ = false;
    bool launchReminderShown_ = false;
};

}  // namespace ovistra
