#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovistra::platform {

// Keeps the desktop from blanking the screen or locking while a conversion runs (the user
// watches, but touches neither mouse nor keyboard). Main thread only.
class ActivityAssertion {
public:
    using Token = std::uint32_t;

    virtual ~ActivityAssertion() = default;

    // Takes an assertion with `reason` shown by the desktop; none when nothing could take it
    // (no session bus, no screensaver service), which is not an error for the caller.
    virtual std::optional<Token> begin(const std::string& reason) = 0;
    virtual void end(Token token) = 0;
};

}  // namespace ovistra::platform
