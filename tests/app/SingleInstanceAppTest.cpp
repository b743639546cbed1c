// The real application twice on one X display under a window manager: the second launch brings
// the first one's control panel forward (also out of a minimised state) and ends with 0, before
// it touches anything; the first keeps running. A lock a killed run left is taken over, and a
// test switch runs beside the instance. A runtime folder that cannot hold the lock does not let
// two run, and neither does a launch from another environment of the same user; one user on two
// X servers runs one instance, and no launch undoes the other server's records. Another user's
// lock and socket in a folder others may make or write neither stop a launch nor hear from it. A
// launch whose temporary folder is missing, or whose runtime or cache folder is named by a
// relative path, makes nothing where it was started.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSysInfo>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/SingleInstance.h"
#include "common/XDisplayName.h"
#include "platform_x11/PrivateXServer.h"
#include "support/AppRun.h"
#include "support/Desk.h"
#include "support/ImpostorInstance.h"
#include "support/TestSupport.h"
#include "support/Tmpfs.h"
#include "support/X11TestClients.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kHandedOver = "launch: Ovistra is already running — brought it forward";
constexpr const char* kBanner = "=== Ovistra 1.3.0 launch (Linux";
constexpr const char* kSettings =
    R"({"launchReminderSuppressed": true, "guideDialogEnabled": false, "hotkeysEnabled": true})";

// Qt's last-resort runtime folder under `tmp`, for a session without a runtime folder of its own.
fs::path lastResortRuntime(const fs::path& tmp) {
    return tmp / (std::string("runtime-") + ::getpwuid(::geteuid())->pw_name);
}

// What is in `folder`, one name a line.
std::string namesIn(const fs::path& folder) {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names += entry.path().filename().string() + "\n";
    }
    return names;
}

struct SingleInstanceApp : ::testing::Test {
    void SetUp() override {
        display = std::getenv("DISPLAY");
        ASSERT_TRUE(display);
        ASSERT_EQ(test::startManagedDesk(display, wm, x, desk), "");
    }

    // The first launch's panel, once the manager has it.
    xcb_window_t waitForPanel(test::AppRun& app) {
        xcb_window_t panel = XCB_NONE;
        test::eventually([&] {
            panel = desk->panel();
            return panel != XCB_NONE || !app.running();
        });
        // The launch activates it; wait for that so a later activation is the second launch's.
        test::eventually([&] { return desk->active() == panel; });
        return panel;
    }

    // Another application's window, active, over the panel.
    xcb_window_t coverWithAnotherWindow(xcb_window_t panel) {
        const xcb_window_t other = x->window(0, 0, 1600, 1000);
        test::eventually([&] { return x->managed(other); });
        desk->activate(other);
        EXPECT_TRUE(test::eventually([&] { return desk->active() == other; }));
        EXPECT_TRUE(test::eventually([&] { return desk->above(other, panel); }));
        return other;
    }

    // A second launch as the same user: ends by itself with 0 and the line.
    void launchAgain(const test::AppUser& user, const char* what, const test::Launch& launch = {}) {
        const int before = user.count(kHandedOver);
        test::AppRun second(user, launch);
        ASSERT_TRUE(second.waitForExit(30s)) << what << ": still running\n" << second.tail();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(second.exitCode(), 0) << what << "\n" << second.tail();
        EXPECT_EQ(user.count(kHandedOver), before + 1) << what << "\n" << second.tail();
    }

