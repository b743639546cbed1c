#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/InputInjector.h"

namespace ovistra::fakes {

// Records the events it is given; drops them (and records nothing) while not available. The
// pointer follows the moves, unclamped; none: it cannot be read.
class FakeInputInjector final : public platform::InputInjector {
public:
    platform::InputInjectionSupport availability = platform::InputInjectionSupport::available;
    std::vector<platform::InputEvent> events;
    std::optional<std::pair<std::int64_t, std::int64_t>> at{{0, 0}};

    platform::InputInjectionSupport support() const override { return availability; }
    bool inject(const platform::InputEvent& event) override {
        if (availability != platform::InputInjectionSupport::available) {
            return false;
        }
        events.push_back(event);
        if (event.kind == platform::InputEvent::Kind::moveTo) {
            at = std::pair(event.x, event.y);
        } else if (event.kind == platform::InputEvent::Kind::move && at) {
            at = std::pair(at->first + event.x, at->second + event.y);
        }
        return true;
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> pointerPosition() override { return at; }
};

}  // namespace ovistra::fakes
