#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "common/AppLog.h"
#include "platform/EmergencyWrites.h"
#include "session/CrashLoggers.h"
#include "session/SessionTestSupport.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

// Raises `signo` in a child with the fatal-signal logger installed; returns the exit code and
// what the child wrote to the log file.
std::pair<int, std::string> crashInChild(int signo) {
    test::TempDir dir;
    const auto log = dir.path() / "ovistra.log";
    const test::ChildEnd end = test::runInChild([&](int) {
        CrashLoggers::installFatalSignalLogger(log);
        raise(signo);
    });
    return {end.exitCode, test::readFile(log)};
}

TEST(FatalSignalLogger, LogsTheSignalAndExitsWith128PlusIt) {
    const int fatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE};
    for (int signo : fatal) {
        auto [code, text] = crashInChild(signo);
        EXPECT_EQ(code, 128 + signo);
        const std::string expected = " === FATAL SIGNAL " + std::to_string(signo) + " ===\n";
        ASSERT_GE(text.size(), 13 + expected.size() - 1) << signo;
        // "HH:mm:ss.SSS" first, like every log line.
        EXPECT_EQ(text.substr(12), expected);
        EXPECT_EQ(text[2], ':');
        EXPECT_EQ(text[8], '.');
    }
}

// Like the log itself, the crash line is never written through a link in the log's place: a
// crash once appended it to whatever file the link led to.
TEST(FatalSignalLogger, NeverWritesThroughALinkInTheLogsPlace) {
    test::TempDir dir;
    const auto elsewhere = dir.path() / "notes";
    test::writeFile(elsewhere, "notes\n");
    const auto log = dir.path() / "ovistra.log";
    std::filesystem::create_symlink(elsewhere, log);
    const test::ChildEnd end = test::runInChild([&](int) {
        CrashLoggers::installFatalSignalLogger(log);
        raise(SIGABRT);
    });
    EXPECT_EQ(end.exitCode, 128 + SIGABRT);
    EXPECT_EQ(test::readFile(elsewhere), "notes\n");
    EXPECT_TRUE(std::filesystem::is_symlink(log));
}

TEST(FatalSignalLogger, Segfault) {
    auto [code, text] = crashInChild(SIGSEGV);
    EXPECT_EQ(code, 139);
    EXPECT_NE(text.find("=== FATAL SIGNAL 11 ==="), std::string::npos);
}

// Standard error says where the crash was (the thread and its frames); the log keeps its one line.
TEST(FatalSignalLogger, StandardErrorGetsTheThreadAndTheFrames) {
    test::TempDir dir;
    const auto log = dir.path() / "ovistra.log";
    const test::ChildEnd end = test::runInChild([&](int out) {
        dup2(out, STDERR_FILENO);
        CrashLoggers::installFatalSignalLogger(log);
        prctl(PR_SET_NAME, "vantor.crashes", 0, 0, 0);
        raise(SIGSEGV);
    });
    EXPECT_EQ(end.exitCode, 139);
    const std::string head = "crash: in thread vantor.crashes\n";
    ASSERT_EQ(end.written.substr(0, head.size()), head) << end.written;
    // Frames follow: at least the signal's trampoline and the test's own code.
    EXPECT_GE(
        std::count(end.written.begin() + static_cast<long>(head.size()), end.written.end(), '\n'),
        2)
        << end.written;
    const std::string text = test::readFile(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// The gamma's undo and the crash line share the one owner of the signals: the displays come back
// first and the line follows, whichever was set up first (a crash logger installed after the
// gamma's handler used to end the process before the gamma was restored).
TEST(FatalSignalLogger, RunsAfterTheDisplaysAreRestoredInEitherSetUpOrder) {
    for (bool gammaFirst : {true, false}) {
        SCOPED_TRACE(gammaFirst ? "gamma set up first" : "logger set up first");
        test::TempDir dir;
        const auto log = dir.path() / "ovistra.log";
        const std::string restore = "gamma restored\n";
        const test::ChildEnd end = test::runInChild([&](int out) {
            // The line goes to stdout as well as to the log: both ends in the one pipe show the
            // order of the two writes.
            dup2(out, STDOUT_FILENO);
            auto setUpGamma = [&] {
                platform::EmergencyWrites::add(out, {restore.begin(), restore.end()});
                platform::EmergencyWrites::runOnFatalSignal();
            };
            if (gammaFirst) {
                setUpGamma();
            }
            CrashLoggers::installFatalSignalLogger(log);
            if (!gammaFirst) {
                setUpGamma();
            }
            raise(SIGSEGV);
        });
        EXPECT_EQ(end.exitCode, 139);
        const std::string line = " === FATAL SIGNAL 11 ===\n";
        constexpr std::size_t kTimeOfDay = 12;  // "HH:mm:ss.SSS"
        ASSERT_EQ(end.written.size(), restore.size() + kTimeOfDay + line.size()) << end.written;
        EXPECT_EQ(end.written.substr(0, restore.size()), restore);
        EXPECT_EQ(end.written.substr(restore.size() + kTimeOfDay), line);
    }
}

TEST(UncaughtExceptionLogger, LinesCapTheStackAtTwelve) {
    std::vector<std::string> stack;
    for (int i = 0; i < 30; ++i) {
        stack.push_back("frame " + std::to_string(i));
    }
    auto lines = CrashLoggers::uncaughtExceptionLines("std::runtime_error", "", stack);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "=== UNCAUGHT EXCEPTION: std::runtime_error — no reason ===");
    EXPECT_EQ(lines[1], "  frame 0");
    EXPECT_EQ(lines[12], "  frame 11");
    EXPECT_EQ(CrashLoggers::uncaughtExceptionLines("E", "boom", {})[0],
              "=== UNCAUGHT EXCEPTION: E — boom ===");
}

// std::terminate with an exception in flight, as when one escapes a thread or a noexcept call.
[[noreturn]] void terminateWithException() {
    try {
        throw std::runtime_error("kaput");
    } catch (...) {
        std::terminate();
    }
}

TEST(UncaughtExceptionLogger, LogsThenHandsOverToAbort) {
    test::LogMark log;
    const auto logFile = AppLog::fileURL();
    AppLog::write("crash test begins");
    const test::ChildEnd end = test::runInChild([&](int) {
        CrashLoggers::installFatalSignalLogger(logFile);
        CrashLoggers::installUncaughtExceptionLogger();
        terminateWithException();
    });
    EXPECT_EQ(end.exitCode, 128 + SIGABRT);
    auto lines = log.lines();
    auto it = std::find(lines.begin(), lines.end(),
                        "=== UNCAUGHT EXCEPTION: std::runtime_error — kaput ===");
    ASSERT_NE(it, lines.end());
    EXPECT_EQ(std::find(it, lines.end(), "=== FATAL SIGNAL 6 ==="), lines.end() - 1);
    EXPECT_GT(lines.end() - it, 2);
    EXPECT_LE(lines.end() - it, 14);
}

}  // namespace
}  // namespace ovistra
