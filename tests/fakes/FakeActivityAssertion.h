/*
 * Stands in for the activity assertion in tests: begin() logs the reason even when it refuses, and
 * `held` shows the tokens not yet ended.
 */
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/ActivityAssertion.h"

namespace ovistra::fakes {

// Hands out numbered tokens and remembers which are still held.
class FakeActivityAssertion final : public platform::ActivityAssertion {
public:
    std::optional<Token> begin(const std::string& reason) override {
        reasons.push_back(reason);
        if (unavailable) {
            return std::nullopt;
        }
        // The first token is 1, as `next` starts at 0.
        held.insert(++next);
        return next;
    }
    void end(Token token) override { held.erase(token); }

    bool unavailable = false;
    std::set<Token> held;
    std::vector<std::string> reasons;
    Token next = 0;
};

}  // namespace ovistra::fakes
