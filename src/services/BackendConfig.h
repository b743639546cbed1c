#pragma once

#include "BuildSettings.h"

namespace ovistra {

// The product's two base addresses, build settings (OVISTRA_BACKEND_BASE_URL and
// OVISTRA_WEB_BASE_URL in the CMake cache), both https and without a trailing slash.
namespace BackendConfig {
// Endpoint paths ("/app/versions", "/support/report") are appended as plain text.
inline constexpr const char* baseURL = OVISTRA_BACKEND_BASE_URL;
// Web pages are this plus a path that begins with "/" ("/changelog", "/product", "/guide",
// "/legal/terms", "/legal/privacy", "/").
inline constexpr const char* webURL = OVISTRA_WEB_BASE_URL;
}  // namespace BackendConfig

}  // namespace ovistra