    // A first launch from one scratch folder and a second one with the same environment from
    // another, which brings the first forward; neither folder holds anything while the first
    // runs nor after its clean quit. The first keeps its lock in `lockFolder`; `whileRunning`
    // checks more while it runs.
    void launchFromTwoWorkingFolders(const test::AppUser& user, test::Launch launch,
                                     const fs::path& lockFolder,
                                     const std::function<void()>& whileRunning = {}) {
        test::TempDir scratch;
        const fs::path here = scratch.path() / "here";
        const fs::path there = scratch.path() / "there";
        fs::create_directory(here);
        fs::create_directory(there);
        launch.workingDirectory = here;
        test::AppRun first(user, launch);
        ASSERT_TRUE(first.waitForLine("hotkey: registered", 1, 60s)) << first.tail();
        ASSERT_NE(waitForPanel(first), XCB_NONE) << first.tail();
        EXPECT_EQ(namesIn(here), "");
        EXPECT_TRUE(fs::exists(SingleInstance::lockPath(lockFolder))) << user.tail();
        EXPECT_EQ(user.occurrences("later launches cannot reach this one"), 0) << user.tail();
        if (whileRunning) {
            whileRunning();
        }

        launch.workingDirectory = there;
        ASSERT_NO_FATAL_FAILURE(launchAgain(user, "from another working folder", launch));
        EXPECT_EQ(namesIn(there), "");
        EXPECT_TRUE(first.running());
        EXPECT_EQ(user.count(kBanner), 1) << user.tail(30);

        quit(first, user);
        EXPECT_EQ(namesIn(here), "");
        EXPECT_EQ(namesIn(there), "");
    }

    void quit(test::AppRun& app, const test::AppUser& user) {
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(20s));
        EXPECT_EQ(app.exitCode(), 0) << user.tail();
        EXPECT_EQ(user.count("=== app exit (clean) ==="), 1) << user.tail();
    }

    const char* display = nullptr;
    std::unique_ptr<test::WindowManager> wm;
    std::unique_ptr<test::OtherClient> x;
    std::unique_ptr<test::Desk> desk;
};

TEST_F(SingleInstanceApp, ASecondLaunchBringsThePanelForwardAndEnds) {
    test::AppUser user(kSettings);
    test::AppRun first(user);
    ASSERT_TRUE(first.waitForLine("hotkey: registered", 1, 60s)) << user.tail();
    const xcb_window_t panel = waitForPanel(first);
    ASSERT_NE(panel, XCB_NONE) << user.tail();
    ASSERT_EQ(desk->active(), panel);
    const xcb_window_t other = coverWithAnotherWindow(panel);
    ASSERT_EQ(desk->active(), other);

    const std::string settingsBefore = test::readFile(user.settingsFile());
    const auto settingsTime = fs::last_write_time(user.settingsFile());
    const int hotkeyLines = user.count("hotkey: ");

    ASSERT_NO_FATAL_FAILURE(launchAgain(user, "over another window"));
    EXPECT_TRUE(test::eventually([&] { return desk->active() == panel; }))
        << "active: " << desk->active() << ", panel: " << panel;
    EXPECT_TRUE(test::eventually([&] { return desk->above(panel, other); }));

    // Minimised, it comes back as well.
    desk->iconify(panel);
    ASSERT_TRUE(test::eventually([&] { return !desk->viewable(panel); }));
    ASSERT_NO_FATAL_FAILURE(launchAgain(user, "minimised"));
    EXPECT_TRUE(test::eventually([&] { return desk->viewable(panel); }));
    EXPECT_TRUE(test::eventually([&] { return desk->active() == panel; }));

    // The first one runs on, untouched: one launch in the log, its settings as they were, no
    // hotkey grabbed or released, the same panel.
    EXPECT_TRUE(first.running());
    EXPECT_EQ(user.count(kBanner), 1) << user.tail(30);
    EXPECT_EQ(user.count("hw: "), 1);
    EXPECT_EQ(user.count("hotkey: "), hotkeyLines) << user.tail(30);
    EXPECT_EQ(test::readFile(user.settingsFile()), settingsBefore);
    EXPECT_EQ(fs::last_write_time(user.settingsFile()), settingsTime);
    EXPECT_EQ(desk->panel(), panel);
    x->destroy(other);
    quit(first, user);
}

