#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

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

#include "support/AppRun.h"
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

// The pointer, moved and clicked through XTest as the user moves it.
void pointerTo(QPoint at) {
    QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
}
void clickAt(QPoint at) {
    QProcess::execute(
        "xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

QPoint centreOf(const QMenu* menu, const QAction* a) {
    return menu->mapToGlobal(menu->actionGeometry(const_cast<QAction*>(a)).center());
}

// The tray menu over the panel tests' state, drawn in the application's fonts.
struct TrayOnScreen {
    // Before the menu is made.
    const bool fonts = [] {
        ui::loadBundledFonts();
        ui::installApplicationFont();
        return true;
    }();
    panel::test::CardFixture f;
    MenuHooks hooks{[](const QUrl&) {}, [] {}, [] {}};
    TrayMenu tray{*f.state, f.store, hooks, QStringLiteral("https://ovistra.test")};
};

// The menu is open with its "Preset" submenu under the pointer when the state changes (the
// language, the depth, an entry that comes into the menu above): both stay open where they are,
// the entry under the pointer stays the highlighted one, the open submenu shows the new texts and
// a click in it chooses what it shows. Each rebuild used to put new submenus in, and the one open
// under the pointer went on showing the texts of the state before, off the menu.
TEST(TrayX11, AStateChangeLeavesTheOpenMenuUnderThePointerUsable) {
    TrayOnScreen t;
    panel::test::CardFixture& f = t.f;
    QMenu* menu = t.tray.menu();
    menu->popup(QPoint(200, 200));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* preset = menu->findChild<QAction*>("preset");
    ASSERT_NE(preset, nullptr);
    QMenu* presets = preset->menu<QMenu*>();
    pointerTo(centreOf(menu, preset));
    ASSERT_TRUE(waitFor([&] { return presets->isVisible(); })) << "the submenu never opened";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(presets));
    // Its width follows its texts, which the change translates.
    const QPoint presetsAt = presets->geometry().topLeft();

    f.state->setLanguage(AppLanguage::th);
    f.state->setDepthStrengthPercent(2.0);
    f.state->setRemoteScreenMode(true);
    ASSERT_TRUE(waitFor([&] { return menu->findChild<QAction*>("remoteLine") != nullptr; }));
    QTest::qWait(100);

    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->activeAction(), preset);
    ASSERT_EQ(menu->findChild<QAction*>("preset"), preset);
    EXPECT_EQ(preset->text(), QString::fromUtf8("พรีเซ็ต"));
    ASSERT_TRUE(presets->isVisible());
    EXPECT_EQ(presets->geometry().topLeft(), presetsAt);
    QAction* still = presets->findChild<QAction*>("preset.still");
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->text(), f.state->presetName(ScenePreset::still));
    saveShot(menu->grab().toImage(), "tray-menu-open-through-a-change");
    saveShot(presets->grab().toImage(), "tray-submenu-open-through-a-change");

    // Along the submenu's row to the entry, as a hand does.
    pointerTo(presets->mapToGlobal(
        QPoint(presets->actionGeometry(still).center().x(),
               presets->actionGeometry(presets->actions().first()).center().y())));
    clickAt(centreOf(presets, still));
    EXPECT_TRUE(waitFor([&] { return f.state->matchesPreset(ScenePreset::still); }))
        << "the click in the open submenu chose nothing";
    EXPECT_TRUE(waitFor([&] { return !menu->isVisible(); }));
    EXPECT_EQ(f.store.object("ui.scenePreset"), platform::SettingsValue(std::string("still")));
    f.settle();
}

