#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "session/LaunchSwitches.h"

namespace ovistra {

// The launch work that the subsystems owning it supply. An absent hook is a piece that has not
// landed: its test switch then says so and exits with code 2 instead of pretending success.
struct LaunchHooks {
    // Removes the previous version a self-update left beside the application.
    std::function<void()> cleanupPreviousVersion;
    // Undoes the display changes (gamma, mode, working screen) that a crashed or killed run left
    // behind, from the display change state file.
    std::function<void()> restoreDisplaysLeftBehind;
    // Puts back the sound that a crashed or killed Remote Screen run left routed away from the
    // speakers, from its own state file.
    std::function<void()> restoreSoundLeftBehind;
    // "--test-vscreen=": runs asynchronously and ends the process itself.
    std::function<void(int width, int height)> runWorkingScreenTest;
    // "--test-osd=": writes the samples; returns the exit code.
    std::function<int(const std::string& folder)> dumpOSDSamples;
    // "--test-update=": runs on a background job and ends the process on failure.
    std::function<void(const LaunchSwitches::UpdatePackage& package)> runUpdateTest;
    // Installs the uncaught-exception and fatal-signal loggers (tests replace it).
    std::function<void()> installCrashLoggers;
    // Whether a quit signal came: the launch's long steps (the undo of what a previous run left,
    // the GPU's name, which opens a GL context) are not started after it, and the launch ends
    // at the caller's next checkpoint. What is left undone stays recorded for the next launch.
    std::function<bool()> quitRequested;
};

// The application's launch and exit work: the launch banner, the diagnostic switches, the
// hardware and power lines, the crash loggers. It neither touches AppState nor depends on it.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // The last line of every run that ends by a quit.
    static constexpr std::string_view kCleanExitLine = "=== app exit (clean) ===";

    AppDelegate(platform::SystemInfo& system, platform::Clock& clock, LaunchHooks hooks,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    // Returns the exit code when a switch ends the process now; otherwise the launch goes on.
    std::optional<int> applicationDidFinishLaunching(const LaunchSwitches& switches);
    void applicationWillTerminate();

    // "hw: <model> · GPU <name> · RAM <n> GB"
    std::string hardwareLine() const;
    // "power: thermal=<state> lowPowerMode=<bool>", the facts the system does not offer left
    // out; empty when it offers none.
    std::string powerLine() const;
    // Logs the power line when it differs from the last one logged.
    void logPowerState();

private:
    platform::SystemInfo& system_;
    platform::Clock& clock_;
    LaunchHooks hooks_;
    std::string lastPowerLine_;
    std::unique_ptr<platform::Timer> powerTimer_;
};

}  // namespace ovistra
