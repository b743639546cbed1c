#pragma once

#include <vector>

#include "platform/InputInjector.h"

namespace ovistra::fakes {

// Records the events it is given; drops them (and records nothing) while not available.
class FakeInputInjector final : public platform::InputInjector {
public:
    platform::InputInjectionSupport availability = platform::InputInjectionSupport::available;
    std::vector<platform::InputEvent> events;

    platform::InputInjectionSupport support() const override { return availability; }
    bool inject(const platform::InputEvent& event) override {
        if (availability != platform::InputInjectionSupport::available) {
            return false;
        }
        events.push_back(event);
        return true;
    }
};

}  // namespace ovistra::fakes
