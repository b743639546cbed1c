// The real application under the X server, quit by a signal: at every moment of its start-up,
// during a session, and after a movie-sync session was stopped and started again. Each run must
// end with exit status 0 and the clean-exit line as its last log line (on standard error when the
// log was not open yet), never with a crash (a heap corrupted at exit once ended 1 in 20 such
// quits in SIGABRT or SIGSEGV), and a quit must end the whole process within its bound.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include <QProcess>

#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "x11/X11TestDisplay.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kCleanExit = "=== app exit (clean) ===";

// A run as a desktop launcher starts it (every signal at its default action, none blocked),
// with the quit's stages (its debug channel) in its output.
test::Launch withQuitStages() {
    test::Launch launch;
    launch.environment.insert("QT_LOGGING_RULES", "ovistra.quit.debug=true");
    return launch;
}

// Waits for the end and checks how it ended: status 0 and the clean-exit line once, as the
// log's last line (at most the hotkeys' goodbye after it), or on standard error when the run
// ended before its log was opened.
void expectCleanExit(test::AppRun& app, const char* what) {
    ASSERT_TRUE(app.waitForExit(20s)) << what << ": still running";
    const auto lines = app.logLines();
    const std::string tail = app.tail();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << what << "\n" << tail;
    EXPECT_EQ(app.exitCode(), 0) << what << "\n" << tail;
    if (!std::filesystem::exists(app.user().logFile())) {
        EXPECT_NE(app.output().find(kCleanExit), std::string::npos) << what << "\n" << tail;
        return;
    }
    // The clean-exit line, once, followed at most by what the objects say as they go.
    const auto clean = std::find(lines.begin(), lines.end(), kCleanExit);
    ASSERT_NE(clean, lines.end()) << what << "\n" << tail;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kCleanExit), 1) << what;
    for (auto after = std::next(clean); after != lines.end(); ++after) {
        EXPECT_EQ(*after, "hotkey: unregistered all") << what << "\n" << tail;
    }
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("FATAL SIGNAL"), std::string::npos) << what << ": " << l;
        EXPECT_EQ(l.find("UNCAUGHT EXCEPTION"), std::string::npos) << what << ": " << l;
    }
}

// Control+Alt+S, the start/stop hotkey, through the X server's test extension.
void pressStartStop() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto code = [&](xcb_keysym_t sym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, sym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    };
    const xcb_keycode_t keys[] = {code(0xffe3 /* Control_L */), code(0xffe9 /* Alt_L */),
                                  code('s')};
    for (auto k : keys) xcb_test_fake_input(c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, root, 0, 0, 0);
    for (auto k : keys) xcb_test_fake_input(c, XCB_KEY_RELEASE, k, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
}

// A desk and wide glasses; a session starts by itself at launch.
struct QuitPaths : ::testing::Test {
    test::TestMonitors monitors{{{"Desk", 0, 0, 1920, 1080}, {"XREAL-One", 1920, 0, 3840, 1080}}};

    static std::string settings(bool movieSync) {
        return std::string(
                   R"({"autoStartEnabled": true, "advancedMode": true, "guideDialogEnabled": false,
                               "launchReminderSuppressed": true, "hotkeysEnabled": true,
                               "sourceKey": "0-0-0-Desk", "outputKey": "0-0-0-XREAL-One",
                               "depthQuality": "fast", "movieSync": )") +
               (movieSync ? "true" : "false") + "}";
    }
};

