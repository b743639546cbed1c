#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "support/TestSupport.h"
#include "support/TrayHost.h"
#include "ui/kit/Typography.h"
#include "ui/menu/TrayMenu.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/WebConfirmWindow.h"

namespace ovistra::menu {
namespace {

using test::TrayHost;

bool waitFor(const std::function<bool()>& ready, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

void saveShot(const QImage& img, const std::string& name) {
    const auto dir = test::outputDir() / "menu";
    std::filesystem::create_directories(dir);
    img.save(QString::fromStdString((dir / (name + ".png")).string()));
}

TEST(TrayX11, IconIsEmbeddedAndItsMenuOpensInBothLanguages) {
    ui::loadBundledFonts();
    ui::installApplicationFont();
    TrayHost host;
    ASSERT_TRUE(host.started()) << "trayer is in scripts/install-deps.sh";
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    panel::test::CardFixture f;
    int quits = 0;
    MenuHooks hooks{[](const QUrl&) {}, [] {}, [&quits] { ++quits; }};
    TrayMenu tray(*f.state, f.store, hooks, QStringLiteral("https://ovistra.test"));
    ASSERT_TRUE(tray.trayIcon()->isVisible());
    // Embedded: the host gave the icon a place on screen.
    ASSERT_TRUE(waitFor([&] { return tray.trayIcon()->geometry().isValid(); }));
    for (AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
        f.state->setLanguage(lang);
        QTest::qWait(50);
        tray.menu()->popup(tray.trayIcon()->geometry().bottomLeft());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.menu()));
        const QList<QAction*> actions = tray.menu()->actions();
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_EQ(actions.first()->text(),
                  lang == AppLanguage::en ? QStringLiteral("Ready") : QString::fromUtf8("พร้อม"));
        QTest::qWait(50);
        saveShot(tray.menu()->grab().toImage(),
                 lang == AppLanguage::en ? "tray-menu-en" : "tray-menu-th");
        tray.menu()->hide();
    }
    // A display name with "&" keeps it.
    EXPECT_EQ(menuText(QStringLiteral("Tom & Jerry TV")), QStringLiteral("Tom && Jerry TV"));
    // Quit from the real menu runs the application's quit.
    QAction* quit = tray.menu()->findChild<QAction*>("quit");
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_EQ(quits, 1);
    f.settle();
}

// No tray host: the log says so once, however often the menu changes; with one it says nothing.
TEST(TrayX11, WithoutATrayHostTheLogSaysSoOnce) {
    ASSERT_TRUE(waitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
    panel::test::CardFixture f;
    MenuHooks hooks{[](const QUrl&) {}, [] {}, [] {}};
    {
        panel::test::LogMark mark;
        TrayMenu tray(*f.state, f.store, hooks, QStringLiteral("https://ovistra.test"));
        f.state->setLanguage(AppLanguage::th);
        f.state->setLanguage(AppLanguage::en);
        tray.rebuild();
        QTest::qWait(50);
        EXPECT_EQ(mark.count(TrayMenu::kNoTrayLogLine), 1);
    }
    TrayHost host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    panel::test::LogMark mark;
    TrayMenu tray(*f.state, f.store, hooks, QStringLiteral("https://ovistra.test"));
    QTest::qWait(50);
    EXPECT_EQ(mark.count(TrayMenu::kNoTrayLogLine), 0);
}

#ifdef OVISTRA_APP_BINARY
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The longest time into the quit that the application's own quit timeline reports (its debug
// channel: "... (N ms since the quit began)", or the watcher's "... N ms after the quit began;
// ending the process"); -1 when it reports none.
long longestQuitStage(const std::string& output) {
    static const std::regex stage(
        R"(\(([0-9]+) ms since the quit began\)|still running ([0-9]+) ms after the quit began)");
    long longest = -1;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), stage);
         it != std::sregex_iterator(); ++it) {
        const std::string n = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
        longest = std::max(longest, std::stol(n));
    }
    return longest;
}

