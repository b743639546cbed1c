// The real application with files that are not what they should be, and with a full data disk.
// A settings file or a record that is a FIFO once held the launch in open() for good (SIGTERM
// could not end it), a settings file that is a link to /dev/zero grew the process to 2 GB in
// 14 s, a full data folder turned depth off, although the packaged model was readable all the
// while, a log linked to /dev/null made it crw------- for the whole machine under a root run,
// and a cached model made unreadable stayed so, and depth off, at every launch.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "support/Tmpfs.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSettings =
    R"({"launchReminderSuppressed": true, "guideDialogEnabled": false})";
// The last step of a launch: the depth model loaded (or its failure said).
constexpr const char* kModelReady = "model ready \u00b7 quality=";
constexpr const char* kModelFailed = "model load FAILED";

bool isFifo(const fs::path& p) {
    std::error_code ec;
    return fs::is_fifo(fs::symlink_status(p, ec));
}

void quitWithZero(test::AppRun& app, const test::AppUser& user) {
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(20s)) << "SIGTERM did not end it\n" << user.tail();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << user.tail();
}

// Each file as the launch meets it: the launch goes to its end (the model loaded), says what it
// found in one line, leaves a FIFO or a device where it is, and a quit by signal ends with 0.
TEST(UnusualFilesApp, ALaunchNeverWaitsOnAFileThatIsNoRegularFile) {
    struct Case {
        const char* name;
        std::function<fs::path(const test::AppUser&)> make;  // gives the file it made
        std::string line;                            // what the log says, after the file's path
        std::function<void(const fs::path&)> check;  // the file after the run
    };
    const auto fifo = [](const fs::path& p) {
        fs::remove(p);
        fs::create_directories(p.parent_path());
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
        return p;
    };
    const auto stillAFifo = [](const fs::path& p) { EXPECT_TRUE(isFifo(p)) << "left where it is"; };
    const Case cases[] = {
        {"settings as a FIFO", [&](const test::AppUser& u) { return fifo(u.settingsFile()); },
         " is a FIFO, not a regular file \u2014 left where it is and ignored, using defaults, "
         "nothing will be saved",
         stillAFifo},
        {"settings as a link to /dev/zero",
         [](const test::AppUser& u) {
             fs::remove(u.settingsFile());
             fs::create_symlink("/dev/zero", u.settingsFile());
             return u.settingsFile();
         },
         " is a link to a character device (/dev/zero), not a regular file \u2014 left where it "
         "is and ignored, using defaults, nothing will be saved",
         [](const fs::path& p) {
             std::error_code ec;
             EXPECT_EQ(fs::read_symlink(p, ec), "/dev/zero") << "left where it is";
             EXPECT_TRUE(fs::is_character_file("/dev/zero"));
         }},
        {"display record as a FIFO",
         [&](const test::AppUser& u) { return fifo(u.stateFolder() / "display-changes.json"); },
         " is a FIFO, not a regular file \u2014 left where it is and ignored", stillAFifo},
        {"sound record as a FIFO",
         [&](const test::AppUser& u) { return fifo(u.stateFolder() / "sound-route.json"); },
         " is a FIFO, not a regular file \u2014 left where it is and ignored", stillAFifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppUser user(kSettings);
        const fs::path file = c.make(user);
        const std::string prefix =
            (file.filename() == "settings.json" ? "settings: " : "record: ") + file.string();
        test::AppRun app(user);
        // Seconds on a loaded machine; the launch that waited on the FIFO never got there.
        if (!app.waitForLine(kModelReady, 1, 60s)) {
            ADD_FAILURE() << "the launch did not finish\n" << user.tail();
            continue;
        }
        EXPECT_EQ(user.count(prefix + c.line), 1) << user.tail();
        EXPECT_EQ(user.count(kModelFailed), 0);
        ASSERT_NO_FATAL_FAILURE(quitWithZero(app, user));
        c.check(file);
    }
}

// A settings file far past any real one (valid JSON all the same) is kept aside at once, not
// parsed for minutes; the launch goes on with the defaults and saves them anew.
TEST(UnusualFilesApp, ASettingsFileTooLargeIsKeptAside) {
    test::AppUser user(kSettings);
    const std::string huge = R"({"pad": ")" + std::string(6 << 20, 'x') + R"("})";
    test::writeFile(user.settingsFile(), huge);
    test::AppRun app(user);
    ASSERT_TRUE(app.waitForLine(kModelReady, 1, 60s)) << user.tail();
    const fs::path folder = user.settingsFile().parent_path();
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().rfind("settings.json.corrupt-", 0) == 0) {
            aside.push_back(e.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), huge) << "kept byte for byte";
    EXPECT_EQ(user.count("settings: " + user.settingsFile().string() + " is too large (" +
                         std::to_string(huge.size()) + " bytes; at most 4194304) \u2014 kept as " +
                         aside[0].string() + ", using defaults"),
              1)
        << user.tail();
    ASSERT_NO_FATAL_FAILURE(quitWithZero(app, user));
}

