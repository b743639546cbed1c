#pragma once

#include <filesystem>

namespace ovistra {

// The application's resource folder: <prefix>/share/ovistra beside an installed executable,
// else the build tree's resources folder. Never the working directory.
std::filesystem::path resourceDir();

}  // namespace ovistra
