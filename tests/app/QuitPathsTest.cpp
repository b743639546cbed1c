// The real application under the X server, quit by a signal: during its start-up, during a
// session, and after a movie-sync session was stopped and started again. Each run must end with
// exit status 0 and the clean-exit line as its last log line, and never with a crash (a heap
// corrupted at exit once ended 1 in 20 such quits in SIGABRT or SIGSEGV).
#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include "app/AppRun.h"
#include "support/TestSupport.h"
#include "x11/X11TestDisplay.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCleanExit = "=== app exit (clean) ===";

// One run of the application with settings, logs, caches and a runtime folder of its own.
class AppRun {
public:
    explicit AppRun(const std::string& settingsJson) : user_(settingsJson), run_(user_) {}

    int count(const std::string& prefix) const { return user_.count(prefix); }
    bool waitForLine(const std::string& line, int times, std::chrono::milliseconds bound) {
        return run_.waitForLine(line, times, bound);
    }
    std::string tail(std::size_t n = 12) const { return user_.tail(n); }
    void signal(int signo) { run_.signal(signo); }

    // Waits for the end and checks how it ended.
    void expectCleanExit(const char* what) {
        ASSERT_TRUE(run_.waitForExit(20000)) << what << ": still running";
        const auto lines = user_.logLines();
        const std::string tail = this->tail();
        EXPECT_EQ(run_.exitStatus(), QProcess::NormalExit) << what << "\n" << tail;
        EXPECT_EQ(run_.exitCode(), 0) << what << "\n" << tail;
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

private:
    test::AppUser user_;
    test::AppRun run_;
};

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

TEST_F(QuitPaths, ASignalDuringStartUpEndsCleanly) {
    for (int run = 0; run < 3; ++run) {
        AppRun app(settings(false));
        // The first line of the launch; the displays, the state and the model still come.
        ASSERT_TRUE(app.waitForLine("=== Ovistra 1.3.0 launch (Linux", 1, 30s));
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * run));
        app.signal(run % 2 == 0 ? SIGTERM : SIGINT);
        app.expectCleanExit("signal during start-up");
    }
}

TEST_F(QuitPaths, ASignalDuringASessionEndsCleanly) {
    for (int run = 0; run < 3; ++run) {
        AppRun app(settings(false));
        ASSERT_TRUE(app.waitForLine("status: running", 1, 60s)) << "no session started\n"
                                                                << app.tail();
        app.signal(run == 2 ? SIGHUP : SIGTERM);
        app.expectCleanExit("signal during a session");
    }
}

TEST_F(QuitPaths, ASignalAfterAMovieSyncSessionWasStoppedAndStartedAgainEndsCleanly) {
    for (int run = 0; run < 2; ++run) {
        AppRun app(settings(true));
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
        app.expectCleanExit("signal after a restarted movie-sync session");
    }
}

}  // namespace
}  // namespace ovistra
