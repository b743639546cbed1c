#pragma once

#include <functional>
#include <map>
#include <tuple>

#include "platform/WorkAreas.h"

namespace ovistra::fakes {

// Work areas the test sets per monitor; any other monitor is its own work area.
class FakeWorkAreas final : public platform::WorkAreas {
public:
    void set(const platform::DisplayRect& monitor, const platform::DisplayRect& area) {
        areas_[key(monitor)] = area;
    }
    // A dock came or went: the new areas are announced.
    void announce() {
        if (callback_) callback_();
    }

    platform::DisplayRect workArea(const platform::DisplayRect& monitor) override {
        const auto it = areas_.find(key(monitor));
        return it != areas_.end() ? it->second : monitor;
    }
    void setChangedCallback(std::function<void()> callback) override {
        callback_ = std::move(callback);
    }

private:
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
    static Key key(const platform::DisplayRect& r) { return {r.x, r.y, r.width, r.height}; }

    std::map<Key, platform::DisplayRect> areas_;
    std::function<void()> callback_;
};

}  // namespace ovistra::fakes
