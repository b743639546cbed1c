#pragma once

#include <filesystem>

namespace ovistra {

// The XDG base directories, read from the environment at the moment of the call:
// $XDG_CONFIG_HOME (~/.config), $XDG_STATE_HOME (~/.local/state), $XDG_DATA_HOME (~/.local/share).
// A relative value is ignored, as the XDG rules say.
std::filesystem::path homeDirectory();
std::filesystem::path configHome();
std::filesystem::path stateHome();
std::filesystem::path dataHome();

}  // namespace ovistra