// A run killed with SIGKILL leaves its lock naming a process that is gone, and its socket file:
// the next launch is the instance, and later launches reach it.
TEST_F(SingleInstanceApp, ALockLeftByADeadProcessIsTakenOver) {
    test::AppUser user(kSettings);
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    test::writeFile(
        SingleInstance::lockPath(user.runtime()),
        std::to_string(child) + "\novistra\n" + QSysInfo::machineHostName().toStdString() + "\n");
    test::writeFile(SingleInstance::socketPath(user.runtime()), "left behind");

    test::AppRun first(user);
    ASSERT_TRUE(first.waitForLine("hotkey: registered", 1, 60s)) << user.tail();
    const std::string lock = test::readFile(SingleInstance::lockPath(user.runtime()));
    EXPECT_EQ(lock.substr(0, lock.find('\n')), std::to_string(first.pid()));
    ASSERT_NE(waitForPanel(first), XCB_NONE);
    ASSERT_NO_FATAL_FAILURE(launchAgain(user, "after the take-over"));
    EXPECT_TRUE(first.running());
    quit(first, user);
}

// "--test-osd=" is no instance: it runs beside the instance, writes its samples and ends, and
// leaves the instance's records of display changes alone.
TEST_F(SingleInstanceApp, ATestSwitchRunsBesideTheInstance) {
    test::AppUser user(kSettings);
    test::AppRun first(user);
    ASSERT_TRUE(first.waitForLine("hotkey: registered", 1, 60s)) << user.tail();
    // A change the instance has recorded: the test run must not undo it under the instance.
    const auto records = user.stateFolder() / "display-changes.json";
    const std::string record =
        R"({"byDisplay":{")" + xDisplayName(display) + R"(":{"mainDisplay":{"record":""}}}})";
    test::writeFile(records, record);
    test::TempDir samples;
    test::AppRun osd(
        user, {.arguments = {QString::fromStdString("--test-osd=" + samples.path().string())}});
    ASSERT_TRUE(osd.waitForExit(60s));
    EXPECT_EQ(osd.exitCode(), 0) << user.tail();
    EXPECT_EQ(test::readFile(records), record);
    EXPECT_EQ(user.count("launch: another Ovistra is running \u2014 the changes recorded for "
                         "undoing are left to it"),
              1)
        << user.tail();
    EXPECT_EQ(user.count("launch: made "), 0) << user.tail();
    fs::remove(records);
    EXPECT_FALSE(fs::is_empty(samples.path()));
    EXPECT_EQ(user.count(kHandedOver), 0);
    EXPECT_EQ(user.count(kBanner), 2);
    EXPECT_TRUE(first.running());
    quit(first, user);
}

// The runtime folder is a read-only file system: the first launch keeps its lock in the state
// folder instead, and a second launch finds it there and ends, rather than run beside it.
TEST_F(SingleInstanceApp, AReadOnlyRuntimeFolderStillKeepsASecondLaunchOut) {
    OVISTRA_NEED_TMPFS();
    test::AppUser user(kSettings);
    test::Tmpfs runtime(user.runtime(), 1 << 20);
    ASSERT_TRUE(runtime.ok()) << runtime.why();
    ::chmod(user.runtime().c_str(), 0700);
    ASSERT_TRUE(runtime.setReadOnly(true));
    test::AppRun first(user);
    ASSERT_TRUE(first.waitForLine("hotkey: registered", 1, 60s)) << user.tail();
    ASSERT_NE(waitForPanel(first), XCB_NONE);
    EXPECT_EQ(user.count("launch: the one-instance lock cannot be kept in " +
                         user.runtime().string() + " (permission denied)"),
              1)
        << user.tail();
    EXPECT_EQ(user.count("launch: the one-instance lock is kept in " + user.stateFolder().string()),
              1)
        << user.tail();
    ASSERT_NO_FATAL_FAILURE(launchAgain(user, "read-only runtime folder"));
    EXPECT_EQ(user.count(kBanner), 1) << user.tail(30);
    EXPECT_TRUE(first.running());
    quit(first, user);
}

