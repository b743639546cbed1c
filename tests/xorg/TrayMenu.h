#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/AppRun.h"
#include "support/TrayHost.h"
#include "support/X11TestClients.h"
#include "xorg/DummyDesk.h"

namespace ovistra::test {

// The tray cases' desk: the primary monitor "DELL U2419H" on DUMMY0 at 0,0 and the glasses
// "XREAL Air" on DUMMY1 beside it, both 1920×1080, the glasses with a 3840×1080 mode too.
bool lightMonitorAndGlasses(DummyDesk& desk);

// xdotool on the dummy Xorg; its output.
QString xdotool(const QStringList& args);

// The tray host's panel window (trayer's "panel"), once it shows; empty when it never does.
QString trayPanel();

// The application's tray menu, opened by a click on its icon in the tray host's panel; a click
// that lands before the host has embedded the icon opens nothing, so it is tried again until a
// new window of the application (the menu) shows. Then the keys (X keysyms), in order.
bool openTrayMenuAndPress(DummyDesk& desk, const AppRun& app, const QString& panel,
                          const std::vector<std::uint32_t>& keys);

// "Blank source screen while converting": the fifth entry the keyboard reaches.
bool toggleBlankoutFromTheTrayMenu(DummyDesk& desk, const AppRun& app, const QString& panel);

// "Remote Screen" chosen from the tray menu until the log says `line` once more. It is the entry
// the keyboard reaches at `place`: the sixth while "Start 3D" can be chosen (no session runs),
// the fifth while it cannot (Remote Screen on, no phone paired).
bool toggleRemoteScreenFromTheTrayMenu(DummyDesk& desk, AppRun& app, const QString& panel,
                                       int place, const std::string& line);

bool allZero(const std::vector<std::uint16_t>& ramp);

// The desk of the cases that work the application through its tray menu: the monitor and the
// glasses (lightMonitorAndGlasses), openbox, and trayer's panel on the monitor, which stays where
// it is while the glasses change their mode.
class TrayDesk {
public:
    TrayDesk();

    // Empty once everything is up; else what is not.
    const std::string& failure() const { return failure_; }
    DummyDesk& desk() { return desk_; }
    const QString& panel() const { return panel_; }

    // The launch until a session runs with the monitor blanked: "Blank source screen while
    // converting" from the tray menu, then Ctrl+Alt+S (the run's settings enable the hotkeys).
    // Fails the calling case fatally (ASSERT_NO_FATAL_FAILURE) when a step does not come.
    void startABlankedSession(AppRun& app);

private:
    DummyDesk desk_;
    std::optional<WindowManager> wm_;
    std::optional<TrayHost> host_;
    QString panel_;
    std::string failure_;
};

}  // namespace ovistra::test
