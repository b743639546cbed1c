#pragma once

#include <filesystem>
#include <string_view>

namespace ovistra::platform {

// The application's read-only resources: <prefix>/share/ovistra beside an installed executable
// (<prefix>/bin/ovistra), else the build tree's resources/ folder, which the build fills from the
// source tree. Never the working directory: launched from a file manager or autostart it is
// anything.
std::filesystem::path resourceDir();

// resourceDir() / relative; the file need not exist.
std::filesystem::path resourcePath(std::string_view relative);

}  // namespace ovistra::platform
