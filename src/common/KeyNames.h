#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ovistra::keys {

// The modifiers every global hotkey holds, named as Linux desktops print them on menus and key
// caps ("Ctrl", "Alt"; never the macOS glyphs), in the order they are written.
inline constexpr std::array<std::string_view, 2> kHotkeyModifiers = {"Ctrl", "Alt"};

// A global hotkey as every text the user reads spells it: the modifiers, then `key`, joined by
// "+" without blanks ("Ctrl+Alt+S"). Log lines keep their own fixed texts.
std::string hotkeyText(std::string_view key);

}  // namespace ovistra::keys
