#pragma once

#include <cstdint>
#include <vector>

#include "platform/OutputWindowSystem.h"

namespace ovistra::fakes {

// Records the windows it was asked to dress; refuses when told to.
class FakeOutputWindowSystem final : public platform::OutputWindowSystem {
public:
    bool prepareOutputWindow(std::uint64_t window, std::string* error) override {
        prepared.push_back(window);
        if (refuse) {
            *error = "X error 3 preparing the output window";
            return false;
        }
        return true;
    }
    std::vector<std::uint64_t> prepared;
    bool refuse = false;
};

}  // namespace ovistra::fakes