// Every moment of start-up: before QApplication exists, while it connects and loads its
// plug-ins, before the log is open, while the state is built and the model loads, and as the
// event loop starts; each of the three signals at delays spread over the first two seconds.
// Before the quit signals were caught from the start of the process, every run up to about
// 1.5 s ended by the signal itself (status 143) without a word.
TEST_F(QuitPaths, ASignalAtAnyMomentOfStartUpEndsCleanly) {
    const int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
    const std::chrono::milliseconds delays[] = {50ms,  100ms,  175ms,  250ms,  350ms,  500ms, 650ms,
                                                800ms, 1000ms, 1250ms, 1500ms, 1750ms, 2000ms};
    int stretched = 0;
    for (std::size_t pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < std::size(delays); ++i) {
            test::AppUser user(settings(false));
            test::AppRun app(user, withQuitStages());
            stretched += app.waitSinceStart(delays[i]) ? 1 : 0;
            const int signo = quitSignals[(i + pass) % std::size(quitSignals)];
            app.signal(signo);
            const std::string what = "signal " + std::to_string(signo) + " " +
                                     std::to_string(delays[i].count()) + " ms after the start";
            expectCleanExit(app, what.c_str());
        }
    }
    // Not a failure: a loaded machine's dynamic loader can take longer than the first delays.
    std::printf("runs whose signal waited for the dynamic loader: %d of %zu\n", stretched,
                2 * std::size(delays));
}

TEST_F(QuitPaths, ASignalDuringStartUpEndsCleanly) {
    for (int run = 0; run < 3; ++run) {
        test::AppUser user(settings(false));
        test::AppRun app(user, withQuitStages());
        // The first line of the launch; the displays, the state and the model still come.
        ASSERT_TRUE(app.waitForLine("=== Ovistra 1.3.0 launch (Linux", 1, 30s));
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * run));
        app.signal(run % 2 == 0 ? SIGTERM : SIGINT);
        expectCleanExit(app, "signal during start-up");
    }
}

TEST_F(QuitPaths, ASignalDuringASessionEndsCleanly) {
    for (int run = 0; run < 3; ++run) {
        test::AppUser user(settings(false));
        test::AppRun app(user, withQuitStages());
        ASSERT_TRUE(app.waitForLine("status: running", 1, 60s)) << "no session started\n"
                                                                << app.tail();
        app.signal(run == 2 ? SIGHUP : SIGTERM);
        expectCleanExit(app, "signal during a session");
    }
}

// Started as `nohup` starts it (SIGHUP ignored), as a script's background job (SIGINT ignored),
// or with all three ignored: a signal that came in ignored stays ignored, so the terminal closing
// or a Ctrl+C meant for the script leaves the session running, and the app still answers a later
// launch; SIGTERM, the quit of the desktop session and of `kill`, is caught whatever came in.
// Before, the handlers were put over the inherited SIG_IGN: `nohup ovistra &` quit with the
// terminal.
TEST_F(QuitPaths, ASignalThatCameInIgnoredStaysIgnoredAndSigtermStillQuits) {
    const struct {
        const char* what;
        std::vector<int> ignored;
    } cases[] = {
        {"nohup", {SIGHUP}},
        {"a script's background job", {SIGINT}},
        {"all three ignored", {SIGHUP, SIGINT, SIGTERM}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppUser user(settings(false));
        test::Launch launch = withQuitStages();
        launch.ignoredSignals = c.ignored;
        test::AppRun app(user, launch);
        const auto cameIgnored = [&](int signo) {
            return std::find(c.ignored.begin(), c.ignored.end(), signo) != c.ignored.end();
        };
        const auto expectHeldAsTheyCameIn = [&](const char* when) {
            for (int signo : {SIGHUP, SIGINT}) {
                EXPECT_EQ(app.ignores(signo), cameIgnored(signo)) << when << ": signal " << signo;
                EXPECT_EQ(app.catches(signo), !cameIgnored(signo)) << when << ": signal " << signo;
            }
            EXPECT_TRUE(app.catches(SIGTERM)) << when;
        };
        app.waitSinceStart(0ms);
        expectHeldAsTheyCameIn("as the program's own code starts");
        ASSERT_TRUE(app.waitForLine("status: running", 1, 60s)) << "no session started\n"
                                                                << app.tail();
        // LLVM, under the OpenCL driver, put handlers of its own over all three as the runtime
        // loaded, an ignored one too: they are the application's again after it.
        expectHeldAsTheyCameIn("once the session runs");
        for (int signo : c.ignored) {
            if (signo != SIGTERM) app.signal(signo);
        }
        // Still the instance, and its event loop answers.
        {
            test::AppRun later(user);
            ASSERT_TRUE(later.waitForExit(30s)) << "the later launch still runs\n" << app.tail();
            EXPECT_EQ(later.exitCode(), 0) << later.tail();
        }
        EXPECT_EQ(app.count("launch: Ovistra is already running \u2014 brought it forward"), 1)
            << app.tail();
        EXPECT_TRUE(app.running());
        EXPECT_EQ(app.count("quit: "), 0) << app.tail();
        EXPECT_EQ(app.occurrencesInOutput("quit: "), 0) << app.output();
        app.signal(SIGTERM);
        expectCleanExit(app, c.what);
    }
}

TEST_F(QuitPaths, ASignalAfterAMovieSyncSessionWasStoppedAndStartedAgainEndsCleanly) {
    for (int run = 0; run < 2; ++run) {
        test::AppUser user(settings(true));
        test::AppRun app(user, withQuitStages());
        ASSERT_TRUE(app.waitForLine("status: running", 1, 60s)) << "no session started\n"
                                                                << app.tail();
        pressStartStop();
        ASSERT_TRUE(app.waitForLine("status: idle", 1, 20s))
            << "the hotkey did not stop the session\n"
            << app.tail();
        pressStartStop();
        // Under a sanitizer the stopped session's render thread can outlive its stop bound and
        // the wait for it; the start then ends in the error status, and the quit must still end
        // cleanly with that thread running.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end && app.count("status: running") < 2 &&
               app.count("render: the previous render thread still holds") == 0) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(
            app.count("status: running") == 2 ||
            app.count("status: error(\"The graphics of the previous session are still busy") == 1)
            << "the hotkey did not start it again\n"
            << app.tail();
        app.signal(SIGTERM);
        expectCleanExit(app, "signal after a restarted movie-sync session");
    }
}

