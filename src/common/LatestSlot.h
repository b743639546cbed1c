#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace ovistra {

// A one-element hand-off where the newest value wins: a producer never waits for a slow
// consumer and the backlog never grows (latency over completeness).
template <typename T>
class LatestSlot {
public:
    // Stores the value; returns true when it replaced one that was never taken.
    bool put(T value) {
        std::lock_guard lock(mutex_);
        const bool dropped = value_.has_value();
        value_ = std::move(value);
        return dropped;
    }

    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        std::optional<T> out = std::move(value_);
        value_.reset();
        return out;
    }

    std::optional<T> peek() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        value_.reset();
    }

private:
    mutable std::mutex mutex_;  // guards value_
    std::optional<T> value_;
};

}  // namespace ovistra
