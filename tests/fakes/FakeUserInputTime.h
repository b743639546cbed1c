#pragma once

#include <functional>
#include <vector>

#include "platform/UserInputTime.h"

namespace ovistra::fakes {

// The toolkit's user time in memory: every time it is given, in order.
class FakeUserInputTime final : public platform::UserInputTime {
public:
    void advanceTo(platform::ServerTime time) override {
        given.push_back(time);
        if (onGiven) {
            onGiven(time);
        }
    }

    std::vector<platform::ServerTime> given;
    // Runs as a time is given: a test notes there what the application had shown by then.
    std::function<void(platform::ServerTime)> onGiven;
};

}  // namespace ovistra::fakes
