#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ovistra::platform {

// The application's resource folder: `resources/` beside the executable in the build tree, else
// `<prefix>/share/ovistra/` of an installed binary (<prefix>/bin/ovistra); never the working
// directory (launched from a file manager or autostart it is anything). Developer builds also
// know their own build tree's folder, so that test and bench executables in subfolders find it.
std::optional<std::filesystem::path> resourceDirectory();

// A file or folder under the resource folder, when it exists.
std::optional<std::filesystem::path> findResource(std::string_view relativePath);

// The resource folder, or the build tree's when none is found (paths under it then simply do
// not exist).
std::filesystem::path resourceDir();

// resourceDir() / relative; the file need not exist.
std::filesystem::path resourcePath(std::string_view relative);

}  // namespace ovistra::platform
