// The real application ended at the moments when the memory it shares with the X server could
// outlive it, until the machine reboots (2 MB for the panel's background, 8 MB for a 1920x1080
// capture; runs of the tests left such segments more than once).
//
// A thread held just after it made the memory, by an interposer (LD_PRELOAD): a System V segment
// is not marked for removal yet at that moment, and a process that ends there, killed, crashed,
// or quit while the thread waits for a processor, left it. Memory files, which the server takes
// as descriptors, go with the process at every moment.
//
// Where there are no memory files the application falls back to a System V segment, marked for
// removal before the server is asked to attach it. The application is killed (SIGKILL) while it
// waits on the X server's answer to that attach, the server held before it has attached it.
// The moment is caught on an X server of the test's own, traced (ptrace): each of its system
// calls stops it until the test lets it go on, and the test holds it at the shmat that would
// attach the application's segment. The application has sent the attach and waits; the server
// cannot answer. Watching /proc/sysvipc/shm from outside and stopping the server with SIGSTOP
// when the segment showed up caught that moment in about a third of the launches on a loaded
// two-core machine: the server attaches a segment some tens of microseconds after it was made.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/ptrace.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform_x11/PrivateXServer.h"
#include "support/AppRun.h"
#include "support/SysvShm.h"
#include "support/TestSupport.h"
#include "x11/X11TestDisplay.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kSettings =
    R"({"launchReminderSuppressed": true, "guideDialogEnabled": false})";

// The application's own segments (the panel's background, a capture's frames). Smaller ones are
// the libraries': Qt's probe of the extension as it connects (1 byte; Qt 6.4 too marks it for
// removal only after the server's answer) and Mesa's for the GL probe (16 and 64 KiB).
constexpr std::size_t kOwnSegment = 1 << 20;

std::optional<test::SysvSegment> segment(int id) {
    for (const auto& s : test::sysvSegments()) {
        if (s.id == id) {
            return s;
        }
    }
    return std::nullopt;
}

// Whether `pid` has the segment `id` mapped: /proc/<pid>/maps shows a System V segment as
// "/SYSV<key> (deleted)" with the segment's id as its inode.
bool maps(pid_t pid, int id) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, path;
        long long inode = -1;
        if (fields >> range >> perms >> offset >> device >> inode >> path &&
            path.rfind("/SYSV", 0) == 0 && inode == id) {
            return true;
        }
    }
    return false;
}

std::string describe(const test::SysvSegments& segments) {
    std::string out;
    for (const auto& s : segments) {
        char line[160];
        std::snprintf(line, sizeof line, "  id %d: %zu bytes, %lu attached, %s\n", s.id, s.bytes,
                      s.attachments, s.markedForRemoval() ? "marked for removal" : "not marked");
        out += line;
    }
    return out;
}

// Removes, with the object, what the run of `pid` left: the test itself never leaves a segment
// behind.
struct RemovesLeftovers {
    pid_t pid = 0;
    ~RemovesLeftovers() {
        for (const auto& s : pid != 0 ? test::sysvSegmentsOf(pid) : test::SysvSegments{}) {
            shmctl(s.id, IPC_RMID, nullptr);
        }
    }
};

// The X server under ptrace from the construction on: it runs on only as the test lets it, one
// system call at a time. Untraced again, and so running freely, with release() or the object.
class TracedServer {
public:
    explicit TracedServer(pid_t pid) : pid_(pid) {
        if (ptrace(PTRACE_SEIZE, pid_, nullptr,
                   reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD))) != 0) {
            error_ = std::string("ptrace refused: ") + std::strerror(errno);
            return;
        }
        traced_ = true;
        ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr);
        stopped_ = waitForStop(Clock::now() + 10s);
        if (!stopped_) {
            error_ = "the traced server did not stop";
        }
    }
    ~TracedServer() { release(); }
    TracedServer(const TracedServer&) = delete;
    TracedServer& operator=(const TracedServer&) = delete;

    bool ok() const { return traced_ && stopped_; }
    const std::string& error() const { return error_; }

    // Lets the server run until it is about to attach (shmat) a segment for which `wanted`
    // holds, and holds it there: that segment's id. Nothing when `bound` passed first or the
    // server ended.
    std::optional<int> holdAtAttach(const std::function<bool(int)>& wanted,
                                    std::chrono::seconds bound) {
        const auto until = Clock::now() + bound;
        while (ok()) {
            ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(signal_));
            signal_ = 0;
            stopped_ = false;
            if (!waitForStop(until)) {
                return std::nullopt;
            }
            stopped_ = true;
            if (!syscallStop_) {
                continue;
            }
            const auto id = attaching();
            if (id && wanted(*id)) {
                return id;
            }
        }
        return std::nullopt;
    }

    // The server goes on, untraced.
    void release() {
        if (!traced_) {
            return;
        }
        if (!stopped_) {
            ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr);
            waitForStop(Clock::now() + 10s);
        }
        ptrace(PTRACE_DETACH, pid_, nullptr, reinterpret_cast<void*>(signal_));
        traced_ = false;
    }