// The same user and home, the second launch from another environment: without XDG_RUNTIME_DIR
// (cron, ssh, `sudo -u`, a script), and with a runtime folder that is another user's (after
// `su`). Its runtime folder is then Qt's $TMPDIR/runtime-<user>, where the first one's lock is not;
// both ran, the second one taking the hotkeys too. It must find the first through the state
// folder, bring its panel forward and end with 0.
TEST_F(SingleInstanceApp, ALaunchFromAnotherEnvironmentBringsTheInstanceForward) {
    test::TempDir scratch;
    const fs::path othersRuntime = test::anotherUsersFolder(scratch.path());
    ASSERT_FALSE(othersRuntime.empty()) << std::strerror(errno);
    // Qt's fallback runtime folder is under the user's TMPDIR, which is the test's own.
    test::Launch withoutRuntime;
    withoutRuntime.unset = {"XDG_RUNTIME_DIR"};
    test::Launch withOthersRuntime;
    withOthersRuntime.environment.insert("XDG_RUNTIME_DIR",
                                         QString::fromStdString(othersRuntime.string()));
    const struct {
        const char* what;
        test::Launch launch;
    } cases[] = {
        {"without XDG_RUNTIME_DIR", withoutRuntime},
        {"with another user's runtime folder", withOthersRuntime},
    };

    test::AppUser user(kSettings);
    test::AppRun first(user);
    ASSERT_TRUE(first.waitForLine("hotkey: registered", 1, 60s)) << first.tail();
    const xcb_window_t panel = waitForPanel(first);
    ASSERT_NE(panel, XCB_NONE) << first.tail();
    const int hotkeyLines = user.count("hotkey: ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const xcb_window_t other = coverWithAnotherWindow(panel);
        // Each case on its own: a second launch that keeps running fails only its own.
        launchAgain(user, c.what, c.launch);
        EXPECT_TRUE(test::eventually([&] { return desk->active() == panel; }))
            << "active: " << desk->active() << ", panel: " << panel;
        // It only looked for the instance: the folder it would have kept a lock in is not made.
        EXPECT_FALSE(fs::exists(lastResortRuntime(user.tmp())));
        x->destroy(other);
    }
    EXPECT_TRUE(first.running());
    EXPECT_EQ(user.count(kBanner), 1) << user.tail(30);
    EXPECT_EQ(user.count("hotkey: "), hotkeyLines) << user.tail(30);
    quit(first, user);
}

// TMPDIR names a missing folder and there is no XDG_RUNTIME_DIR: Qt's temporary folder is then
// empty, and its last-resort runtime folder was the relative "runtime-<user>", which the launch
// made in the folder it was started from, kept its lock in and left there. The launch keeps its
// lock in the state folder instead and makes nothing where it was started, and a launch with the
// same environment from another working folder brings it forward.
TEST_F(SingleInstanceApp, AMissingTemporaryFolderLeavesTheWorkingFolderAlone) {
    test::TempDir scratch;
    const fs::path missingTmp = scratch.path() / "missing";
    test::Launch launch;
    launch.unset = {"XDG_RUNTIME_DIR"};
    launch.environment.insert("TMPDIR", QString::fromStdString(missingTmp.string()));
    // Qt makes its own last-resort runtime folder under the empty temporary folder, in the root
    // folder (where only root may); the launch takes it away again. One there already is not this
    // test's to judge.
    const fs::path qtFolder = lastResortRuntime("/");
    const bool qtFolderThere = fs::exists(qtFolder);
    test::AppUser user(kSettings);
    launchFromTwoWorkingFolders(user, launch, user.stateFolder(),
                                [&] { EXPECT_TRUE(qtFolderThere || !fs::exists(qtFolder)); });
    EXPECT_FALSE(fs::exists(missingTmp));
    EXPECT_TRUE(qtFolderThere || !fs::exists(qtFolder));
}

