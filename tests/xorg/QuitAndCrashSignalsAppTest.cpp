// The real application on the dummy Xorg, started as `nohup` starts it, during a session that
// blanks the monitor through its CRTC gamma: a SIGHUP leaves it running, and what comes after it
// is handled as it would be without it. A crash writes the crash line and puts the monitor's ramp
// back; a SIGTERM quits cleanly, the ramp back too.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/types.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "xorg/DummyDesk.h"
#include "xorg/TrayMenu.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using test::DummyDesk;

constexpr const char* kSettings =
    R"({"hotkeysEnabled": true, "guideDialogEnabled": false, "launchReminderSuppressed": true})";

// The X server's process: the peer of the test's own connection to it; 0 when unknown.
pid_t serverPid(xcb_connection_t* c) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
               ? peer.pid
               : 0;
}

// The X server standing still for a while, as a loaded machine's does; it goes on at the end of
// the scope whatever the case did meanwhile.
class HeldServer {
public:
    explicit HeldServer(pid_t pid) : pid_(pid) { held_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0; }
    ~HeldServer() {
        if (held_) {
            ::kill(pid_, SIGCONT);
        }
    }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_;
    bool held_ = false;
};

// LLVM, under the OpenCL driver, put handlers of its own over the quit and fatal signals as the
// runtime loaded at the start of main, recording what was there: the default action for every
// fatal signal, SIG_IGN for the SIGHUP `nohup` ignores. On that SIGHUP its handler put all of them
// back and raised it again, ignored: the application ran on, and a crash after it ended the
// process by the default action, without the crash line and with the monitor left black. Each
// case: a start (the signals it inherits ignored), the signals sent once the session runs (each
// must leave it running), then the last one and how the process must end. A crash while the X
// server stands still: the handler wrote the ramp's request and the process ended at once, and the
// server, on its next look, found the client gone and dropped the request unread; the monitor
// stayed black for good (1 of 18 runs of the first row under load, every time with the server
// held).
TEST(QuitAndCrashSignalsApp, AfterAnIgnoredSighupACrashOrAQuitStillPutsTheDisplaysBack) {
    OVISTRA_NEED_DUMMY_XORG();
    const struct {
        const char* what;
        std::vector<int> ignored;
        std::vector<int> survived;
        int last;
        bool serverHeld = false;
    } cases[] = {
        {"nohup: a SIGHUP, then a SIGSEGV", {SIGHUP}, {SIGHUP}, SIGSEGV},
        {"nohup: a SIGHUP, then a SIGTERM", {SIGHUP}, {SIGHUP}, SIGTERM},
        {"a desktop launch: a SIGTERM", {}, {}, SIGTERM},
        {"a SIGSEGV while the X server stands still", {}, {}, SIGSEGV, true},
    };

    test::TrayDesk tray;
    ASSERT_EQ(tray.failure(), "");
    DummyDesk& desk = tray.desk();
    const auto monitorBefore = desk.gammaRamp("DUMMY0");
    ASSERT_FALSE(monitorBefore.empty());
    ASSERT_FALSE(test::allZero(monitorBefore));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppUser user(kSettings);
        test::Launch launch = DummyDesk::appLaunch();
        launch.ignoredSignals = c.ignored;
        test::AppRun app(user, launch);
        ASSERT_NO_FATAL_FAILURE(tray.startABlankedSession(app));
        ASSERT_EQ(app.count("model ready"), 1) << app.tail();

        for (int signo : c.survived) {
            app.signal(signo);
            // The session goes on: frames still come through the whole path.
            const int frames = app.count("fps ");
            ASSERT_TRUE(app.waitForLine("fps ", frames + 1, 20s)) << signo << "\n" << app.tail();
            EXPECT_TRUE(app.ignores(signo)) << signo;
            EXPECT_EQ(app.count("quit: "), 0) << app.tail();
        }
        // Where the kernel says so: every fatal signal still has a handler.
        for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
            EXPECT_TRUE(app.catches(signo)) << "signal " << signo;
        }

        if (c.serverHeld) {
            const HeldServer server(serverPid(desk.c()));
            ASSERT_TRUE(server.held());
            app.signal(c.last);
            std::this_thread::sleep_for(500ms);
        } else {
            app.signal(c.last);
        }
        ASSERT_TRUE(app.waitForExit(20s)) << "still running\n" << app.tail();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.howItEnded() << "\n" << app.tail();
        if (c.last == SIGTERM) {
            EXPECT_EQ(app.exitCode(), 0) << app.tail();
            EXPECT_EQ(app.count("=== app exit (clean) ==="), 1) << app.tail();
            EXPECT_EQ(app.occurrences("FATAL SIGNAL"), 0) << app.tail();
        } else {
            // The crash handler puts the displays back first, then writes the line
            // (CrashSignals' steps), and ends the process with 128 + the signal.
            EXPECT_EQ(app.exitCode(), 128 + c.last) << app.tail();
            EXPECT_EQ(app.count("=== FATAL SIGNAL " + std::to_string(c.last) + " ==="), 1)
                << app.tail();
        }
        EXPECT_TRUE(test::serverShows([&] { return desk.gammaRamp("DUMMY0"); }, monitorBefore))
            << "the monitor is lit again";
        // Lit for the next case, whatever this one left.
        desk.setGammaRamp("DUMMY0", monitorBefore);
    }
}

}  // namespace
}  // namespace ovistra
