#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/DisplayChangeJournal.h"
#include "platform/DisplayGamma.h"
#include "platform/DisplayServices.h"
#include "platform/ScreenCapture.h"
#include "platform/SystemInfo.h"
#include "platform/WorkAreas.h"
#include "platform/qt/JsonSettingsStore.h"
#include "platform/qt/UnixSignalNotifier.h"
#include "services/Updater.h"
#include "session/AppDelegate.h"
#include "session/AppState.h"
#include "session/BoundedQuit.h"

class QSystemTrayIcon;

namespace ovistra {

class MainWindow;
class VirtualScreen;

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

    // Another launch asked for this one: the control panel comes forward. False once a quit
    // is under way (the other launch then waits for this process to end).
    bool bringForward();

    // A test switch's run beside a running instance: the changes a previous run left recorded
    // may be that instance's own, so this run does not undo them.
    void leaveRecordsToTheInstance() { undoLeftBehind_ = false; }

private:
    // A quit signal came while the launch was still on its way and before anything had started
    // or changed (what a previous run left changed is undone by then): the launch ends here with
    // the clean-exit line, in the log once it is open, else on standard error. Returns 0.
    int endLaunchForQuitSignal(bool logOpen);
    // A quit signal is pending and no test switch's job has started that must end it.
    bool quitBeforeTheLoop() const;
    // Undoes what a crashed or killed run left changed on the displays, unless those records
    // are left to a running instance.
    void restoreDisplaysLeftBehind();
    // "--test-vscreen=": makes working screens on a screen owner of its own, then exits.
    void runWorkingScreenTest(int width, int height);
    void buildScenes();
    // The self-updater's settings for this installation (an empty bundle when the application
    // does not run from an installed application folder).
    UpdaterConfig updaterConfig();
    // "--test-update=": one update run off the GUI thread; a failure ends the process with 1.
    void runUpdateTest(const LaunchSwitches::UpdatePackage& package);

    LaunchSwitches switches_;
    std::unique_ptr<platform::SystemInfo> system_;
    // Before the gamma backend, which records into it until it is destroyed.
    std::shared_ptr<platform::DisplayChangeJournal> journal_;
    std::unique_ptr<platform::JsonSettingsStore> settings_;
    // The capture and gamma backends outlive the state object that uses them.
    std::unique_ptr<platform::ScreenCapture> screenCapture_;
    std::unique_ptr<platform::DisplayGamma> gamma_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<BoundedQuit> quit_;
    std::unique_ptr<platform::UnixSignalNotifier> signals_;
    // The screens' work areas beside the docks; the windows ask for them until they are gone.
    std::unique_ptr<platform::WorkAreas> workAreas_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<platform::DisplayServices> selfTestDisplays_;
    std::unique_ptr<VirtualScreen> selfTestScreen_;
    std::optional<QCoro::Task<>> selfTest_;
    std::optional<QCoro::Task<>> updateCheck_;
    // The tray menu and its icon; their content comes with the menus.
    QPointer<QSystemTrayIcon> tray_;
    // A quit asked for before the state existed.
    bool quitPending_ = false;
    bool undoLeftBehind_ = true;
};

}  // namespace ovistra
