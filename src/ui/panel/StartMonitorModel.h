#pragma once

#include <array>

#include <QColor>
#include <QString>

#include "common/SettingsEnums.h"
#include "session/AppStatus.h"

namespace ovistra::panel {

// The start/stop button and the realtime monitor's figures.

inline const QString kPlaceholder = QStringLiteral("\u2013");  // a missing figure

enum class StartAction { start, stop };
StartAction startAction(const AppStatus& status);

struct StartButtonLook {
    QString title;
    QString symbol;         // "play.fill" or "stop.fill"
    bool stopLook = false;  // the red face of an active session
    bool showHotkeyHint = false;
    bool enabled = true;
    double opacity = 1.0;
};

// The button can be pressed while the selection is ready, and always while a session is active:
// a session waiting for a device must stay stoppable.
bool startButtonEnabled(bool selectionReady, bool sessionActive);

StartButtonLook startButtonLook(const AppStatus& status, bool selectionReady, bool hotkeysEnabled,
                                bool startStopHotkeyFailed, AppLanguage lang);

// A rate for the tiles: "%.0f" while running with the monitor on, else the placeholder.
QString fpsText(double rate, const AppStatus& status, bool monitorEnabled);

struct MonitorFacts {
    AppStatus status = AppStatus::idle();
    bool monitorEnabled = true;
    QString sessionFormatText;
    QString captureSizeText;
    double depthStrength = 1.0;
    double captureFPS = 0;
    double renderFPS = 0;
    bool sourceIdle = false;
};

enum class TileTint { white, gold };

struct MonitorTile {
    QString label;  // upper-cased title
    QString value;  // the placeholder is drawn as a short bar
    TileTint tint = TileTint::white;
    int valueWidth = 0;  // 0: natural width
    bool valueTrailing = false;
    bool showUnit = false;  // "fps"
};

std::array<MonitorTile, 5> monitorTiles(const MonitorFacts& facts, AppLanguage lang);

}  // namespace ovistra::panel