// XDG_RUNTIME_DIR and XDG_CACHE_HOME are relative, which the XDG rules count as not set: Qt made
// the runtime folder (mode 0700) under the folder the launch was started from, and the OpenCL
// driver its kernel cache, and every launch, also one that only brought the instance forward,
// left them there. The launch takes the variables for unset: its runtime folder is Qt's
// $TMPDIR/runtime-<user>, where it keeps its lock, nothing is made where it was started, and a
// launch with the same environment from another working folder brings it forward.
TEST_F(SingleInstanceApp, RelativeRuntimeAndCacheFoldersLeaveTheWorkingFolderAlone) {
    test::Launch launch;
    launch.environment.insert("XDG_RUNTIME_DIR", "relrun");
    launch.environment.insert("XDG_CACHE_HOME", "relcache");
    test::AppUser user(kSettings);
    launchFromTwoWorkingFolders(user, launch, lastResortRuntime(user.tmp()));
}

// Another user made the folder where a launch without a runtime folder of its own keeps its lock
// ($TMPDIR/runtime-<user>), or may write the user's state folder (mode 0777), and left there a
// lock that a live process holds and a socket that answers "ok". That proves nothing: the launch
// takes the lock in a folder of its own, runs, and answers the next launch itself; nothing is
// sent to that socket.
TEST_F(SingleInstanceApp, AnotherUsersLockInAFolderOthersMayWriteDoesNotStopALaunch) {
    struct Case {
        const char* what;
        // The folder, made for the test, and whether the launch has no runtime folder of its own.
        std::function<fs::path(const test::AppUser&, const fs::path& tmp)> folder;
        bool withoutRuntime;
        const char* why;
    };
    std::vector<Case> cases = {
        {"the state folder, mode 0777",
         [](const test::AppUser& user, const fs::path&) {
             fs::create_directories(user.stateFolder());
             ::chmod(user.stateFolder().c_str(), 0777);
             return user.stateFolder();
         },
         false, "others may write it"},
    };
    // Only root can make a folder that is another user's.
    if (::geteuid() == 0) {
        cases.insert(cases.begin(), {"$TMPDIR/runtime-<user> made by another user",
                                     [](const test::AppUser&, const fs::path& tmp) {
                                         const fs::path f = lastResortRuntime(tmp);
                                         fs::create_directory(f);
                                         ::chmod(f.c_str(), 0700);
                                         ::chown(f.c_str(), 65534, 65534);
                                         return f;
                                     },
                                     true, "owned by another user"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppUser user(kSettings);
        test::Launch launch;
        if (c.withoutRuntime) {
            launch.unset = {"XDG_RUNTIME_DIR"};
        }
        const fs::path folder = c.folder(user, user.tmp());
        test::ImpostorInstance impostor(SingleInstance::lockPath(folder),
                                        SingleInstance::socketPath(folder));
        ASSERT_TRUE(impostor.ok()) << std::strerror(errno);
        if (::geteuid() == 0) {
            ASSERT_TRUE(impostor.giveTo(65534, 65534)) << std::strerror(errno);
        }

        test::AppRun first(user, launch);
        // Each case on its own: a launch handed over to the impostor fails only its own.
        const bool runs = first.waitForLine("hotkey: registered", 1, 60s);
        EXPECT_TRUE(runs) << first.tail();
        EXPECT_EQ(impostor.connections(), 0) << impostor.heard();
        if (!runs) {
            continue;
        }
        ASSERT_NE(waitForPanel(first), XCB_NONE) << first.tail();
        EXPECT_EQ(user.count("launch: the one-instance lock cannot be kept in " + folder.string() +
                             " (" + c.why + ")"),
                  1)
            << user.tail();
        ASSERT_NO_FATAL_FAILURE(launchAgain(user, c.what, launch));
        EXPECT_EQ(user.count(kBanner), 1) << user.tail(30);
        EXPECT_EQ(impostor.connections(), 0) << impostor.heard();
        EXPECT_TRUE(first.running());
        quit(first, user);
    }
}

// Whether `server`'s output is its primary one.
bool hasPrimary(PrivateXServer& server) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", server.display());
    p.setProcessEnvironment(env);
    p.start("xrandr", {"--query"});
    p.waitForFinished(10000);
    return p.readAllStandardOutput().contains(" primary ");
}

QProcessEnvironment onDisplay(const char* display) {
    QProcessEnvironment env;
    env.insert("DISPLAY", display);
    return env;
}

// One user on two X servers. A run on the first one was killed with a record of its main-display
// change ("no output was main before"); the instance on the second server must neither undo that
// record against its own outputs (it would take the second server's primary away) nor clear it.
// A launch on the first server while that instance runs brings it forward, names its display and
// ends; once it has quit, a launch on the first server undoes its own record.
TEST(SingleInstanceTwoServers, OneInstancePerUserAndEachServerKeepsItsRecords) {
    PrivateXServer a("1920x1080x24");
    PrivateXServer b("1920x1080x24");
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_TRUE(b.xrandr({"--output", "screen", "--primary"}));
    ASSERT_TRUE(a.xrandr({"--output", "screen", "--primary"}));
    test::AppUser user(kSettings);
    const auto records = user.stateFolder() / "display-changes.json";
    fs::create_directories(records.parent_path());
    const std::string aRecord =
        std::string(R"({"byDisplay":{")") + a.display() + R"(":{"mainDisplay":{"record":""}}}})";
    test::writeFile(records, aRecord);

    test::AppRun onB(user, {.environment = onDisplay(b.display())});
    ASSERT_TRUE(onB.waitForLine("hotkey: registered", 1, 60s)) << user.tail();
    EXPECT_EQ(user.count(std::string("launch: display changes recorded on display ") + a.display() +
                         " are left for a launch there"),
              1)
        << user.tail();
    EXPECT_EQ(user.count("launch: made "), 0) << user.tail();
    EXPECT_TRUE(hasPrimary(b));
    EXPECT_EQ(test::readFile(records), aRecord);

    {
        test::AppRun second(user, {.environment = onDisplay(a.display())});
        ASSERT_TRUE(second.waitForExit(60s)) << user.tail();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << user.tail();
    }
    EXPECT_EQ(user.count(std::string("launch: Ovistra is already running on display ") +
                         b.display() + " \u2014 brought it forward"),
              1)
        << user.tail();
    EXPECT_EQ(user.count(kBanner), 1) << user.tail(30);
    EXPECT_TRUE(onB.running());
    EXPECT_EQ(test::readFile(records), aRecord);
    EXPECT_TRUE(hasPrimary(a));
    EXPECT_TRUE(hasPrimary(b));

    onB.signal(SIGTERM);
    ASSERT_TRUE(onB.waitForExit(20s));
    EXPECT_EQ(onB.exitCode(), 0);
    EXPECT_TRUE(hasPrimary(b));
    EXPECT_EQ(test::readFile(records), aRecord);

    test::AppRun onA(user, {.environment = onDisplay(a.display())});
    ASSERT_TRUE(onA.waitForLine("hotkey: registered", 2, 60s)) << user.tail();
    EXPECT_EQ(user.count("launch: made no output main again (changed by a previous run)"), 1)
        << user.tail();
    EXPECT_FALSE(hasPrimary(a));
    EXPECT_TRUE(hasPrimary(b));
    EXPECT_FALSE(fs::exists(records));
    onA.signal(SIGTERM);
    ASSERT_TRUE(onA.waitForExit(20s));
    EXPECT_EQ(onA.exitCode(), 0);
}

}  // namespace
}  // namespace ovistra
