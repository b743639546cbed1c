#pragma once

#include <utility>
#include <vector>

#include "platform/Pointer.h"

namespace ovistra::fakes {

// A pointer the test places by hand; warps move it and are recorded.
class FakePointer final : public platform::Pointer {
public:
    std::optional<std::pair<std::int64_t, std::int64_t>> at{{0, 0}};
    bool buttonDown = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> warps;

    std::optional<std::pair<std::int64_t, std::int64_t>> position() override { return at; }
    void warp(std::int64_t x, std::int64_t y) override {
        warps.emplace_back(x, y);
        at = std::pair(x, y);
    }
    bool anyButtonPressed() override { return buttonDown; }
};

}  // namespace ovistra::fakes
