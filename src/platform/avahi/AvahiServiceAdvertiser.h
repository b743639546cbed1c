#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ServiceAdvertiser.h"
#include "common/LogSink.h"

namespace ovistra::platform {

// DNS-SD through the Avahi daemon (its own poll thread). Without a daemon: one log line, then
// nothing.
std::unique_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser(LogSink log);

}  // namespace ovistra::platform
