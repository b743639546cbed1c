#pragma once

#include <string_view>

#include "BuildSettings.h"

namespace ovistra {

// The application's version, from the CMake project version: the one place it is written.
inline constexpr std::string_view kAppVersion = OVISTRA_VERSION;

}  // namespace ovistra
