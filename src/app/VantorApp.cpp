#include "app/VantorApp.h"

#include <unistd.h>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QProxyStyle>
#include <QSystemTrayIcon>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include <QThread>
#include "BuildSettings.h"
#include "app/AppInfo.h"
#include "app/MainWindow.h"
#include "app/ProductionServices.h"
#include "app/RemoteHostBackends.h"
#include "app/RemoteHostService.h"
#include "common/AppLog.h"
#include "common/NamedThread.h"
#include "common/QuitTimeline.h"
#include "common/XdgPaths.h"
#include "displays/DisplaysLeftBehind.h"
#include "displays/VirtualScreen.h"
#include "engine/OSDRaster.h"
#include "platform/ArchiveReader.h"
#include "platform/ChildEnvironment.h"
#include "platform/Clock.h"
#include "platform/DisplayChangeJournal.h"
#include "platform/QuitSignals.h"
#include "platform/avahi/AvahiServiceAdvertiser.h"
#include "platform/pulse/PulseSoundCapture.h"
#include "platform/qt/DBusFileManager.h"
#include "platform/qt/LinuxProcessStats.h"
#include "platform/qt/LinuxSystemInfo.h"
#include "platform/qt/QtUserInputTime.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "platform/x11/RandrDisplayServices.h"
#include "platform/x11/X11DisplayGamma.h"
#include "platform/x11/X11FocusProbe.h"
#include "platform/x11/X11GlobalHotkeys.h"
#include "platform/x11/X11OutputWindowSystem.h"
#include "platform/x11/X11Pointer.h"
#include "platform/x11/X11ScreenCapture.h"
#include "platform/x11/X11WorkAreas.h"
#include "platform/x11/XTestInputInjector.h"
#include "services/BackendClient.h"
#include "services/BackendConfig.h"
#include "session/CrashLoggers.h"
#include "session/HotkeyManager.h"
#include "session/WindowFocus.h"
#include "ui/dialogs/RemoteScreenWindow.h"
#include "ui/dialogs/StartCheckDialogs.h"
#include "ui/dialogs/UpdateWindow.h"
#include "ui/guide/GuideColumn.h"
#include "ui/kit/CloseButtonInterceptor.h"
#include "ui/kit/ScreenWorkAreas.h"
#include "ui/kit/Typography.h"
#include "ui/menu/TrayMenu.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/settings/SettingsView.h"

