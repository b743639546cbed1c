#pragma once

#include <array>
#include <string_view>

namespace ovistra {

// The six global hotkey actions; the raw value of each is its case name.
enum class HotkeyAction { startStop, depthUp, depthDown, depthReset, pinOnTop, showWindow };

inline constexpr std::array<std::pair<HotkeyAction, std::string_view>, 6> kHotkeyActions{{
    {HotkeyAction::startStop, "startStop"},
    {HotkeyAction::depthUp, "depthUp"},
    {HotkeyAction::depthDown, "depthDown"},
    {HotkeyAction::depthReset, "depthReset"},
    {HotkeyAction::pinOnTop, "pinOnTop"},
    {HotkeyAction::showWindow, "showWindow"},
}};

}  // namespace ovistra
