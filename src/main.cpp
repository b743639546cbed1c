#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "app/SingleInstance.h"
#include "app/VantorApp.h"
#include "common/AppVersion.h"
#include "platform/ChildEnvironment.h"
#include "platform/CrashSignals.h"
#include "platform/QuitSignals.h"
#include "platform/opencv/OpenCvDepthModel.h"
#include "remote/RemoteAvc.h"
#include "session/LaunchSwitches.h"

#ifndef OVISTRA_TEST_BUILD
#define OVISTRA_TEST_BUILD 0
#endif

namespace {

void installQuitSignalsAtProcessStart(int, char**, char**) {
    ovistra::platform::QuitSignals::install();
}

}  // namespace

// The executable's pre-initialisation functions run after the shared libraries are mapped but
// before any of their initialisers (Qt's, OpenCV's, FFmpeg's, ...) and before `main`: a signal in
// those first tens of milliseconds used to get the default action and end the run with 143.
// Only the executable honours this section, and only the application has this file (a test
// executable that links QuitSignals does not hold the quit signals from its start).
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const kInstallQuitSignals)(int, char**,
                                                char**) = installQuitSignalsAtProcessStart;

int main(int argc, char** argv) {
    // SIGINT, SIGTERM and SIGHUP are held from here on (already since before the libraries'
    // start-up, where the executable honours it), but for a SIGINT or SIGHUP that came in
    // ignored; start-up and the event loop turn them into a clean quit.
    ovistra::platform::QuitSignals::install();
    // A closed standard output (a pipe whose reader went away) must not kill the process when
    // the log echoes a line to it.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread and any GL driver; the programs Ovistra starts get the environment the
    // user launched it with (ChildEnvironment).
    ovistra::platform::ChildEnvironment::disableMesaShaderCache();
    // Before the compute runtime's load, whose driver makes its kernel cache under
    // XDG_CACHE_HOME, and before QApplication, which makes Qt's runtime folder.
    ovistra::platform::ChildEnvironment::ignoreRelativeXdgFolders();

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ovistra::LaunchSwitches switches =
        ovistra::parseLaunchSwitches(args, OVISTRA_TEST_BUILD != 0);

    // The Remote Screen self-test runs alone: no window, no delegate, no AppState.
    if (switches.avcTest) {
        ovistra::platform::QuitSignals::restoreDefaults();
        return ovistra::RemoteAvcSelfTest::run();
    }

    // The crash handlers go in before the OpenCL runtime, their actions come with the launch.
    // LLVM, under the OpenCL driver pocl, puts handlers of its own over the quit and fatal
    // signals as the runtime loads, recording what was there; the load takes them off again,
    // and a library loaded later that does the same (a GPU driver's compiler at the model's load)
    // then records and puts back the application's handlers, not the default action.
    ovistra::platform::CrashSignals::install();
    // Before QApplication starts the first thread: the OpenCL driver changes the environment as it
    // loads, and nothing may change it beside another thread's getenv.
    ovistra::platform::opencv::OpenCvDepthModel::loadComputeRuntime();

    // QApplication asks Qt for the runtime folder (it looks for flatpak-info there), and without a
    // usable XDG_RUNTIME_DIR Qt makes $TMPDIR/runtime-<user> for that: a launch that only brought
    // the instance forward left it behind, where the lock is looked for.
    const std::filesystem::path qtRuntime = ovistra::SingleInstance::missingQtRuntimeFolder();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ovistra");
    QApplication::setApplicationVersion(
        QString::fromUtf8(ovistra::kAppVersion.data(), ovistra::kAppVersion.size()));
    // Closing the main window quits through its own handler; other windows never quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user, decided before the launch touches a display, the settings, a hotkey
    // or the log's rotation: the launch's undo of what a previous run left changed (in launch())
    // runs only once the lock is held, so it never undoes a running instance's changes. The test
    // switches are no instance.
    std::unique_ptr<ovistra::SingleInstance> instance;
    if (!switches.diagnosticRun()) {
        auto options = ovistra::SingleInstance::forThisSession();
        options.quitRequested = [] { return ovistra::platform::QuitSignals::pending() != 0; };
        options.missingAtStart = qtRuntime;
        instance = std::make_unique<ovistra::SingleInstance>(std::move(options));
        if (auto exitCode = instance->claimForLaunch()) {
            return *exitCode;
        }
    }

    ovistra::VantorApp vantor(switches);
    if (switches.diagnosticRun() &&
        ovistra::SingleInstance(ovistra::SingleInstance::forThisSession()).heldElsewhere()) {
        vantor.leaveRecordsToTheInstance();
    }
    if (instance) {
        instance->setBringForward([&vantor] { return vantor.bringForward(); });
    }
    if (auto exitCode = vantor.launch()) {
        return *exitCode;
    }
    return QApplication::exec();
}