namespace ovistra {

namespace {

#ifndef OVISTRA_TEST_BUILD
#define OVISTRA_TEST_BUILD 0
#endif

// An update that still downloads or unpacks when a quit comes keeps its thread: the quit then
// ends the process without destroying what that thread uses.
std::atomic<int> gUpdateThreadsRunning{0};

// The phone's goodbye (its stop message, the links' close) normally takes a few milliseconds; it
// gets what the quit's bound leaves, at least the floor, at most the bound.
constexpr auto kRemoteGoodbyeFloor = std::chrono::milliseconds(250);
constexpr auto kRemoteGoodbyeBound = std::chrono::milliseconds(1000);

// A real start of the new version proves its libraries load here; 60 s covers a cold disk.
constexpr auto kSelfTestBound = std::chrono::seconds(60);

// Runs one update on a thread of its own (it blocks on the network and the disk).
void startUpdateThread(AppUpdatePayload update, UpdaterConfig config,
                       std::function<void(const Updater::Phase&)> onPhase,
                       std::function<void(UpdaterError)> onFailed) {
    QThread* thread =
        QThread::create([update = std::move(update), config = std::move(config),
                         onPhase = std::move(onPhase), onFailed = std::move(onFailed)] {
            try {
                Updater::perform(update, config, onPhase);
            } catch (const UpdaterFailure& failure) {
                onFailed(failure.error);
            } catch (const std::exception& e) {
                AppLog::write(std::string("update: FAILED — ") + e.what());
                onFailed(UpdaterError::download);
            }
        });
    thread->setObjectName("vantor.update");
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    ++gUpdateThreadsRunning;
    QObject::connect(thread, &QThread::finished, [] { --gUpdateThreadsRunning; });
    thread->start();
}

// Tooltips appear 150 ms after the pointer rests, not Qt's 700 ms: the panel's hover help is
// meant to be read while moving along the knobs.
class ToolTipDelayStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay) {
            return 150;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

VantorApp::VantorApp(const LaunchSwitches& switches, QObject* parent)
    : QObject(parent), switches_(switches), system_(std::make_unique<platform::LinuxSystemInfo>()) {
    // The handlers have held every quit signal since the process began (QuitSignals); launch()
    // looks at them at its checkpoints, and from the event loop's first turn on they come through
    // this pipe and end in the bounded quit.
    signals_ = std::make_unique<platform::UnixSignalNotifier>(platform::QuitSignals::pipeReadEnd());
    connect(signals_.get(), &platform::UnixSignalNotifier::received, this, [this](int signo) {
        QuitTimeline::begin(platform::QuitSignals::firstArrival());
        AppLog::write("quit: signal " + std::to_string(signo));
        quit();
    });
    journal_ = std::make_shared<platform::DisplayChangeJournal>(
        platform::DisplayChangeJournal::defaultPath());
    LaunchHooks hooks;
    hooks.restoreDisplaysLeftBehind = [this] {
        if (!undoLeftBehind_) {
            AppLog::write(
                "launch: another Ovistra is running \u2014 the changes recorded for "
                "undoing are left to it");
        }
        restoreDisplaysLeftBehind();
    };
    hooks.restoreSoundLeftBehind = [this] {
        if (!undoLeftBehind_) {
            return;
        }
        platform::pulse::undoSoundRouteLeftBehind(
            nullptr, platform::pulse::defaultRouteStatePath(),
            [](std::string_view line) { AppLog::write(line); });
    };
    hooks.runWorkingScreenTest = [this](int width, int height) {
        runWorkingScreenTest(width, height);
    };
    hooks.dumpOSDSamples = [](const std::string& folder) {
        // The bundled faces carry the Thai glyphs of the samples.
        ui::loadBundledFonts();
        if (OSDRaster::dumpSamples(folder)) {
            return 0;
        }
        std::fprintf(stderr,
                     "--test-osd: the samples could not all be written to \"%s\" (see the log)\n",
                     folder.c_str());
        return 1;
    };
    hooks.cleanupPreviousVersion = [] {
        Updater::cleanupPreviousVersion(
            AppBundle::containing(QCoreApplication::applicationFilePath().toStdString()),
            [](std::string_view line) { AppLog::write(line); });
    };
    hooks.runUpdateTest = [this](const LaunchSwitches::UpdatePackage& package) {
        runUpdateTest(package);
    };
    hooks.quitRequested = [this] { return quitBeforeTheLoop(); };
    hooks.installCrashLoggers = [] {
        CrashLoggers::installUncaughtExceptionLogger();
        CrashLoggers::installFatalSignalLogger(AppLog::fileURL());
    };
    delegate_ =
        std::make_unique<AppDelegate>(*system_, platform::Clock::system(), std::move(hooks));
}

VantorApp::~VantorApp() {
    // The members' reverse order, as the implicit destruction has it, with the large pieces timed
    // for the quit's debug channel.
    QuitTimeline::stage("end of the event loop");
    updateCheck_.reset();
    selfTest_.reset();
    selfTestScreen_.reset();
    selfTestDisplays_.reset();
    mainWindow_.reset();
    ui::ScreenWorkAreas::shared().setSource(nullptr);
    workAreas_.reset();
    QuitTimeline::stage("main window");
    signals_.reset();
    quit_.reset();
    state_.reset();
    QuitTimeline::stage("state, session and Remote Screen host");
    delegate_.reset();
    gamma_.reset();
    screenCapture_.reset();
    settings_.reset();
    journal_.reset();
    system_.reset();
    QuitTimeline::stage("backends");
}

std::optional<int> VantorApp::launch() {
    // Nothing has started yet, not even the log.
    if (platform::QuitSignals::pending() != 0) {
        return endLaunchForQuitSignal(false);
    }
    if (auto exitCode = delegate_->applicationDidFinishLaunching(switches_)) {
        return exitCode;
    }
    if (quitBeforeTheLoop()) {
        return endLaunchForQuitSignal(true);
    }
    if (QGuiApplication::platformName() != "xcb") {
        AppLog::write("display: not an X11 session (" +
                      QGuiApplication::platformName().toStdString() +
                      ") — display features are off");
    }
    QApplication::setStyle(new ToolTipDelayStyle);
    // Every window's text comes from the bundled families, Thai included.
    ui::loadBundledFonts();
    ui::installApplicationFont();
    if (!AppInfo::icon().isNull()) {
        QApplication::setWindowIcon(AppInfo::icon());
    }
    if (quitBeforeTheLoop()) {
        return endLaunchForQuitSignal(true);
    }

    settings_ = std::make_unique<platform::JsonSettingsStore>(
        platform::JsonSettingsStore::defaultFile(),
        [](const std::string& line) { AppLog::write(line); });
    screenCapture_ = platform::x11::makeX11ScreenCapture();
    gamma_ = platform::x11::makeX11DisplayGamma();
    gamma_->setRecorder([journal = journal_](const std::vector<platform::GammaRamps>& ramps) {
        if (ramps.empty()) {
            return journal->clear(platform::DisplayChangeJournal::kGamma);
        }
        return journal->set(platform::DisplayChangeJournal::kGamma,
                            DisplaysLeftBehind::gammaJson(ramps));
    });
    const bool x11 = QGuiApplication::platformName() == "xcb";
    PlatformBackends backends;
    backends.makeDisplayServices = [] { return platform::x11::createRandrDisplayServices(); };
    backends.makeWindowSystem = [x11] {
        return platform::x11::createEwmhWindowSystem(nullptr, x11);
    };
    backends.makePointer = [] { return platform::x11::createX11Pointer(); };
    backends.displayJournal = journal_;
    backends.screenCapture = screenCapture_.get();
    backends.gamma = gamma_.get();
    backends.makeOutputWindowSystem = [] { return platform::x11::makeX11OutputWindowSystem(); };
    backends.qtPlatformName = QGuiApplication::platformName().toStdString();
    AppStateServices services = productionServices(platform::Clock::system(), *settings_, backends);
    services.startDialogs = std::make_shared<StartCheckDialogs>();
    services.remoteWindows = std::make_shared<RemoteScreenWindowsService>();
    services.makeHotkeyManager = [] {
        return std::make_shared<HotkeyManager>(platform::x11::createX11GlobalHotkeys());
    };
    services.processStats = std::make_shared<platform::LinuxProcessStats>();
    // Neither the session type nor the X server's extensions change during a run.
    const auto injection = platform::x11::xtestSupport(nullptr, !x11);
    services.inputInjectionSupport = [injection] { return injection; };
    services.windowHerdTrusted = [x11] { return x11; };
    services.beep = [] { QApplication::beep(); };
    // The host owns its backends and stops its thread before it lets them go.
    RemoteHostService::Backends remoteBackends =
        makeRemoteHostBackends(!x11, [](std::string_view line) { AppLog::write(line); });
    auto remoteHost = std::make_shared<RemoteHostService>(
        *settings_,
        std::make_shared<RemoteDeviceStore>(RemoteDeviceStore::Options{
            dataHome() / "Vantor", {}, [](std::string_view line) { AppLog::write(line); }}),
        std::move(remoteBackends));
    services.makeRemoteHost = [remoteHost] { return remoteHost; };
    services.launchUpdateCheck = [this](AppState& state) {
        updateCheck_ = UpdateWindow::launchCheck(&state, BackendClient::shared());
    };
    // Pages open with the environment the user launched Ovistra with, as every child does.
    UpdateWindow::setUrlOpener(&platform::ChildEnvironment::openUrl);
    // "Update Now" only where this installation can update itself.
    if (UpdaterConfig config = updaterConfig();
        !config.bundle.empty() && !config.publicKeyBase64.isEmpty()) {
        UpdateWindow::setRunner(
            [config](const AppUpdatePayload& update, auto onPhase, auto onFailed) {
                startUpdateThread(update, config, std::move(onPhase),
                                  [onFailed = std::move(onFailed)](UpdaterError) { onFailed(); });
            });
    }
    if (quitBeforeTheLoop()) {
        return endLaunchForQuitSignal(true);
    }
    // From here on a quit signal takes the bounded quit, at the event loop's first turn.
    state_ = std::make_unique<AppState>(std::move(services));
    quit_ = std::make_unique<BoundedQuit>(
        platform::Clock::system(), *state_, [this, remoteHost](bool inTime) {
            QuitTimeline::stage(inTime ? "teardown" : "teardown (cut at its bound)");
            // The phone gets its stop message and its links end before the process does, within
            // what the quit's bound leaves.
            remoteHost->shutdown(std::clamp(QuitTimeline::remainingOf(BoundedQuit::kBound),
                                            kRemoteGoodbyeFloor, kRemoteGoodbyeBound));
            const bool remoteThreadRunning = remoteHost->threadRunning();
            QuitTimeline::stage("Remote Screen host");
            if (!inTime) {
                // The teardown did not get there: undo what the record still lists, as the next
                // launch would.
                restoreDisplaysLeftBehind();
                QuitTimeline::stage("displays left changed");
            }
            const int running = NamedThread::detachedRunning() + gUpdateThreadsRunning.load() +
                                (remoteThreadRunning ? 1 : 0);
            if (!inTime || running > 0) {
                AppLog::write("quit: " + std::to_string(running) +
                              " thread(s) still running — ending without destroying what they use");
                delegate_->applicationWillTerminate();
                // Destroying the state, the renderer and the backends under a running thread (or a
                // suspended teardown) corrupted the heap at exit; the log is written unbuffered.
                std::fflush(stdout);
                ::_exit(0);
            }
            delegate_->applicationWillTerminate();
            // The displays are restored and every record written; what is left (destructors, the
            // libraries' clean-up) took up to 4 s of a loaded machine and gets the rest of the
            // bound.
            QuitTimeline::endProcessBy(BoundedQuit::kBound);
            QCoreApplication::exit(0);
        });
    // The state's construction took 0.4 to 1.5 s here under load and the scenes take as long
    // again: a signal that came meanwhile goes straight to the bounded quit at the event loop's
    // first turn, without the windows.
    if (!quitBeforeTheLoop()) {
        buildScenes();
    }
    if (quitPending_) {
        QMetaObject::invokeMethod(this, &VantorApp::quit, Qt::QueuedConnection);
    }
    return std::nullopt;
}

UpdaterConfig VantorApp::updaterConfig() {
    UpdaterConfig c;
    c.bundle = AppBundle::containing(QCoreApplication::applicationFilePath().toStdString());
    c.publicKeyBase64 = QString::fromLatin1(OVISTRA_UPDATE_PUBLIC_KEY);
    c.allowLoopbackHttp = OVISTRA_TEST_BUILD != 0;
    c.openArchive = [](const std::filesystem::path& zip) { return platform::openZipArchive(zip); };
    c.libraryCheck = [](const std::filesystem::path& exe) {
        return Updater::runSelfTest(exe, {QStringLiteral("--avctest")}, kSelfTestBound);
    };
    c.relaunch = [](const std::filesystem::path& exe, qint64 pid) {
        return Updater::relaunchAfterExit(exe, pid);
    };
    QPointer<VantorApp> self(this);
    c.requestQuit = [self] {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self) {
                    self->quit();
                } else {
                    QCoreApplication::exit(0);
                }
            },
            Qt::QueuedConnection);
    };
    c.log = [](std::string_view line) { AppLog::write(line); };
    return c;
}