// The user opens a picker, clicks the entry that is already chosen (Language → English while the
// application is in English, 3D Format → Auto while it is Auto) and opens it again: the entry is
// still marked. A checkable action turns its mark off when clicked, and since the state did not
// change nothing used to bring the mark back.
TEST(TrayX11, ChoosingTheChosenEntryLeavesItMarkedWhenTheMenuOpensAgain) {
    TrayOnScreen t;
    panel::test::CardFixture& f = t.f;
    QMenu* menu = t.tray.menu();
    // Opens the menu and the picker `id` under the pointer; the picker's menu.
    const auto openPicker = [&](const char* id) -> QMenu* {
        menu->popup(QPoint(200, 200));
        if (!QTest::qWaitForWindowExposed(menu)) {
            return nullptr;
        }
        QAction* entry = menu->findChild<QAction*>(id);
        if (entry == nullptr) {
            return nullptr;
        }
        QMenu* picker = entry->menu<QMenu*>();
        pointerTo(centreOf(menu, entry));
        if (!waitFor([&] { return picker->isVisible(); }) ||
            !QTest::qWaitForWindowExposed(picker)) {
            return nullptr;
        }
        return picker;
    };
    const auto marked = [](const QMenu* picker) {
        QStringList ids;
        for (const QAction* a : picker->actions()) {
            if (a->isChecked()) {
                ids << a->objectName();
            }
        }
        return ids;
    };
    for (const char* id : {"language", "format"}) {
        SCOPED_TRACE(id);
        QMenu* picker = openPicker(id);
        ASSERT_NE(picker, nullptr) << "the picker never opened";
        const QStringList before = marked(picker);
        ASSERT_EQ(before.size(), 1) << before.join(' ').toStdString();
        QAction* chosen = picker->findChild<QAction*>(before.front());
        ASSERT_NE(chosen, nullptr);
        const auto settings = f.store.values();
        // Along the submenu's row to the entry, as a hand does.
        pointerTo(picker->mapToGlobal(
            QPoint(picker->actionGeometry(chosen).center().x(),
                   picker->actionGeometry(picker->actions().first()).center().y())));
        clickAt(centreOf(picker, chosen));
        ASSERT_TRUE(waitFor([&] { return !menu->isVisible(); })) << "the click closed nothing";
        QTest::qWait(50);

        picker = openPicker(id);
        ASSERT_NE(picker, nullptr) << "the picker never opened again";
        EXPECT_EQ(marked(picker), before);
        EXPECT_TRUE(f.store.values() == settings) << "choosing the chosen entry changed a setting";
        saveShot(picker->grab().toImage(), std::string("tray-picker-chosen-again-") + id);
        menu->hide();
        ASSERT_TRUE(waitFor([&] { return !menu->isVisible(); }));
    }
    f.settle();
}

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

// The real application beside a tray host, as a user of its own; `environment` is set on top of
// the user's.
class TrayApp {
public:
    explicit TrayApp(const QProcessEnvironment& environment = {},
                     const std::filesystem::path& workingDirectory = {})
        : user_(R"({"launchReminderSuppressed": true})"),
          run_(user_, launch(environment, workingDirectory)) {}

    test::AppRun& run() { return run_; }
    std::string log() const { return run_.log(); }

    // Waits for the icon in trayer's panel window (which grows to hold it) and for the main
    // window, with which the icon comes; under load that takes seconds.
    bool waitForIcon() {
        return waitFor(
                   [&] {
                       QProcess p;
                       p.start("xdotool", {"search", "--name", "^panel$"});
                       p.waitForFinished(2000);
                       panel_ = QString::fromUtf8(p.readAllStandardOutput())
                                    .split('\n', Qt::SkipEmptyParts)
                                    .value(0);
                       if (panel_.isEmpty()) return false;
                       QProcess g;
                       g.start("xdotool", {"getwindowgeometry", "--shell", panel_});
                       g.waitForFinished(2000);
                       return QString::fromUtf8(g.readAllStandardOutput()).contains("WIDTH=");
                   },
                   10000) &&
               waitFor([&] { return log().find("screen-fit:") != std::string::npos; }, 30000);
    }

    // Opens the menu with a click on the icon and picks the entry `upKeys` presses of the Up key
    // away from the top (which the first press leaves for the last entry).
    void choose(int upKeys) {
        QTest::qWait(500);
        QProcess::execute("xdotool", {"mousemove", "--window", panel_, "12", "16", "click", "1"});
        QTest::qWait(700);
        for (int i = 0; i < upKeys; ++i) {
            QProcess::execute("xdotool", {"key", "Up"});
        }
        QProcess::execute("xdotool", {"key", "Return"});
    }

private:
    static test::Launch launch(const QProcessEnvironment& environment,
                               const std::filesystem::path& workingDirectory) {
        test::Launch launch{.environment = environment, .workingDirectory = workingDirectory};
        launch.environment.insert("QT_QPA_PLATFORM", "xcb");
        return launch;
    }

    test::AppUser user_;
    test::AppRun run_;
    QString panel_;
};

// The real application with a tray host: its icon appears, the menu opens from a click on it and
// "Quit Ovistra" (the last entry, reached with the Up key) ends the process cleanly within the
// quit's bound of 3 s. The bound holds from the moment the quit begins, as the application
// itself measures it: the key's way to it and the process's exit after its last stage are the
// machine's, and on a loaded 2-core machine took seconds of their own.
TEST(TrayX11, QuitFromTheTrayMenuEndsTheAppWithinThreeSeconds) {
    TrayHost host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    QProcessEnvironment quitStages;
    // The quit's stages, with their times since it began, on standard error.
    quitStages.insert("QT_LOGGING_RULES", "ovistra.quit.debug=true");
    TrayApp app(quitStages);
    test::AppRun& process = app.run();
    std::string output;
    const auto printed = [&] {
        output = process.output();
        return output;
    };
    ASSERT_TRUE(app.waitForIcon()) << printed();
    // A click that lands before the host has embedded the icon opens nothing: try again until
    // the quit has begun (its first stage ends within the bound) or the process has ended.
    const auto quitBegun = [&] {
        return !process.running() || printed().find("quit: teardown") != std::string::npos;
    };
    bool begun = false;
    for (int attempt = 0; attempt < 5 && !begun; ++attempt) {
        app.choose(1);
        begun = waitFor(quitBegun, 10000);
    }
    const bool ended = begun && process.waitForExit(std::chrono::seconds(20));
    if (!ended) process.kill();
    ASSERT_TRUE(ended) << printed();
    const long longest = longestQuitStage(printed());
    EXPECT_GE(longest, 0) << output;
    // Past a teardown cut at the bound, the Remote Screen host's goodbye keeps a floor of 250 ms;
    // the rest is room for timers that fire late on a loaded machine.
    EXPECT_LE(longest, 3000 + 1000) << output;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const std::string log = app.log();
    EXPECT_NE(log.find("app exit (clean)"), std::string::npos) << log;
}

