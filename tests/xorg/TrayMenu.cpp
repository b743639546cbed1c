#include "xorg/TrayMenu.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestSupport.h"

namespace ovistra::test {

namespace {

constexpr std::uint32_t kDown = 0xff54, kReturn = 0xff0d, kEscape = 0xff1b;
constexpr std::uint32_t kControl = 0xffe3, kAlt = 0xffe9, kS = 0x73;

int visibleWindowsOf(std::int64_t pid) {
    return static_cast<int>(xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)})
                                .split('\n', Qt::SkipEmptyParts)
                                .size());
}

}  // namespace

QString xdotool(const QStringList& args) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", DummyDesk::display());
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool lightMonitorAndGlasses(DummyDesk& desk) {
    if (!desk.light("DUMMY0", 1920, 1080, 0, 0)) {
        return false;
    }
    desk.setEdid("DUMMY0", DummyDesk::edid("DEL", 0xa0c5, 12345, "DELL U2419H"));
    if (!desk.light("DUMMY1", 1920, 1080, 1920, 0)) {
        return false;
    }
    desk.addMode("DUMMY1", 3840, 1080);
    desk.setEdid("DUMMY1", DummyDesk::edid("MRG", 0x0424, 777, "XREAL Air"));
    desk.setPrimary("DUMMY0");
    desk.fitFramebuffer();
    return true;
}

QString trayPanel() {
    QString panel;
    eventually([&] {
        panel = xdotool({"search", "--name", "^panel$"}).split('\n', Qt::SkipEmptyParts).value(0);
        return !panel.isEmpty();
    });
    return panel;
}

bool openTrayMenuAndPress(DummyDesk& desk, const AppRun& app, const QString& panel,
                          const std::vector<std::uint32_t>& keys) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int before = visibleWindowsOf(app.pid());
        xdotool({"mousemove", "--window", panel, "12", "16", "click", "1"});
        if (!processEventsUntil([&] { return visibleWindowsOf(app.pid()) > before; },
                                std::chrono::milliseconds(1500))) {
            continue;
        }
        // The menu takes the keyboard once it is shown; on a loaded machine that can come after
        // the window is visible.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        // One key at a time, as a hand types: the menu moves its selection between them.
        for (const auto key : keys) {
            desk.pressChord({key});
            processEventsUntil([] { return false; }, std::chrono::milliseconds(80));
        }
        // An entry chosen closes the menu, which gives the keyboard back.
        if (keys.back() != kReturn ||
            processEventsUntil([&] { return visibleWindowsOf(app.pid()) <= before; },
                               std::chrono::seconds(5))) {
            return true;
        }
        // Still open: the keys came before the menu had the keyboard, so nothing was chosen.
        // Close it and open it again.
        desk.pressChord({kEscape});
        processEventsUntil([&] { return visibleWindowsOf(app.pid()) <= before; },
                           std::chrono::seconds(3));
    }
    return false;
}

bool toggleBlankoutFromTheTrayMenu(DummyDesk& desk, const AppRun& app, const QString& panel) {
    return openTrayMenuAndPress(desk, app, panel, {kDown, kDown, kDown, kDown, kDown, kReturn});
}

bool toggleRemoteScreenFromTheTrayMenu(DummyDesk& desk, AppRun& app, const QString& panel,
                                       int place, const std::string& line) {
    // Turned on, it opens the Remote Screen window as the menu closes, so the menu's own check
    // that it closed cannot tell whether the entry was chosen: the mode's log line does.
    const int before = app.count(line);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!openTrayMenuAndPress(
                desk, app, panel,
                std::vector<std::uint32_t>(static_cast<std::size_t>(place), kDown))) {
            return false;
        }
        desk.pressChord({kReturn});
        if (app.waitForLine(line, before + 1, std::chrono::seconds(5))) {
            return true;
        }
        // The keys came before the menu had the keyboard: close it and open it again.
        desk.pressChord({kEscape});
        processEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    }
    return false;
}

bool allZero(const std::vector<std::uint16_t>& ramp) {
    return std::all_of(ramp.begin(), ramp.end(), [](std::uint16_t v) { return v == 0; });
}

TrayDesk::TrayDesk() {
    if (!desk_.ok() || !lightMonitorAndGlasses(desk_)) {
        failure_ = "the dummy Xorg's monitor and glasses could not be lit";
        return;
    }
    wm_.emplace(DummyDesk::display());
    if (!wm_->started()) {
        failure_ = "openbox did not start (scripts/install-deps.sh installs it)";
        return;
    }
    host_.emplace(DummyDesk::display(), QStringList{"--monitor", "primary"});
    if (!host_->started()) {
        failure_ = "trayer did not start (scripts/install-deps.sh installs it)";
        return;
    }
    panel_ = trayPanel();
    if (panel_.isEmpty()) {
        failure_ = "trayer's panel never showed";
    }
}

void TrayDesk::startABlankedSession(AppRun& app) {
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitFor("hotkey: registered")) << app.tail();
    // The tray icon comes with the main window.
    ASSERT_TRUE(app.waitFor("screen-fit:")) << app.tail();
    ASSERT_TRUE(toggleBlankoutFromTheTrayMenu(desk_, app, panel_)) << app.tail();
    desk_.pressChord({kControl, kAlt, kS});
    ASSERT_TRUE(app.waitFor("status: running")) << app.tail();
    ASSERT_GE(app.occurrences(" blank=true "), 1) << app.tail();
    ASSERT_TRUE(eventually([&] { return allZero(desk_.gammaRamp("DUMMY0")); }))
        << "the monitor is dark during the session\n"
        << app.tail();
}

}  // namespace ovistra::test
