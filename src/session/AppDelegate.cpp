#include "session/AppDelegate.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>

#include "common/AppLog.h"
#include "common/AppVersion.h"

namespace ovistra {

namespace {

// Linux sends no notification when a thermal zone passes a trip point or the power profile
// changes, so both are polled; 10 s is quick enough to date throttling in a log and costs
// nothing.
constexpr auto kPowerPollInterval = std::chrono::seconds(10);

std::string thermalText(platform::ThermalState state) {
    switch (state) {
        case platform::ThermalState::nominal:
            return "nominal";
        case platform::ThermalState::fair:
            return "fair";
        case platform::ThermalState::serious:
            return "serious (throttling)";
        case platform::ThermalState::critical:
            return "critical (heavy throttling)";
    }
    return "unknown";
}

int unavailable(const char* switchName, const char* what) {
    std::string line = std::string(switchName) + ": " + what + " is not part of this build";
    AppLog::write(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
}

}  // namespace

AppDelegate::AppDelegate(platform::SystemInfo& system, platform::Clock& clock, LaunchHooks hooks,
                         QObject* parent)
    : QObject(parent), system_(system), clock_(clock), hooks_(std::move(hooks)) {}

AppDelegate::~AppDelegate() = default;

std::optional<int> AppDelegate::applicationDidFinishLaunching(const LaunchSwitches& switches) {
    AppLog::write("=== Ovistra " + std::string(kAppVersion) + " launch (Linux " +
                  system_.osNameAndVersion() + ") ===");
    // The capture, display and hotkey backends speak X11; a Wayland session refuses the capture
    // (the panel then shows the screen-access banner), so no session can change a display.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        AppLog::write(
            "display: Wayland session — capture, display changes and hotkeys need an X11 session");
    }
    const auto quitting = [this] { return hooks_.quitRequested && hooks_.quitRequested(); };
    for (const auto* step : {&hooks_.cleanupPreviousVersion, &hooks_.restoreDisplaysLeftBehind,
                             &hooks_.restoreSoundLeftBehind}) {
        if (quitting()) {
            return std::nullopt;
        }
        if (*step) {
            (*step)();
        }
    }

    if (switches.ignoredVScreen) {
        const std::string line = "vscreen TEST: " + *switches.ignoredVScreen +
                                 " ignored (expected the size as WxH, e.g. 2560x1440)";
        AppLog::write(line);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (switches.testVScreen) {
        if (!hooks_.runWorkingScreenTest) {
            return unavailable("--test-vscreen", "the working-screen test");
        }
        hooks_.runWorkingScreenTest(switches.testVScreen->width, switches.testVScreen->height);
    }
    if (switches.testOSDFolder) {
        if (!hooks_.dumpOSDSamples) {
            return unavailable("--test-osd", "the on-screen-display samples");
        }
        return hooks_.dumpOSDSamples(*switches.testOSDFolder);
    }
    if (switches.testUpdate) {
        if (!hooks_.runUpdateTest) {
            return unavailable("--test-update", "the updater");
        }
        hooks_.runUpdateTest(*switches.testUpdate);
    }

    if (quitting()) {
        return std::nullopt;
    }
    AppLog::write(hardwareLine());
    logPowerState();
    powerTimer_ = clock_.createTimer();
    powerTimer_->setCallback([this] { logPowerState(); });
    powerTimer_->start(kPowerPollInterval, true);

    if (hooks_.installCrashLoggers) {
        hooks_.installCrashLoggers();
    }
    return std::nullopt;
}

void AppDelegate::applicationWillTerminate() {
    AppLog::write(kCleanExitLine);
}

std::string AppDelegate::hardwareLine() const {
    char ram[32];
    std::snprintf(ram, sizeof ram, "%.0f",
                  static_cast<double>(system_.physicalMemoryBytes()) / 1'073'741'824.0);
    return "hw: " + system_.machineModel().value_or("unknown") + " · GPU " +
           system_.gpuName().value_or("no OpenGL GPU") + " · RAM " + ram + " GB";
}

// Always both fields, so a log can be read by one pattern: a machine without thermal zones says
// "unknown", and one without a power-profile service is not in a low-power mode.
std::string AppDelegate::powerLine() const {
    const auto thermal = system_.thermalState();
    return "power: thermal=" + (thermal ? thermalText(*thermal) : std::string("unknown")) +
           " lowPowerMode=" + (system_.lowPowerMode().value_or(false) ? "true" : "false");
}

void AppDelegate::logPowerState() {
    std::string line = powerLine();
    if (line == lastPowerLine_) {
        return;
    }
    lastPowerLine_ = line;
    AppLog::write(line);
}

}  // namespace ovistra
