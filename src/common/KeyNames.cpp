/*
 * Builds hotkey text by putting "+" after each modifier, so "S" gives "Ctrl+Alt+S".
 */
#include "common/KeyNames.h"

namespace ovistra::keys {

std::string hotkeyText(std::string_view key) {
    std::string out;
    for (std::string_view modifier : kHotkeyModifiers) {
        out.append(modifier).append("+");
    }
    out.append(key);
    return out;
}

}  // namespace ovistra::keys
