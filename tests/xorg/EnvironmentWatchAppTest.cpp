// The real application under an LD_PRELOAD interposer that records every change of the process
// environment made while the process has more than one thread: getenv on one thread beside
// setenv on another is undefined, and once crashed the launch (libproxy's getenv on its own
// thread walked an array the OpenCL driver's setenv, on the model's thread, had just moved).
// Over a launch (with its update check), a session with capture and output, Remote Screen
// turned on and off, and a quit, nothing may be recorded. A watch that records nothing would pass
// that as well: a control process under the same interposer first shows it records.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <string>
#include <vector>

#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "support/TrayHost.h"
#include "support/X11TestClients.h"
#include "xorg/DummyDesk.h"
#include "xorg/TrayMenu.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using test::DummyDesk;

constexpr std::uint32_t kControl = 0xffe3, kAlt = 0xffe9, kS = 0x73;

constexpr const char* kSettings =
    R"({"hotkeysEnabled": true, "guideDialogEnabled": false, "launchReminderSuppressed": true,
        "depthQuality": "fast"})";

// The interposer's records of one process: each begins with its "env-change: " line, names the
// variable and the thread, and lists the caller's frames up to its "end" line.
std::vector<std::string> recordsOf(const std::string& all, qint64 pid) {
    std::vector<std::string> records;
    const std::string mark = " in pid " + std::to_string(pid) + ",";
    for (std::size_t at = all.find("env-change: "); at != std::string::npos;
         at = all.find("env-change: ", at + 1)) {
        const std::size_t end = all.find("\nend\n", at);
        std::string record = all.substr(at, end == std::string::npos ? end : end - at);
        const std::string head = record.substr(0, record.find('\n'));
        if (head.find(mark) != std::string::npos) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

// What a process is started with to run under the watch, its records going to `records`.
void watched(QProcessEnvironment& environment, const std::string& records) {
    environment.insert("LD_PRELOAD", OVISTRA_ENV_WATCH_LIBRARY);
    environment.insert("OVISTRA_ENV_WATCH_LOG", QString::fromStdString(records));
    // A sanitizer build wants its runtime first among the libraries; the interposer comes first.
    const QString asan = QProcessEnvironment::systemEnvironment().value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS",
                       asan + (asan.isEmpty() ? "" : " ") + "verify_asan_link_order=0");
}

// The watch's positive control: a process that sets a variable while it has one thread, then
// sets, puts, unsets and clears from a second thread while the first waits. Exactly those four
// are recorded, each with its variable, the thread and two threads; the first is not.
::testing::AssertionResult watchRecordsTheControl(const std::string& records) {
    QProcess control;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    watched(environment, records);
    control.setProcessEnvironment(environment);
    control.setProcessChannelMode(QProcess::ForwardedChannels);
    control.start(QStringLiteral(OVISTRA_ENV_WATCH_CONTROL), {});
    if (!control.waitForStarted()) {
        return ::testing::AssertionFailure() << "the control did not start";
    }
    const qint64 pid = control.processId();
    if (!control.waitForFinished(30000)) {
        return ::testing::AssertionFailure() << "the control did not end";
    }
    if (control.exitStatus() != QProcess::NormalExit || control.exitCode() != 0) {
        return ::testing::AssertionFailure() << "a change of the control's environment failed";
    }
    const std::string thread =
        " in pid " + std::to_string(pid) + ", thread \"changer\", with 2 threads";
    const std::vector<std::string> expected = {
        "env-change: setenv(OVISTRA_WATCH_CONTROL_SET)" + thread,
        "env-change: putenv(OVISTRA_WATCH_CONTROL_PUT)" + thread,
        "env-change: unsetenv(OVISTRA_WATCH_CONTROL_SET)" + thread,
        "env-change: clearenv()" + thread,
    };
    std::vector<std::string> heads;
    for (const auto& r : recordsOf(test::readFile(records), pid)) {
        heads.push_back(r.substr(0, r.find('\n')));
    }
    if (heads == expected) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure()
                   << heads.size() << " record(s) of the control, not the " << expected.size()
                   << " changes of its second thread alone:\n";
    for (const auto& h : heads) failure << h << "\n";
    return failure;
}

TEST(EnvironmentWatchApp, NothingChangesTheEnvironmentOnceASecondThreadRuns) {
    OVISTRA_NEED_DUMMY_XORG();
    DummyDesk desk;
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(test::lightMonitorAndGlasses(desk));

    test::WindowManager wm(DummyDesk::display());
    ASSERT_TRUE(wm.started()) << "openbox is installed by scripts/install-deps.sh";
    test::TrayHost host(DummyDesk::display(), {"--monitor", "primary"});
    ASSERT_TRUE(host.started()) << "trayer is in scripts/install-deps.sh";
    const QString panel = test::trayPanel();
    ASSERT_FALSE(panel.isEmpty());

    test::TempDir dir;
    ASSERT_TRUE(watchRecordsTheControl((dir.path() / "control-changes.txt").string()));

    const std::string records = (dir.path() / "environment-changes.txt").string();
    test::AppUser user(kSettings);
    test::Launch launch = DummyDesk::appLaunch();
    watched(launch.environment, records);
    test::AppRun app(user, launch);
    ASSERT_TRUE(app.started());

    // The launch: the panel, the hotkeys, the depth model (its compute runtime) and the update
    // check, which asks the network stack for the system's proxies.
    ASSERT_TRUE(app.waitFor("hotkey: registered"));
    // A watch that is not loaded records nothing either.
    EXPECT_NE(
        test::readFile("/proc/" + std::to_string(app.pid()) + "/maps").find("libovistra_env_watch"),
        std::string::npos);
    ASSERT_TRUE(app.waitFor("screen-fit:"));
    ASSERT_TRUE(app.waitFor("model ready"));

    // A session: capture of the monitor, depth, output on the glasses; then stopped.
    const int idleBefore = app.count("status: idle");
    desk.pressChord({kControl, kAlt, kS});
    ASSERT_TRUE(app.waitForLine("status: running", 1, 60s));
    ASSERT_TRUE(app.waitForLine("fps capture=", 2, 30s));
    desk.pressChord({kControl, kAlt, kS});
    ASSERT_TRUE(app.waitForLine("status: idle", idleBefore + 1, 30s));
    // The glasses' mode put back and the displays read again, which rebuilds the tray menu: keys
    // pressed in it meanwhile land on another entry.
    ASSERT_TRUE(app.waitForLine("display: XREAL Air \u2014 1920\u00d71080", 2, 30s));
    test::processEventsUntil([] { return false; }, 500ms);

    // Remote Screen on, its host listening and advertising, and off again.
    ASSERT_TRUE(test::toggleRemoteScreenFromTheTrayMenu(desk, app, panel, 6, "remote: mode ON"));
    ASSERT_TRUE(app.waitForLine("remote: listening on", 1, 30s));
    test::processEventsUntil([] { return false; }, 1s);
    ASSERT_TRUE(test::toggleRemoteScreenFromTheTrayMenu(desk, app, panel, 5, "remote: mode OFF"));

    // The quit.
    ASSERT_TRUE(app.quit());
    EXPECT_EQ(app.exitCode(), 0);
    ASSERT_EQ(app.count("=== app exit (clean) ==="), 1);

    const std::vector<std::string> changes = recordsOf(test::readFile(records), app.pid());
    std::string all;
    for (const auto& r : changes) all += r + "\n\n";
    EXPECT_TRUE(changes.empty()) << changes.size()
                                 << " change(s) of the environment while other threads ran:\n"
                                 << all;
}

}  // namespace
}  // namespace ovistra
