#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ovistra::platform {

// A pane of the desktop's own settings application.
enum class DesktopSettingsPane { screenCapture, accessibility, displays };

// One way to open a pane: a program and its arguments.
struct DesktopSettingsCommand {
    std::string program;
    std::vector<std::string> arguments;
    bool operator==(const DesktopSettingsCommand&) const = default;
};

// The known settings programs for a pane, the running desktop's own first
// ($XDG_CURRENT_DESKTOP, e.g. "GNOME", "KDE", "XFCE", a colon-separated list).
std::vector<DesktopSettingsCommand> desktopSettingsCandidates(DesktopSettingsPane pane,
                                                              const std::string& currentDesktop);

// Starts the first candidate that `isInstalled` finds, detached; false when none is installed
// (nothing happens then, as when the desktop has no such pane). The arguments are fixed texts.
bool openDesktopSettings(DesktopSettingsPane pane);
bool openDesktopSettings(DesktopSettingsPane pane, const std::string& currentDesktop,
                         const std::function<bool(const std::string&)>& isInstalled,
                         const std::function<bool(const DesktopSettingsCommand&)>& launch);

}  // namespace ovistra::platform
