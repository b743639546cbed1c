/*
 * Turns the session status and the measured figures into what the start button and the five
 * monitor tiles display. The functions keep no state, so a caller passes the current facts again
 * after a change. Two tests run through them: whether the status is active, which picks stop over
 * start, and whether the monitor is live, which picks a figure over the placeholder.
 */
#include "ui/panel/StartMonitorModel.h"

#include "common/Localized.h"

namespace ovistra::panel {
namespace {

// Stricter than isActive(): the kind has to be running, so a session that is starting or waiting
// for a device gets placeholders although it can be stopped.
bool live(const AppStatus& status, bool monitorEnabled) {
    return status.kind() == AppStatus::Kind::running && monitorEnabled;
}

}  // namespace

StartAction startAction(const AppStatus& status) {
    return status.isActive() ? StartAction::stop : StartAction::start;
}

bool startButtonEnabled(bool selectionReady, bool sessionActive) {
    return selectionReady || sessionActive;
}

StartButtonLook startButtonLook(const AppStatus& status, bool selectionReady, bool hotkeysEnabled,
                                bool startStopHotkeyFailed, AppLanguage lang) {
    StartButtonLook look;
    const bool active = status.isActive();
    look.title = active ? localized(lang, "Stop", "หยุดแปลง 3D")
                        : localized(lang, "Start 3D Conversion", "เริ่มแปลง 3D");
    look.symbol = active ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
    look.stopLook = active;
    // The hint disappears when the start/stop hotkey failed, so the button does not advertise a
    // key that would do nothing.
    look.showHotkeyHint = hotkeysEnabled && !startStopHotkeyFailed;
    look.enabled = startButtonEnabled(selectionReady, active);
    look.opacity = look.enabled ? 1.0 : 0.4;
    return look;
}

QString fpsText(double rate, const AppStatus& status, bool monitorEnabled) {
    if (!live(status, monitorEnabled)) {
        return kPlaceholder;
    }
    return QString::asprintf("%.0f", rate);
}

std::array<MonitorTile, 5> monitorTiles(const MonitorFacts& f, AppLanguage lang) {
    const bool isLive = live(f.status, f.monitorEnabled);
    // The idle flag counts only while live. Without that test, a sourceIdle still true after a
    // stop would show "Idle" where the placeholder belongs.
    const bool idle = isLive && f.sourceIdle;
    std::array<MonitorTile, 5> tiles;
    tiles[0] = {localized(lang, "3D Format", "รูปแบบ 3D").toUpper(),
                isLive ? f.sessionFormatText : kPlaceholder,
                TileTint::white,
                62,
                false,
                false};
    tiles[1] = {localized(lang, "Resolution", "ความละเอียด").toUpper(),
                isLive ? f.captureSizeText : kPlaceholder,
                TileTint::white,
                104,
                false,
                false};
    // Depth is a setting and not a measurement, so its figure stays visible when the session is
    // not live.
    tiles[2] = {localized(lang, "Depth", "ความลึก").toUpper(),
                QString::asprintf("%.1f", f.depthStrength),
                TileTint::gold,
                0,
                false,
                false};
    // The word takes its natural width and no unit, while a rate gets a fixed width and trailing
    // alignment, so going from 9 to 60 does not shift the layout.
    if (idle) {
        tiles[3] = {localized(lang, "Capture", "จับภาพ").toUpper(),
                    localized(lang, "Idle", "นิ่ง"),
                    TileTint::white,
                    0,
                    false,
                    false};
    } else {
        tiles[3] = {localized(lang, "Capture", "จับภาพ").toUpper(),
                    fpsText(f.captureFPS, f.status, f.monitorEnabled),
                    TileTint::white,
                    20,
                    true,
                    true};
    }
    // The render rate remains a figure while the source is idle; sourceIdle affects the capture
    // tile alone.
    tiles[4] = {localized(lang, "Render", "เรนเดอร์").toUpper(),
                fpsText(f.renderFPS, f.status, f.monitorEnabled),
                TileTint::white,
                20,
                true,
                true};
    return tiles;
}

}  // namespace ovistra::panel
