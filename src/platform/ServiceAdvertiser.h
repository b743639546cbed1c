#pragma once

#include <cstdint>
#include <string>

namespace ovistra::platform {

// Announces one service on the local network (DNS-SD), so phones find this computer without
// typing an address. Best effort: without the system's announcer it logs once and does nothing.
class ServiceAdvertiser {
public:
    virtual ~ServiceAdvertiser() = default;
    // Announces (or re-announces) `name` of `type` ("_ovistra._tcp") on `port`; a name taken by
    // another computer is changed the way the announcer suggests.
    virtual void publish(const std::string& name, const std::string& type, std::uint16_t port) = 0;
    // Takes the announcement back.
    virtual void withdraw() = 0;
};

}  // namespace ovistra::platform
