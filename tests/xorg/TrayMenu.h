#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "support/AppRun.h"
#include "xorg/DummyDesk.h"

namespace ovistra::test {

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

bool allZero(const std::vector<std::uint16_t>& ramp);

}  // namespace ovistra::test
