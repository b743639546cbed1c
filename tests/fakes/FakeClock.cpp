/*
 * Runs timers and sleeping threads on a virtual time that advance() moves. The clock and its
 * timers share ownership of one Shared block, whose mutex guards the time and the timer states, so
 * a timer may outlive its clock. advance() steps from one due deadline to the next, running each
 * callback with that mutex released, while sleepers wake through `timeMoved` and waitUntil()
 * polls.
 */
#include "fakes/FakeClock.h"

#include <atomic>
#include <limits>
#include <thread>

namespace ovistra::fakes {

// Kept apart from FakeTimer so that advance() can still hold the state when a callback destroys
// the timer object.
struct FakeClock::TimerState {
    std::function<void()> callback;
    time_point deadline{};
    duration interval{};
    bool repeating = false;
    bool active = false;
    std::uint64_t order = 0;
};

struct FakeClock::Shared {
    mutable std::mutex mutex;                  // guards now and timers
    std::condition_variable timeMoved;         // sleepers wait on it
    time_point now{std::chrono::hours(1000)};  // far from zero, like a real monotonic clock
    std::uint64_t nextOrder = 0;
    std::atomic<int> waiting{0};
    // Weak, so an entry does not keep a timer's state alive; the ascending keys give advance() its
    // tie order.
    std::map<std::uint64_t, std::weak_ptr<TimerState>> timers;  // by creation order
};

class FakeClock::FakeTimer final : public platform::Timer {
public:
    FakeTimer(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)), state_(std::make_shared<TimerState>()) {
        std::lock_guard lock(shared_->mutex);
        state_->order = shared_->nextOrder++;
        shared_->timers[state_->order] = state_;
    }
    ~FakeTimer() override {
        std::lock_guard lock(shared_->mutex);
        state_->active = false;
        shared_->timers.erase(state_->order);
    }
    void setCallback(std::function<void()> callback) override {
        std::lock_guard lock(shared_->mutex);
        state_->callback = std::move(callback);
    }
    void start(duration interval, bool repeating) override {
        std::lock_guard lock(shared_->mutex);
        // A negative interval counts as zero: the timer is due at once, but fires only in the next
        // advance() or runDue(), not in here.
        state_->interval = std::max(interval, duration::zero());
        state_->repeating = repeating;
        state_->deadline = shared_->now + state_->interval;
        state_->active = true;
    }
    void stop() override {
        std::lock_guard lock(shared_->mutex);
        state_->active = false;
    }
    bool isActive() const override {
        std::lock_guard lock(shared_->mutex);
        return state_->active;
    }

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<TimerState> state_;
};

FakeClock::FakeClock() : shared_(std::make_shared<Shared>()) {}
FakeClock::~FakeClock() = default;

platform::Clock::time_point FakeClock::now() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->now;
}

std::unique_ptr<platform::Timer> FakeClock::createTimer() {
    return std::make_unique<FakeTimer>(shared_);
}

void FakeClock::sleepUntil(time_point deadline) {
    ++shared_->waiting;
    struct Leave {
        std::atomic<int>& n;
        ~Leave() { --n; }
    } leave{shared_->waiting};
    std::unique_lock lock(shared_->mutex);
    // The predicate is checked under the mutex before blocking, so an advance() that lands after
    // `waiting` was raised but before this wait is not missed.
    shared_->timeMoved.wait(lock, [&] { return shared_->now >= deadline; });
}

bool FakeClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          time_point deadline, const std::function<bool()>& pred) {
    // The producer notifies `cv` under the caller's mutex; the virtual time is polled in short
    // real slices because advance() cannot take the caller's mutex to notify `cv` itself.
    ++shared_->waiting;
    struct Leave {
        std::atomic<int>& n;
        ~Leave() { --n; }
    } leave{shared_->waiting};
    // The predicate is tested before the deadline, so a condition that already holds returns true
    // even when the time has passed.
    while (!pred()) {
        if (now() >= deadline) {
            return false;
        }
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
}

void FakeClock::runDue() {
    advance(duration::zero());
}

void FakeClock::advance(duration d) {
    time_point target;
    {
        std::lock_guard lock(shared_->mutex);
        target = shared_->now + d;
    }
    // Timers are searched afresh in each round, so one that a callback arms, stops or destroys is
    // taken into account within the same call.
    for (;;) {
        // Pick the earliest due timer (ties in creation order) at or before the target.
        std::shared_ptr<TimerState> next;
        {
            std::lock_guard lock(shared_->mutex);
            for (auto& [order, weak] : shared_->timers) {
                auto t = weak.lock();
                if (!t || !t->active || t->deadline > target) {
                    continue;
                }
                // Strictly less: on equal deadlines the timer created first stays chosen.
                if (!next || t->deadline < next->deadline) {
                    next = t;
                }
            }
            if (!next) {
                shared_->now = target;
                break;
            }
            shared_->now = std::max(shared_->now, next->deadline);
            // Re-armed or disarmed before the callback runs, so a start() or stop() made inside it
            // has the last word. From time 0 with a 2 s interval, advance(5s) fires at 2 and 4,
            // leaves the deadline at 6 and ends at 5. A repeating timer with a zero interval fires
            // once, as it would otherwise stay due forever.
            if (next->repeating && next->interval > duration::zero()) {
                next->deadline += next->interval;
            } else {
                next->active = false;
            }
        }
        shared_->timeMoved.notify_all();
        // Called without the mutex, which is not recursive: the callback may use now(), start() or
        // stop(), and each of them locks it.
        auto callback = next->callback;  // a copy: the callback may destroy its timer
        if (callback) {
            callback();
        }
    }
    shared_->timeMoved.notify_all();
}

int FakeClock::waitingThreads() const {
    return shared_->waiting.load();
}

int FakeClock::activeTimers() const {
    std::lock_guard lock(shared_->mutex);
    int n = 0;
    for (auto& [order, weak] : shared_->timers) {
        if (auto t = weak.lock(); t && t->active) {
            ++n;
        }
    }
    return n;
}

}  // namespace ovistra::fakes