// The whole quit after a session ran, from the signal to the end of the process, destructors
// included: within the 3 s bound on an idle machine (0.3 to 0.7 s measured). A loaded CI machine
// may use the teardown's whole 3 s bound and then the phone's 250 ms goodbye before the process
// ends at once, so the test allows 4.5 s; before the bound covered the destructors, quits on a
// loaded machine took a median 7.4 s and up to 22.6 s.
TEST_F(QuitPaths, AQuitAfterASessionEndsTheProcessWithinItsBound) {
    for (int run = 0; run < 3; ++run) {
        test::AppUser user(settings(false));
        test::AppRun app(user, withQuitStages());
        ASSERT_TRUE(app.waitForLine("status: running", 1, 60s)) << "no session started\n"
                                                                << app.tail();
        // Frames through the whole path: capture, depth, render.
        ASSERT_TRUE(app.waitForLine("fps ", 2, 20s)) << app.tail();
        const auto sent = Clock::now();
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(20s)) << "still running\n" << app.tail();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        EXPECT_LE(took, 4500ms) << "the quit's stages:\n" << app.output();
        std::printf("quit %d: %lld ms from the signal to the end of the process\n", run,
                    static_cast<long long>(took.count()));
        expectCleanExit(app, "quit after a session");
    }
}

// A crash after the depth model loaded. Loading it starts the OpenCL runtime, which (pocl,
// through LLVM) put its own handlers over the crash handlers: a SIGABRT then left the process
// running without a word, and an abort() ended it without the crash line or the displays' undo.
TEST_F(QuitPaths, AFatalSignalAfterTheModelLoadedEndsWithTheCrashLine) {
    for (int signo : {SIGABRT, SIGSEGV}) {
        test::AppUser user(settings(false));
        test::AppRun app(user, withQuitStages());
        ASSERT_TRUE(app.waitForLine("status: running", 1, 60s)) << "no session started\n"
                                                                << app.tail();
        ASSERT_EQ(app.count("model ready"), 1) << app.tail();
        app.signal(signo);
        ASSERT_TRUE(app.waitForExit(20s)) << "signal " << signo << ": still running\n"
                                          << app.tail();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.tail();
        EXPECT_EQ(app.exitCode(), 128 + signo) << app.tail();
        EXPECT_EQ(app.count("=== FATAL SIGNAL " + std::to_string(signo) + " ==="), 1) << app.tail();
    }
}

}  // namespace
}  // namespace ovistra
