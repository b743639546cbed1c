#include "app/VantorApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QProxyStyle>
#include <QSystemTrayIcon>
#include <csignal>

#include "app/AppInfo.h"
#include "app/MainWindow.h"
#include "engine/AppLog.h"
#include "platform/Clock.h"
#include "platform/qt/LinuxProcessStats.h"
#include "platform/qt/LinuxSystemInfo.h"
#include "platform/x11/X11GlobalHotkeys.h"
#include "session/CrashLoggers.h"
#include "platform/x11/RandrDisplayServices.h"
#include "platform/x11/X11DisplayGamma.h"
#include "platform/x11/X11OutputWindowSystem.h"
#include "platform/x11/X11ScreenCapture.h"
#include "session/HotkeyManager.h"
#include "session/ProductionServices.h"
#include "ui/kit/CloseButtonInterceptor.h"
#include "ui/kit/Typography.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/dialogs/StartCheckDialogs.h"

namespace ovistra {

namespace {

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
    LaunchHooks hooks;
    hooks.installCrashLoggers = [] {
        CrashLoggers::installUncaughtExceptionLogger();
        CrashLoggers::installFatalSignalLogger(AppLog::fileURL());
    };
    delegate_ =
        std::make_unique<AppDelegate>(*system_, platform::Clock::system(), std::move(hooks));
}

VantorApp::~VantorApp() = default;

std::optional<int> VantorApp::launch() {
    if (auto exitCode = delegate_->applicationDidFinishLaunching(switches_)) {
        return exitCode;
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
    if (QApplication::windowIcon().isNull()) {
        if (const auto& logo = AppInfo::logo()) {
            QApplication::setWindowIcon(QIcon(*logo));
        }
    }

    settings_ = std::make_unique<platform::JsonSettingsStore>(platform::JsonSettingsStore::defaultFile(),
                                                              [](const std::string& line) { AppLog::write(line); });
    screenCapture_ = platform::x11::makeX11ScreenCapture();
    gamma_ = platform::x11::makeX11DisplayGamma();
    PlatformBackends backends;
    backends.makeDisplayServices = [] { return platform::x11::createRandrDisplayServices(); };
    backends.screenCapture = screenCapture_.get();
    backends.gamma = gamma_.get();
    backends.makeOutputWindowSystem = [] { return platform::x11::makeX11OutputWindowSystem(); };
    backends.qtPlatformName = QGuiApplication::platformName().toStdString();
    AppStateServices services = productionServices(platform::Clock::system(), *settings_, backends);
    services.startDialogs = std::make_shared<StartCheckDialogs>();
    services.makeHotkeyManager = [] {
        return std::make_shared<HotkeyManager>(platform::x11::createX11GlobalHotkeys());
    };
    services.processStats = std::make_shared<platform::LinuxProcessStats>();
    services.beep = [] { QApplication::beep(); };
    state_ = std::make_unique<AppState>(std::move(services));
    quit_ = std::make_unique<BoundedQuit>(platform::Clock::system(), *state_, [this](bool) {
        delegate_->applicationWillTerminate();
        QCoreApplication::exit(0);
    });
    signals_ = std::make_unique<platform::UnixSignalNotifier>(
        std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP});
    connect(signals_.get(), &platform::UnixSignalNotifier::received, this, [this](int signo) {
        AppLog::write("quit: signal " + std::to_string(signo));
        quit();
    });
    buildScenes();
    return std::nullopt;
}

void VantorApp::buildScenes() {
    mainWindow_ = std::make_unique<MainWindow>();
    panel::ControlPanelView::Options options;
    options.cards = panel::standardCards(*settings_);
    options.logo = AppInfo::logo();
    mainWindow_->setContent(
        new panel::ControlPanelView(*state_, platform::Clock::system(), std::move(options)));
    // The close button stops the session and quits through the bounded quit.
    ui::CloseButtonInterceptor::shared().setTerminate([this] { quit(); });
    connect(mainWindow_.get(), &MainWindow::closeRequested, this, &VantorApp::quit);
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void VantorApp::quit() {
    if (quit_) {
        quit_->request();
    } else {
        QCoreApplication::exit(0);
    }
}

}  // namespace ovistra