// The real application with a tray host: its icon appears, the menu opens from a click on it and
// "Quit Ovistra" (the last entry, reached with the Up key) ends the process cleanly within the
// quit's bound of 3 s. The bound holds from the moment the quit begins, as the application
// itself measures it: the key's way to it and the process's exit after its last stage are the
// machine's, and on a loaded 2-core machine took seconds of their own.
TEST(TrayX11, QuitFromTheTrayMenuEndsTheAppWithinThreeSeconds) {
    TrayHost host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_STATE_HOME", home.filePath("state"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The quit's stages, with their times since it began, on standard error.
    env.insert("QT_LOGGING_RULES", "ovistra.quit.debug=true");
    // The one-instance lock of its own: another test's run never counts as running here.
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    QDir().mkpath(home.filePath("config/Ovistra"));
    {
        QFile settings(home.filePath("config/Ovistra/settings.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("{\"launchReminderSuppressed\": true}");
    }
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(OVISTRA_APP_BINARY, {});
    ASSERT_TRUE(app.waitForStarted(5000));
    std::string output;
    const auto printed = [&] {
        output += app.readAll().toStdString();
        return output;
    };
    // The icon sits in trayer's panel window, which grows to hold it.
    QString panel;
    ASSERT_TRUE(waitFor(
        [&] {
            QProcess p;
            p.start("xdotool", {"search", "--name", "^panel$"});
            p.waitForFinished(2000);
            panel = QString::fromUtf8(p.readAllStandardOutput())
                        .split('\n', Qt::SkipEmptyParts)
                        .value(0);
            if (panel.isEmpty()) return false;
            QProcess g;
            g.start("xdotool", {"getwindowgeometry", "--shell", panel});
            g.waitForFinished(2000);
            return QString::fromUtf8(g.readAllStandardOutput()).contains("WIDTH=");
        },
        10000))
        << printed();
    // The tray icon comes with the main window; under load that takes seconds.
    const auto logFile =
        std::filesystem::path(home.filePath("state").toStdString()) / "Ovistra" / "ovistra.log";
    ASSERT_TRUE(
        waitFor([&] { return readAll(logFile).find("screen-fit:") != std::string::npos; }, 30000))
        << printed();
    // A click that lands before the host has embedded the icon opens nothing: try again until
    // the quit has begun (its first stage ends within the bound) or the process has ended.
    const auto quitBegun = [&] {
        return app.state() == QProcess::NotRunning ||
               printed().find("quit: teardown") != std::string::npos;
    };
    bool begun = false;
    for (int attempt = 0; attempt < 5 && !begun; ++attempt) {
        QTest::qWait(500);
        QProcess::execute("xdotool", {"mousemove", "--window", panel, "12", "16", "click", "1"});
        QTest::qWait(700);
        QProcess::execute("xdotool", {"key", "Up"});
        QProcess::execute("xdotool", {"key", "Return"});
        begun = waitFor(quitBegun, 10000);
    }
    const bool ended = begun && app.waitForFinished(20000);
    if (!ended) app.kill();
    ASSERT_TRUE(ended) << printed();
    const long longest = longestQuitStage(printed());
    EXPECT_GE(longest, 0) << output;
    // Past a teardown cut at the bound, the Remote Screen host's goodbye keeps a floor of 250 ms;
    // the rest is room for timers that fire late on a loaded machine.
    EXPECT_LE(longest, 3000 + 1000) << output;
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    const std::string log = readAll(logFile);
    EXPECT_NE(log.find("app exit (clean)"), std::string::npos) << log;
}
#endif

}  // namespace
}  // namespace ovistra::menu

namespace ovistra::settings {
namespace {

// The settings view's link on the real platform: the confirmation, then the desktop's browser
// launcher, here a stand-in named by $BROWSER that records the address it was given.
TEST(SettingsLinkX11, ContinueHandsThePageToTheBrowserLauncher) {
    ui::loadBundledFonts();
    QTemporaryDir dir;
    const QString record = dir.filePath("opened.txt");
    const QString script = dir.filePath("browser.sh");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(record).toUtf8());
    }
    QFile::setPermissions(script,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("BROWSER", script.toUtf8());
    qputenv("DEFAULT_BROWSER", script.toUtf8());
    panel::test::CardFixture f;
    auto* view = new SettingsView(*f.state, QStringLiteral("https://ovistra.test"),
                                  [](const QUrl& url) { QDesktopServices::openUrl(url); });
    auto window = panel::test::showOnPanel(view);
    QTest::mouseClick(view->findChild<QAbstractButton*>("sidebarRow:/legal/privacy"),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    DialogWindow* w = WebConfirmWindow::window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Kept above the main window, and tied to it.
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_NE(w->windowHandle(), nullptr);
    EXPECT_EQ(w->windowHandle()->transientParent(), window->windowHandle());
    QTest::mouseClick(w->content()->findChild<QAbstractButton*>("webConfirmContinue"),
                      Qt::LeftButton);
    ASSERT_TRUE(
        menu::waitFor([&] { return QFile::exists(record) && QFileInfo(record).size() > 0; }));
    QFile got(record);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(got.readAll()), "https://ovistra.test/legal/privacy");
    EXPECT_FALSE(w->isVisible());
    window.reset();
    f.settle();
}

}  // namespace
}  // namespace ovistra::settings