private:
    // At the entry of a system call: the segment it attaches when that is shmat.
    std::optional<int> attaching() const {
        __ptrace_syscall_info info{};
        const long size =
            ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof info), &info);
        if (size <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_shmat) {
            return std::nullopt;
        }
        return static_cast<int>(info.entry.args[0]);
    }

    // Waits for the server's next stop and says what it was: a system call's entry or exit, or a
    // signal it is to get (handed on when it goes on). False when it ended or `until` passed.
    bool waitForStop(Clock::time_point until) {
        int status = 0;
        for (auto idleSince = Clock::now();;) {
            const pid_t r = waitpid(pid_, &status, __WALL | WNOHANG);
            if (r == pid_) {
                break;
            }
            if (r < 0 || Clock::now() > until) {
                traced_ = r >= 0;
                return false;
            }
            // Quick while the server is busy; an idle one is looked at less often.
            if (Clock::now() - idleSince < 2ms) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(200us);
            }
        }
        if (!WIFSTOPPED(status)) {
            traced_ = false;  // it ended
            return false;
        }
        syscallStop_ = WSTOPSIG(status) == (SIGTRAP | 0x80);
        // A signal-delivery stop; not a group or interrupt stop (PTRACE_EVENT_STOP).
        if (!syscallStop_ && (status >> 16) != PTRACE_EVENT_STOP) {
            signal_ = WSTOPSIG(status);
        }
        return true;
    }

    pid_t pid_;
    bool traced_ = false;
    bool stopped_ = false;
    bool syscallStop_ = false;
    long signal_ = 0;  // to hand on when it goes on
    std::string error_;
};

// A round trip to `display`: true once the server answers.
bool answers(const char* display) {
    xcb_connection_t* c = xcb_connect(display, nullptr);
    bool ok = xcb_connection_has_error(c) == 0;
    if (ok) {
        xcb_get_input_focus_reply_t* r =
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        ok = r != nullptr;
        std::free(r);
    }
    xcb_disconnect(c);
    return ok;
}

// What runs the application with the interposer, with `more` settings of it.
QProcessEnvironment underTheHold(std::initializer_list<std::pair<const char*, QString>> more) {
    QProcessEnvironment environment;
    environment.insert("LD_PRELOAD", OVISTRA_SHM_HOLD_LIBRARY);
    environment.insert("OVISTRA_SHM_HOLD_MEMFD_NAME", "ovistra-shared-picture");
    environment.insert("OVISTRA_SHM_HOLD_MIN_BYTES", QString::number(kOwnSegment));
    // A sanitizer build wants its runtime first among the libraries; the interposer comes first.
    const QString asan = QProcessEnvironment::systemEnvironment().value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS",
                       asan + (asan.isEmpty() ? "" : " ") + "verify_asan_link_order=0");
    for (const auto& [name, value] : more) environment.insert(name, value);
    return environment;
}

// A desk and wide glasses; a session starts by itself at launch, and its capture thread makes the
// memory the X server grabs the desk into.
struct SharedMemoryEnds : ::testing::Test {
    test::TestMonitors monitors{{{"Desk", 0, 0, 1920, 1080}, {"XREAL-One", 1920, 0, 3840, 1080}}};
    static constexpr const char* kSessionSettings =
        R"({"autoStartEnabled": true, "advancedMode": true, "guideDialogEnabled": false,
            "launchReminderSuppressed": true, "sourceKey": "0-0-0-Desk",
            "outputKey": "0-0-0-XREAL-One", "depthQuality": "fast"})";
};

