#pragma once

#include <filesystem>

namespace ovistra::platform {

// The application's resource folder: "resources/" beside the executable or one folder up (the
// build tree, where tests and benchmarks live in sub-folders), else "<prefix>/share/ovistra"
// when installed. Never the working directory. Empty when none exists.
std::filesystem::path resourceDirectory();

}  // namespace ovistra::platform