void VantorApp::runUpdateTest(const LaunchSwitches::UpdatePackage& package) {
    AppUpdatePayload update{
        QString::fromStdString(package.url), QString::fromStdString(package.sha256),
        package.sig.empty() ? std::nullopt : std::optional(QString::fromStdString(package.sig))};
    startUpdateThread(std::move(update), updaterConfig(), nullptr, [](UpdaterError error) {
        AppLog::write(std::string("update: TEST run failed: ") + description(error));
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    });
}

int VantorApp::endLaunchForQuitSignal(bool logOpen) {
    const std::string signalLine =
        "quit: signal " + std::to_string(platform::QuitSignals::pending());
    if (logOpen) {
        AppLog::write(signalLine);
        delegate_->applicationWillTerminate();
    } else {
        std::fprintf(stderr, "%s\n%.*s\n", signalLine.c_str(),
                     static_cast<int>(AppDelegate::kCleanExitLine.size()),
                     AppDelegate::kCleanExitLine.data());
    }
    return 0;
}

bool VantorApp::quitBeforeTheLoop() const {
    // The test switches' jobs, once started, end through the event loop's quit.
    const bool launchJobsRunning = selfTest_.has_value() || switches_.testUpdate.has_value();
    return platform::QuitSignals::pending() != 0 && !launchJobsRunning;
}

