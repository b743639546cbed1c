// The six global hotkeys: registration follows the user's switch; each press performs one
// action, with a short message on the glasses while a session runs.

#include <QMetaObject>
#include <QPointer>

#include "common/AppLog.h"
#include "common/Localized.h"
#include "engine/StereoRenderer.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "session/DepthStep.h"
#include "session/HotkeyManager.h"
#include "session/SessionController.h"
#include "session/WindowFocus.h"

namespace ovistra {

// Each press reaches handleHotkey() on a later turn of the event loop, never inside the key
// event's own handling.
void AppState::wireHotkeys() {
    if (!hotkeys_) {
        return;
    }
    hotkeys_->onPress = [self = QPointer<AppState>(this)](HotkeyAction action,
                                                          platform::ServerTime pressedAt) {
        if (!self) {
            return;
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, action, pressedAt] {
                if (self) {
                    self->handleHotkey(action, pressedAt);
                }
            },
            Qt::QueuedConnection);
    };
}

void AppState::applyHotkeys() {
    if (!hotkeys_) {
        return;
    }
    if (prefs().hotkeysEnabled) {
        setHotkeyFailures(hotkeys_->registerAll());
    } else {
        hotkeys_->unregister(false);
        setHotkeyFailures({});
    }
    WindowFocus::followActiveWindow(prefs().hotkeysEnabled);
}

void AppState::showOnGlasses(const QString& text, std::optional<double> level) {
    if (status_.kind() != Status::Kind::running || !session_->renderer()) {
        return;
    }
    session_->renderer()->showOSD(text, OSDStyle::status, level);
}

void AppState::handleHotkey(HotkeyAction action, platform::ServerTime pressedAt) {
    // A hotkey is pressed while another program has the focus: what it opens comes forward. The
    // key press reached us on the hotkeys' own connection, unseen by the toolkit, whose windows
    // would otherwise carry the time of the last input it saw, older than the user's typing in
    // that program: openbox then refused the question the focus in 6 launches of 6.
    const WindowFocus::UserRequest userRequest(pressedAt);
    switch (action) {
        case HotkeyAction::startStop:
            if (glassesPopupOpen_) {
                AppLog::write(
                    "hotkey: start/stop ignored \u2014 a Start popup is open (any key starts "
                    "there)");
            } else if (status_.isActive()) {
                AppLog::write("hotkey: stop");
                stop();
            } else if (selectionReady()) {
                AppLog::write("hotkey: start");
                startRequested();
            } else {
                AppLog::write("hotkey: start blocked \u2014 selection not ready");
                if (services_->beep) {
                    services_->beep();
                }
                raiseMainWindow();
            }
            return;
        case HotkeyAction::depthUp:
            stepDepth(+1);
            return;
        case HotkeyAction::depthDown:
            stepDepth(-1);
            return;
        case HotkeyAction::depthReset:
            setDepthStrengthPercent(1.0);
            AppLog::write("hotkey: depth reset \u2192 1.0");
            showOnGlasses(localized(prefs().language, "Depth 1.0", "ความลึก 1.0"), 0.2);
            return;
        case HotkeyAction::pinOnTop: {
            const bool pinned = !pinOnTop_;
            setPinOnTop(pinned);
            AppLog::write(std::string("hotkey: pin on top \u2192 ") + (pinned ? "true" : "false"));
            showOnGlasses(pinned ? localized(prefs().language, "Pin on top: On", "ปักหมุดบนสุด: เปิด")
                                 : localized(prefs().language, "Pin on top: Off", "ปักหมุดบนสุด: ปิด"),
                          std::nullopt);
            return;
        }
        case HotkeyAction::showWindow:
            AppLog::write("hotkey: show window");
            raiseMainWindow();
            return;
    }
}

void AppState::stepDepth(double direction) {
    const DepthStep step = depthStep(prefs().depthStrengthPercent, direction);
    const char* way = direction > 0 ? "up" : "down";
    if (step.atLimit) {
        AppLog::write(std::string("hotkey: depth ") + way + " \u2014 already at the " +
                      (direction > 0 ? "max" : "min") + " (" + step.text + ")");
    } else {
        setDepthStrengthPercent(step.value);
        AppLog::write(std::string("hotkey: depth ") + way + " \u2192 " + step.text);
    }
    const QString text = QString::fromStdString(step.text);
    showOnGlasses(localized(prefs().language, "Depth ", "ความลึก ") + text, step.value / 5.0);
}

}  // namespace ovistra
