/*
 * Tells newly connected glasses from ones that only dropped out briefly, and keeps the pending
 * settle of an auto-start. Each call of noteGlasses() compares the current keys with those of the
 * call before, so it needs the full list every time. A settle is ended either by cancelling it or
 * by reporting it finished.
 */
#include "session/AutoStartPolicy.h"

#include <chrono>
#include <string>
#include <utility>

#include "common/AppLog.h"

namespace ovistra {

namespace {

// Glasses that come back this soon after vanishing were switched into their 3D mode (which
// makes them re-enumerate) or re-plugged: the same connection, not a new one.
constexpr std::chrono::seconds kReplugGrace{30};

}  // namespace

std::vector<QString> AutoStartPolicy::noteGlasses(std::set<QString> current,
                                                  platform::Clock::time_point now, bool logging) {
    if (!primed_) {
        // The list of construction only records what is there; the launch check decides.
        primed_ = true;
        seenGlassesKeys_ = std::move(current);
        return {};
    }
    for (const auto& key : seenGlassesKeys_) {
        if (!current.count(key)) {
            glassesVanishedAt_[key] = now;
            if (logging) {
                AppLog::write("auto-start: glasses vanished (" + key.toStdString() + ")");
            }
        }
    }
    // The new list is stored before the comparison, and the old one is kept for it.
    const std::set<QString> previous = std::exchange(seenGlassesKeys_, current);
    std::vector<QString> connected;
    for (const auto& key : current) {
        if (previous.count(key)) {
            continue;
        }
        auto vanished = glassesVanishedAt_.find(key);
        // Gone at 100 s and back at 112 s is 12 s, the same connection; back at 130 s is exactly
        // 30 s and counts as new.
        if (vanished != glassesVanishedAt_.end() && now - vanished->second < kReplugGrace) {
            if (logging) {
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
    return connected;
}

std::shared_ptr<AutoStartPolicy::Settle> AutoStartPolicy::cancelSettle() {
    auto settle = std::exchange(settle_, nullptr);
    if (settle) {
        // The flag marks the settle for whoever still holds it, beyond stopping the timer.
        settle->cancelled = true;
        settle->timer->stop();
    }
    return settle;
}

void AutoStartPolicy::settleEnded(const std::shared_ptr<Settle>& settle) {
    // A settle that ends late must not clear a newer one that replaced it.
    if (settle_ == settle) {
        settle_.reset();
    }
}

}  // namespace ovistra