void VantorApp::restoreDisplaysLeftBehind() {
    if (!undoLeftBehind_ || QGuiApplication::platformName() != "xcb") {
        return;
    }
    auto displays = platform::x11::createRandrDisplayServices();
    auto gamma = platform::x11::makeX11DisplayGamma();
    auto windows = platform::x11::createEwmhWindowSystem(nullptr, true);
    DisplaysLeftBehind::undo(
        *journal_, *displays, gamma.get(), [](std::string_view line) { AppLog::write(line); },
        windows.get());
}

void VantorApp::runWorkingScreenTest(int width, int height) {
    if (!VirtualScreen::acceptsTestSize(width, height)) {
        AppLog::write("vscreen TEST: " + std::to_string(width) + "\u00d7" + std::to_string(height) +
                      " ignored (sides from " + std::to_string(VirtualScreen::kMinTestSide) +
                      " to " + std::to_string(VirtualScreen::kMaxTestSide) + ")");
        return;
    }
    selfTestDisplays_ = platform::x11::createRandrDisplayServices();
    selfTestScreen_ =
        std::make_unique<VirtualScreen>(*selfTestDisplays_, platform::Clock::system(),
                                        [](std::string_view line) { AppLog::write(line); });
    selfTestScreen_->setJournal(journal_.get());
    selfTest_ = [](VirtualScreen& screen, int w, int h) -> QCoro::Task<> {
        co_await screen.runSelfTest(w, h);
        // Queued: the test may finish before the event loop runs, where exit() would be lost.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }(*selfTestScreen_, width, height);
}

void VantorApp::buildScenes() {
    if (QGuiApplication::platformName() == "xcb") {
        workAreas_ = platform::x11::createX11WorkAreas(
            nullptr, platform::Clock::system(), [](std::string_view line) { AppLog::write(line); });
        ui::ScreenWorkAreas::shared().setSource(workAreas_.get());
        WindowFocus::setFocusProbe(platform::x11::createX11FocusProbe());
        WindowFocus::setUserInputTime(platform::createQtUserInputTime());
    }
    mainWindow_ = std::make_unique<MainWindow>();
    panel::ControlPanelView::Options options;
    options.cards = panel::standardCards(*settings_);
    settings::SettingsServices pages = settings::linkServices(
        QString::fromUtf8(BackendConfig::webURL), &platform::ChildEnvironment::openUrl);
    pages.logo = AppInfo::logo();
    pages.fileManager = std::make_shared<platform::DBusFileManager>();
    options.cards.settingsView = settings::settingsViewFactory(std::move(pages));
    options.cards.guideColumn = guide::guideColumnFactory();
    options.logo = AppInfo::logo();
    options.backdrop = [window = mainWindow_.get()](const QImage& picture) {
        window->setBackdrop(picture);
    };
    mainWindow_->setContent(
        new panel::ControlPanelView(*state_, platform::Clock::system(), std::move(options)));
    // The close button stops the session and quits through the bounded quit.
    ui::CloseButtonInterceptor::shared().setTerminate([this] { quit(); });
    connect(mainWindow_.get(), &MainWindow::closeRequested, this, &VantorApp::quit);
    {
        // The launch is the user's word: its panel takes the focus from the program it was
        // started from. The probe connects here only for a launch that may show more (or
        // earlier, as it began to follow the active window for the hotkeys), so a launch that
        // shows the panel alone without hotkeys still pays nothing.
        if (state_->launchMayShowMore()) {
            WindowFocus::launchBegins();
        }
        const WindowFocus::UserRequest launch;
        WindowFocus::show(mainWindow_.get());
    }
    // The tray adds a way in; it never takes the main window away (without a tray host the
    // window is the only way to stop a session or quit).
    menu::MenuHooks hooks;
    hooks.openUrl = &platform::ChildEnvironment::openUrl;
    hooks.showMainWindow = [this] { state_->raiseMainWindow(); };
    hooks.quit = [this] { quit(); };
    auto* trayMenu = new menu::TrayMenu(*state_, *settings_, std::move(hooks),
                                        QString::fromUtf8(BackendConfig::webURL), this);
    tray_ = trayMenu->trayIcon();
}

bool VantorApp::bringForward() {
    if (quitPending_ || (quit_ && quit_->requested())) {
        return false;
    }
    // Before the state exists the launch still shows and raises the panel itself.
    if (state_) {
        state_->raiseMainWindow();
    }
    return true;
}

void VantorApp::quit() {
    QuitTimeline::begin();
    if (quit_) {
        // Counted from the signal's arrival: one that came during the state's construction
        // (0.5 to 4.3 s at load 30 here) is read only now, and the teardown then waited for the
        // model's first load up to a whole bound more (quits of 4.5 to 8.7 s).
        quit_->request(QuitTimeline::elapsed());
    } else if (!state_) {
        // A signal while the launch still runs: the quit follows once there is a state to tear
        // down.
        quitPending_ = true;
    } else {
        QCoreApplication::exit(0);
    }
}

}  // namespace ovistra
