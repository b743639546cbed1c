/*
 * Setters here change the app's interface state, and the window helpers apply it to the Qt
 * windows. The plain setters pass a field, the new value and a change signal to assign, while the
 * language and pin setters also persist once loaded_ is true. Pinning, opening settings and
 * raising the main window all take their candidates from one filtered list of top-level widgets,
 * built afresh on each call. The last methods open desktop settings panes and touch no state.
 */
#include <QApplication>
#include <QWidget>

#include "platform/DesktopSettings.h"
#include "session/AppState.h"
#include "session/WindowFocus.h"

namespace ovistra {

namespace {

// A window with a title bar: the main window and the dialogs. The borderless output and
// blank-out windows and popups (menus, tooltips) are not.
bool isTitledWindow(const QWidget* w) {
    if (!w->isWindow() || w->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return false;
    }
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

// Hidden windows are included, since Qt lists top-level widgets whether shown or not; a caller
// that cares must test isVisible itself.
QList<QWidget*> titledWindows() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (isTitledWindow(w)) {
            out.append(w);
        }
    }
    return out;
}

}  // namespace

void AppState::setLanguage(AppLanguage value) {
    setPreference(&PreferenceValues::language, value, &AppState::languageChanged);
    if (loaded_) {
        persist();
    }
}

// The flag itself is never stored: every launch starts unpinned.
void AppState::setPinOnTop(bool value) {
    assign(pinOnTop_, value, &AppState::pinOnTopChanged);
    // While loaded_ is false only the field changes: no window is touched and nothing is
    // persisted.
    if (loaded_) {
        applyPinOnTop();
        persist();
    }
}

void AppState::setShowSettings(bool value) {
    assign(showSettings_, value, &AppState::showSettingsChanged);
}
void AppState::setSettingsPage(SettingsPage value) {
    assign(settingsPage_, value, &AppState::settingsPageChanged);
}
void AppState::setRequestedRemoteTab(bool value) {
    assign(requestedRemoteTab_, value, &AppState::requestedRemoteTabChanged);
}
void AppState::setCaptureSizeText(QString value) {
    assign(captureSizeText_, std::move(value), &AppState::captureSizeTextChanged);
}
void AppState::setSessionFormatText(QString value) {
    assign(sessionFormatText_, std::move(value), &AppState::sessionFormatTextChanged);
}
void AppState::setModelStatus(QString value) {
    assign(modelStatus_, std::move(value), &AppState::modelStatusChanged);
}
void AppState::setModelReady(bool value) {
    assign(modelReady_, value, &AppState::modelReadyChanged);
}

// Changing a window's flags unmaps it on X11, so a visible window is shown again at once.
void AppState::applyPinOnTop() {
    for (QWidget* w : titledWindows()) {
        // Windows already in the wanted state are skipped, which spares them a needless unmap.
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == pinOnTop_) {
            continue;
        }
        // Must be read before the flag changes, because setWindowFlag hides the widget. A hidden
        // dialog gets the new flag but stays hidden.
        const bool visible = w->isVisible();
        w->setWindowFlag(Qt::WindowStaysOnTopHint, pinOnTop_);
        if (visible) {
            w->show();
        }
    }
}

void AppState::openSettings(SettingsPage page) {
    // The page is set first, so whatever reacts to showSettings already finds the right page.
    setSettingsPage(page);
    setShowSettings(true);
    const QList<QWidget*> windows = titledWindows();
    if (!windows.isEmpty()) {
        WindowFocus::bringForward(windows.first());
    }
}

void AppState::raiseMainWindow() {
    const QList<QWidget*> windows = titledWindows();
    QWidget* pick = nullptr;
    for (QWidget* w : windows) {
        // The match is case-sensitive and ignores visibility, so a hidden window named
        // "mainWindow" beats a visible dialog.
        if (w->objectName().contains("main")) {
            pick = w;
            break;
        }
    }
    if (!pick) {
        for (QWidget* w : windows) {
            if (w->isVisible()) {
                pick = w;
                break;
            }
        }
    }
    // Reached when no name matched and every titled window is hidden; with no titled windows at
    // all, nothing is raised.
    if (!pick && !windows.isEmpty()) {
        pick = windows.first();
    }
    if (pick) {
        WindowFocus::bringForward(pick);
    }
}

void AppState::openScreenRecordingSettings() {
    platform::openDesktopSettings(platform::DesktopSettingsPane::screenCapture);
}

void AppState::openAccessibilitySettings() {
    platform::openDesktopSettings(platform::DesktopSettingsPane::accessibility);
}

void AppState::openDisplaySettings() {
    platform::openDesktopSettings(platform::DesktopSettingsPane::displays);
}

}  // namespace ovistra
