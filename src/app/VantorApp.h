#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "platform/DisplayGamma.h"
#include "platform/ScreenCapture.h"
#include "platform/SystemInfo.h"
#include "platform/qt/JsonSettingsStore.h"
#include "platform/qt/UnixSignalNotifier.h"
#include "session/AppDelegate.h"
#include "session/AppState.h"
#include "session/BoundedQuit.h"

class QSystemTrayIcon;

namespace ovistra {

class MainWindow;

// The application object: the delegate, the one AppState, the "main" window and the tray
// menu's slot. Lives on the GUI thread for the whole run.
class VantorApp final : public QObject {
    Q_OBJECT

public:
    VantorApp(const LaunchSwitches& switches, QObject* parent = nullptr);
    ~VantorApp() override;

    // Runs the launch work and shows the main window; returns the exit code when a test switch
    // ended the launch.
    std::optional<int> launch();

    // Stops the session, waits for its teardown (bounded) and exits the event loop.
    void quit();

private:
    void buildScenes();

    LaunchSwitches switches_;
    std::unique_ptr<platform::SystemInfo> system_;
    std::unique_ptr<platform::JsonSettingsStore> settings_;
    // The capture and gamma backends outlive the state object that uses them.
    std::unique_ptr<platform::ScreenCapture> screenCapture_;
    std::unique_ptr<platform::DisplayGamma> gamma_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<BoundedQuit> quit_;
    std::unique_ptr<platform::UnixSignalNotifier> signals_;
    std::unique_ptr<MainWindow> mainWindow_;
    // The tray menu and its icon; their content comes with the menus.
    QPointer<QSystemTrayIcon> tray_;
};

}  // namespace ovistra
