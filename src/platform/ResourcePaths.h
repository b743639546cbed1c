#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ovistra::platform {

// The application's resource folder: `resources/` beside the executable in the build tree, else
// `<prefix>/share/ovistra/` of an installed binary; never the working directory. Developer
// builds also know their own build tree's folder, so that test and bench executables in
// subfolders find it.
std::optional<std::filesystem::path> resourceDirectory();

// A file or folder under the resource folder, when it exists.
std::optional<std::filesystem::path> findResource(std::string_view relativePath);

}  // namespace ovistra::platform
