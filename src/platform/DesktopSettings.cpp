/*
 * Turns a settings pane into an ordered list of programs, then starts the first one that is
 * installed. The desktop's name affects the order alone, so a program of another desktop still
 * serves as a fallback. The overload with callbacks holds the search, and the short one supplies
 * the real environment, executable lookup and detached start.
 */
#include "platform/DesktopSettings.h"

#include "platform/ChildEnvironment.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace ovistra::platform {

namespace {

struct Candidate {
    const char* desktop;  // the XDG_CURRENT_DESKTOP name that prefers it
    DesktopSettingsCommand command;
};

// The order of each list is the fallback order when no entry matches the running desktop. An entry
// with an empty desktop name belongs to none, so arandr stays behind any match.
std::vector<Candidate> knownCandidates(DesktopSettingsPane pane) {
    switch (pane) {
        case DesktopSettingsPane::displays:
            return {
                {"GNOME", {"gnome-control-center", {"display"}}},
                {"KDE", {"systemsettings", {"kcm_kscreen"}}},
                {"XFCE", {"xfce4-display-settings", {}}},
                {"MATE", {"mate-display-properties", {}}},
                {"X-Cinnamon", {"cinnamon-settings", {"display"}}},
                {"LXQt", {"lxqt-config-monitor", {}}},
                {"", {"arandr", {}}},
            };
        case DesktopSettingsPane::accessibility:
            return {
                {"GNOME", {"gnome-control-center", {"universal-access"}}},
                {"KDE", {"systemsettings", {"kcm_access"}}},
                {"XFCE", {"xfce4-accessibility-settings", {}}},
                {"X-Cinnamon", {"cinnamon-settings", {"universal-access"}}},
            };
        case DesktopSettingsPane::screenCapture:
            // X11 grants screen capture to every client; only GNOME has a privacy pane to show.
            return {
                {"GNOME", {"gnome-control-center", {"privacy"}}},
            };
    }
    return {};
}

// Compares whole names and ignores case: "ubuntu:GNOME" lists "gnome" but not "GNO". Empty parts,
// as in "GNOME::", are skipped.
bool desktopListed(const std::string& currentDesktop, const std::string& name) {
    if (name.empty()) {
        return false;
    }
    QStringList names = QString::fromStdString(currentDesktop).split(':', Qt::SkipEmptyParts);
    return names.contains(QString::fromStdString(name), Qt::CaseInsensitive);
}

}  // namespace

std::vector<DesktopSettingsCommand> desktopSettingsCandidates(DesktopSettingsPane pane,
                                                              const std::string& currentDesktop) {
    std::vector<Candidate> all = knownCandidates(pane);
    // The partition must be stable to keep the fallback order within both groups. For displays
    // under "KDE", systemsettings moves to the front, followed by gnome-control-center,
    // xfce4-display-settings and the rest as listed.
    std::stable_partition(all.begin(), all.end(), [&](const Candidate& c) {
        return desktopListed(currentDesktop, c.desktop);
    });
    std::vector<DesktopSettingsCommand> out;
    out.reserve(all.size());
    for (auto& c : all) {
        // Moving is fine here: `all` is a local copy built for this call.
        out.push_back(std::move(c.command));
    }
    return out;
}

bool openDesktopSettings(DesktopSettingsPane pane, const std::string& currentDesktop,
                         const std::function<bool(const std::string&)>& isInstalled,
                         const std::function<bool(const DesktopSettingsCommand&)>& launch) {
    for (const auto& command : desktopSettingsCandidates(pane, currentDesktop)) {
        if (isInstalled(command.program)) {
            // The search ends at the first installed program, whatever launch() returns, so true
            // means that a program was found. A failed start does not lead to the next candidate.
            launch(command);
            return true;
        }
    }
    return false;
}

bool openDesktopSettings(DesktopSettingsPane pane) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // getenv() gives null for an unset variable, which a std::string must not be built from. With
    // the empty text no entry matches and the listed order stands.
    return openDesktopSettings(
        pane, desktop ? desktop : "",
        [](const std::string& program) {
            // findExecutable() searches PATH and returns an empty string when it finds nothing.
            return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
        },
        [](const DesktopSettingsCommand& command) {
            QStringList args;
            for (const auto& a : command.arguments) {
                args << QString::fromStdString(a);
            }
            // The result of the opening is not checked, as with any link the user follows.
            return ChildEnvironment::startDetached(QString::fromStdString(command.program), args);
        });
}

}  // namespace ovistra::platform