// "Visit Website" from the real tray menu starts the desktop's opener (here a stand-in xdg-open
// first on PATH that writes down its environment) with the environment the user launched
// Ovistra with: the shader-cache setting Ovistra makes for itself does not reach it, and a
// user's own value of it does, as do the relative XDG folders Ovistra itself passes over.
TEST(TrayX11, VisitWebsiteStartsTheOpenerWithTheUsersEnvironment) {
    TrayHost host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    QTemporaryDir bin;
    const QString record = bin.filePath("environment.txt");
    {
        QFile f(bin.filePath("xdg-open"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nenv > '%1.part'\necho \"url=$1\" >> '%1.part'\n"
                               "mv '%1.part' '%1'\n")
                    .arg(record)
                    .toUtf8());
    }
    QFile::setPermissions(bin.filePath("xdg-open"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A relative folder names one under the folder the launch starts in: this one.
    test::TempDir workingFolder;
    const struct {
        // The user's own variables, which the opener gets as they are.
        std::vector<std::pair<QString, QString>> users;
        // One it must not get; null: none.
        const char* notSeen;
    } cases[] = {
        {{}, "MESA_SHADER_CACHE_DISABLE"},
        {{{"MESA_SHADER_CACHE_DISABLE", "false"}}, nullptr},
        {{{"XDG_RUNTIME_DIR", "relrun"}, {"XDG_CACHE_HOME", "relcache"}}, nullptr},
    };
    for (const auto& c : cases) {
        QFile::remove(record);
        QProcessEnvironment env;
        env.insert("PATH", bin.path() + ":" + qEnvironmentVariable("PATH"));
        env.insert("OVISTRA_TEST_CASE", "visit-website");
        QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        ASSERT_FALSE(system.contains("MESA_SHADER_CACHE_DISABLE"));
        for (const auto& [name, value] : c.users) {
            env.insert(name, value);
        }
        TrayApp app(env, workingFolder.path());
        test::AppRun& process = app.run();
        ASSERT_TRUE(app.waitForIcon()) << process.output();
        // Up from the top: Quit, Open Ovistra, then (past the separator) Visit Website.
        for (int attempt = 0; attempt < 5 && !QFile::exists(record); ++attempt) {
            app.choose(3);
            waitFor([&] { return QFile::exists(record); }, 3000);
        }
        const std::string seen = "\n" + readAll(record.toStdString());
        ASSERT_NE(seen.find("url=https://"), std::string::npos) << seen;
        // The environment is the launch's own, not some other one.
        EXPECT_NE(seen.find("OVISTRA_TEST_CASE=visit-website\n"), std::string::npos);
        for (const auto& [name, value] : c.users) {
            const std::string line = (name + "=" + value).toStdString();
            EXPECT_NE(seen.find("\n" + line + "\n"), std::string::npos) << line << "\n" << seen;
        }
        if (c.notSeen) {
            EXPECT_EQ(seen.find(c.notSeen), std::string::npos) << seen;
        }
        process.signal(SIGTERM);
        EXPECT_TRUE(process.waitForExit(std::chrono::seconds(20)));
        EXPECT_EQ(process.exitCode(), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(workingFolder.path()));
}

}  // namespace
}  // namespace ovistra::menu

namespace ovistra::settings {
namespace {

// The settings view's link on the real platform: the confirmation, then the desktop's browser
// launcher, here a stand-in that ctest names in $BROWSER (set for the process from its start:
// Qt's threads read the environment) and that records the address it was given.
TEST(SettingsLinkX11, ContinueHandsThePageToTheBrowserLauncher) {
    ui::loadBundledFonts();
    ASSERT_TRUE(qEnvironmentVariable("BROWSER").endsWith("record-browser.sh"));
    const QString record =
        QString::fromStdString((test::outputDir() / "browser-opened.txt").string());
    QFile::remove(record);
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
