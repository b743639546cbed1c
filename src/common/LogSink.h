#pragma once

#include <functional>
#include <string_view>

namespace ovistra {

// Where a component sends its log lines: the application log in production, a vector in tests.
// Called on whatever thread the component logs from.
using LogSink = std::function<void(std::string_view)>;

}  // namespace ovistra