// XDG_DATA_HOME on a full tmpfs and no model cached yet: the copy cannot be made, which is said
// once, and the packaged model is loaded from where it is: depth works.
TEST(UnusualFilesApp, AFullDataFolderCostsTheModelCopyNotTheDepth) {
    OVISTRA_NEED_TMPFS();
    test::AppUser user(kSettings);
    test::Tmpfs data(user.dataHome(), 64 * 1024);
    ASSERT_TRUE(data.ok()) << data.why();
    ASSERT_TRUE(data.fill());
    test::AppRun app(user);
    ASSERT_TRUE(app.waitForLine(kModelReady, 1, 60s)) << user.tail();
    EXPECT_EQ(user.count(kModelFailed), 0) << user.tail();
    EXPECT_EQ(user.count("model cache: cannot keep a copy of DepthCoreF16"), 1) << user.tail();
    const auto lines = user.logLines();
    const auto said = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("model cache: cannot keep a copy of DepthCoreF16", 0) == 0;
    });
    ASSERT_NE(said, lines.end());
    EXPECT_NE(said->find("No space left on device) \u2014 loading it from "), std::string::npos)
        << *said;
    ASSERT_NO_FATAL_FAILURE(quitWithZero(app, user));
}

// The log's place linked to something that is no log of the user's: a device node of the test's
// own (/dev/null's numbers; making one needs root, as CI runs) and a regular file elsewhere. The
// launch goes to its end with every line on standard output and error, where one notice says
// what the log is, and what the link leads to keeps its mode and bytes.
TEST(UnusualFilesApp, ALogLinkedElsewhereIsNeitherWrittenNorChanged) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
        std::string what;  // the kind the notice names after "a symbolic link to "
    };
    std::vector<Case> cases = {
        {"regular file",
         [](const fs::path& p) {
             test::writeFile(p, "notes\n");
             return ::chmod(p.c_str(), 0644) == 0;
         },
         "a regular file"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"character device",
                         [](const fs::path& p) {
                             return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                         },
                         "a character device"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppUser user(kSettings);
        const test::TempDir elsewhere;
        const fs::path target = elsewhere.path() / "target";
        ASSERT_TRUE(c.make(target)) << std::strerror(errno);
        fs::create_directories(user.stateFolder());
        fs::create_symlink(target, user.logFile());
        struct stat before {};
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        test::AppRun app(user);
        // Written through the link instead, the lines would show in the log's place.
        const auto ended = [&] {
            return app.occurrencesInOutput(kModelReady) > 0 ||
                   app.occurrencesInOutput(kModelFailed) > 0 || user.count(kModelReady) > 0 ||
                   !app.running();
        };
        EXPECT_TRUE(test::processEventsUntil(ended, 60s)) << app.tail();
        EXPECT_EQ(app.occurrencesInOutput(kModelReady), 1) << app.tail();
        ASSERT_NO_FATAL_FAILURE(quitWithZero(app, user));
        const std::string notice = "ovistra: the log file " + user.logFile().string() +
                                   " is not a regular file this user owns (it is a symbolic "
                                   "link to " +
                                   c.what + " (" + target.string() +
                                   ")); log lines go to standard error\n";
        EXPECT_EQ(app.occurrencesInOutput(notice), 1) << app.output().substr(0, 2000);
        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(test::readFile(target), "notes\n");
        }
        EXPECT_TRUE(fs::is_symlink(user.logFile())) << "left where it is";
    }
}

// A cached model made unreadable (chmod 000): the launch replaces the copy with one that reads
// and loads it; depth works. As root a mode does not stop a read, so the runs are another
// user's.
TEST(UnusualFilesApp, AnUnreadableCachedModelIsCopiedAfreshAndLoaded) {
    test::AppUser user(kSettings);
    ASSERT_TRUE(user.runAsAnotherUserWhenRoot(65534, 65534));
    {
        test::AppRun app(user);
        ASSERT_TRUE(app.waitForLine(kModelReady, 1, 60s)) << user.tail();
        ASSERT_NO_FATAL_FAILURE(quitWithZero(app, user));
    }
    const fs::path cached =
        user.dataHome() / "Vantor" / "DepthCoreF16Balanced169.onnx";  // the default quality
    ASSERT_TRUE(fs::is_regular_file(cached)) << user.tail();
    struct stat made {};
    ASSERT_EQ(::stat(cached.c_str(), &made), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(made.st_uid, 65534u) << "the runs were not the other user's";
    }
    ASSERT_EQ(::chmod(cached.c_str(), 0), 0);

    test::AppRun app(user);
    const auto ended = [&] {
        return user.count(kModelReady) == 2 || user.count(kModelFailed) > 0 || !app.running();
    };
    ASSERT_TRUE(test::processEventsUntil(ended, 60s)) << user.tail();
    EXPECT_EQ(user.count(kModelFailed), 0) << user.tail();
    EXPECT_EQ(user.count(kModelReady), 2) << user.tail();
    EXPECT_EQ(
        user.count(
            "model cache: replacing the stale or unreadable copy of DepthCoreF16Balanced169.onnx"),
        1)
        << user.tail();
    EXPECT_EQ(fs::status(cached).permissions(), fs::perms(0644));
    ASSERT_NO_FATAL_FAILURE(quitWithZero(app, user));
}

}  // namespace
}  // namespace ovistra