TEST_F(SharedMemoryEnds, AnEndWhileAThreadHoldsNewlyMadeMemoryLeavesNothing) {
    struct Case {
        const char* name;
        int signo;
        int exitCode;  // of a run that ends by itself; -1 for one the signal ends
    };
    const Case cases[] = {
        {"a kill", SIGKILL, -1},
        {"a quit", SIGTERM, 0},
        {"a crash", SIGSEGV, 128 + SIGSEGV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppUser user(kSessionSettings);
        const auto held = user.tmp() / "held";
        RemovesLeftovers leftovers;
        test::AppRun app(user, {.environment = underTheHold({
                                    {"OVISTRA_SHM_HOLD_LOG", QString::fromStdString(held)},
                                    {"OVISTRA_SHM_HOLD_THREAD", "vantor.capture"},
                                })});
        ASSERT_TRUE(app.started());
        const auto pid = static_cast<pid_t>(app.pid());
        leftovers.pid = pid;
        const auto until = Clock::now() + 60s;
        while (test::readFile(held).empty() && Clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(test::readFile(held).rfind("held ", 0), 0u)
            << "the capture thread made no shared memory within 60 s\n"
            << app.tail();
        app.signal(c.signo);
        ASSERT_TRUE(app.waitForExit(20s)) << "still running\n" << app.tail();
        if (c.exitCode >= 0) {
            EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.tail();
            EXPECT_EQ(app.exitCode(), c.exitCode) << app.tail();
        }
        // One marked for removal goes with its last attachment (the server's, as it sees the
        // connection close).
        test::SysvSegments left;
        for (const auto& s : test::sysvSegmentsOf(pid)) {
            if (!s.markedForRemoval()) {
                left.push_back(s);
            }
        }
        EXPECT_TRUE(left.empty()) << "segments the application made outlived it ("
                                  << test::readFile(held) << "):\n"
                                  << describe(left);
    }
}

// On a kernel without memory files.
TEST(SharedMemoryApp, AKillWhileTheServerHasNotAttachedASegmentLeavesNone) {
    PrivateXServer server("1920x1080x24");
    ASSERT_TRUE(server.ok());
    const auto serverPid = static_cast<pid_t>(server.pid());
    TracedServer traced(serverPid);
    if (!traced.ok() && traced.error().rfind("ptrace refused", 0) == 0) {
        GTEST_SKIP() << "the test cannot trace its own X server here: " << traced.error();
    }
    ASSERT_TRUE(traced.ok()) << traced.error();

    test::AppUser user(kSettings);
    QProcessEnvironment onServer;
    onServer.insert("DISPLAY", server.display());
    RemovesLeftovers leftovers;
    for (const auto& name : underTheHold({{"OVISTRA_SHM_NO_MEMFD", "1"}}).keys()) {
        onServer.insert(name, underTheHold({{"OVISTRA_SHM_NO_MEMFD", "1"}}).value(name));
    }
    test::AppRun app(user, {.environment = onServer});
    ASSERT_TRUE(app.started());
    const auto pid = static_cast<pid_t>(app.pid());
    leftovers.pid = pid;

    // The panel's background comes as soon as the panel is laid out, a second or so after the
    // launch.
    const auto held = traced.holdAtAttach(
        [&](int id) {
            const auto s = segment(id);
            return s && s->creator == pid && s->bytes >= kOwnSegment;
        },
        60s);
    ASSERT_TRUE(held) << "the server was not asked to attach a segment of 1 MiB or more that the "
                         "application made within 60 s\n"
                      << app.tail();
    // The application alone has it: it waits on the answer, which the server cannot give.
    const auto waiting = segment(*held);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->attachments, 1u);
    EXPECT_TRUE(maps(pid, *held));
    EXPECT_FALSE(maps(serverPid, *held));
    app.kill();
    ASSERT_FALSE(app.running());

    // The server goes on with the attach the killed application had sent.
    traced.release();
    ASSERT_TRUE(answers(server.display()));
    test::SysvSegments left = test::sysvSegmentsOf(pid);
    const auto settle = Clock::now() + 2s;
    while (!left.empty() && Clock::now() < settle) {
        std::this_thread::sleep_for(20ms);
        left = test::sysvSegmentsOf(pid);
    }
    EXPECT_TRUE(left.empty()) << "segments the killed application made outlived it:\n"
                              << describe(left) << "it was killed waiting on the attach of:\n"
                              << describe({*waiting});
}

}  // namespace
}  // namespace ovistra
