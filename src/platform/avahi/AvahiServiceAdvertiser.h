#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "common/LogSink.h"
#include "platform/ServiceAdvertiser.h"

namespace ovistra::platform {

// DNS-SD through the Avahi daemon (its own poll thread). Without a daemon: one log line, then
// nothing.
std::unique_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser(LogSink log);

}  // namespace ovistra::platform
