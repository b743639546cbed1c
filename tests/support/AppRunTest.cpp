// The launcher's own word when a case fails while the application still runs: three cases hung
// under load without a line that showed whether the application waited on itself or was only
// slow. Each row runs a case that fails on purpose in a process of its own, as a real case fails.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "support/AppRun.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set in the process of its own: the file where it writes the run's process id.
constexpr const char* kInnerRun = "OVISTRA_APP_RUN_FAILING_CASE";

// The kernel's name of process `pid`; empty once there is none.
std::string commandOf(const std::string& pid) {
    std::string name = test::readFile("/proc/" + pid + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// A run that has started and stands still (SIGSTOP, as a process stuck where the scheduler never
// comes back to it), and a wait for a line it never writes that runs out: the case fails.
void failWithAStoppedRun(const fs::path& pidFile) {
    test::AppUser user(R"({"launchReminderSuppressed": true, "guideDialogEnabled": false,
                           "hotkeysEnabled": true})");
    test::AppRun app(user);
    ASSERT_TRUE(app.waitForLine("hotkey: registered", 1, 60s)) << app.tail();
    test::writeFile(pidFile, std::to_string(app.pid()));
    app.signal(SIGSTOP);
    EXPECT_TRUE(app.waitForLine("a line the application never writes", 1, 1s));
}

TEST(AppRun, ACaseThatFailsWhileTheApplicationRunsPrintsItsStacksAndEndsIt) {
    if (const char* pidFile = std::getenv(kInnerRun)) {
        failWithAStoppedRun(pidFile);
        return;
    }
    const test::TempDir dir;
    const fs::path noGdb = dir.path() / "no-gdb";
    fs::create_directory(noGdb);
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> set;
        // What the failure's report holds.
        std::vector<std::string> says;
        bool stacks;
    } cases[] = {
        {"gdb installed", {}, {"the kernel's state of the process: T (stopped)"}, true},
        // A developer's machine without it; the run finds its programs by path, not in PATH.
        {"gdb missing",
         {{"PATH", noGdb.string()}},
         {"gdb is not installed, so no stacks", "the kernel's state of the process: T (stopped)"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path pidFile = dir.path() / (std::string(c.what) + ".pid");
        auto set = c.set;
        set.emplace_back(kInnerRun, pidFile.string());
        std::string output;
        EXPECT_FALSE(test::passesInAProcessOfItsOwn(set, {}, &output)) << output;
        test::writeFile(test::outputDir() / ("app-run-failure-" + std::string(c.what) + ".txt"),
                        output);
        const std::string pid = test::readFile(pidFile);
        ASSERT_FALSE(pid.empty()) << output;
        EXPECT_NE(
            output.find("--- the application (pid " + pid + ", as the case failed): still running"),
            std::string::npos)
            << output;
        for (const auto& text : c.says) {
            EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
        }
        // The main thread, down to the program's own main(), where the event loop runs.
        const auto thread1 = output.find("\nThread 1 (Thread 0x");
        const std::string mainThread =
            thread1 == std::string::npos
                ? ""
                : output.substr(thread1, output.find("\n\n", thread1 + 1) - thread1);
        EXPECT_EQ(mainThread.find("(LWP " + pid + ")") != std::string::npos, c.stacks) << output;
        EXPECT_EQ(
            std::regex_search(mainThread, std::regex(R"(\n#[0-9]+ +(0x[0-9a-f]+ in )?main ?\()")),
            c.stacks)
            << output;
        EXPECT_NE(commandOf(pid), "ovistra") << "ended after its report";
    }
}

}  // namespace
}  // namespace ovistra
