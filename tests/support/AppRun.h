#pragma once

#include <sys/types.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace ovistra::test {

// One user of the real application: settings, state (the log, the records), data, runtime and
// temporary folders of its own, so that runs of other tests never meet it, nor the person's own
// instance that runs beside the tests (without XDG_RUNTIME_DIR it keeps its lock in
// $TMPDIR/runtime-<user>, where every launch looks for one). Several runs of one user share them,
// as launches of one person do.
class AppUser {
public:
    // In a home of its own, removed with the user.
    explicit AppUser(const std::string& settingsJson);
    // In `home`, which the test made (with a small tmpfs mounted in it, say) and removes.
    AppUser(const std::filesystem::path& home, const std::string& settingsJson);

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path settingsFile() const;
    std::filesystem::path stateFolder() const;
    std::filesystem::path logFile() const;
    // XDG_DATA_HOME.
    std::filesystem::path dataHome() const;
    // XDG_RUNTIME_DIR, mode 0700: where the one-instance lock is looked for first.
    std::filesystem::path runtime() const;
    // TMPDIR, mode 0700: Qt's last-resort runtime folder, runtime-<user>, is made in it.
    const std::filesystem::path& tmp() const { return tmp_.path(); }
    // The variables that make these folders the user's (and HOME, for a user of another id).
    QProcessEnvironment environment() const;

    // From now on the runs are those of the user `uid` (group `gid`), who is given every folder
    // of this one: as root that is the only way a mode of 000 stops a read. Without root the
    // test's own user stays the user, whom such a mode stops already. That user runs a copy of
    // the application laid out in a folder of this one's (see program()) and starts in the home.
    // A failure says what could not be laid out or given, or which folder that user cannot reach.
    ::testing::AssertionResult runAsAnotherUserWhenRoot(uid_t uid, gid_t gid);
    // The ids the runs take, when not the test's own.
    const std::optional<std::pair<uid_t, gid_t>>& runAs() const { return runAs_; }
    // The binary the runs start: the build tree's, or for another user its copy.
    std::filesystem::path program() const;

    // The log, whole and as lines without their time of day.
    std::string log() const;
    std::vector<std::string> logLines() const;
    // Log lines that begin with `prefix`.
    int count(const std::string& prefix) const;
    // Where `text` is in the log, also within a line.
    int occurrences(const std::string& text) const;
    std::string tail(std::size_t n = 12) const;

private:
    void prepare(const std::string& settingsJson) const;

    std::optional<TempDir> own_;
    std::filesystem::path home_;
    // Not in the home: a test may fill the home's file system.
    TempDir tmp_;
    std::optional<std::pair<uid_t, gid_t>> runAs_;
    // The copy of the application another user runs: the build tree may be where only its owner
    // can pass (a clone in /root).
    std::optional<TempDir> application_;
};

// How a run is started, beyond its user's folders.
struct Launch {
    QStringList arguments{};
    // Set on top of the user's environment (DISPLAY for another X server, PATH for a stand-in
    // program).
    QProcessEnvironment environment{};
    // Taken out of it, as cron or ssh start a program without XDG_RUNTIME_DIR.
    QStringList unset{};
    // Signals the run inherits ignored, as `nohup` leaves SIGHUP; every other one is at its
    // default action and none is blocked, as a desktop launcher starts it.
    std::vector<int> ignoredSignals{};
    // The folder it starts in; empty: the test's own working folder.
    std::filesystem::path workingDirectory{};
};

// One launch of the application binary as `user`, started by the constructor and killed by the
// destructor when it still runs. Its standard output and error go to a file of its own. When the
// case has failed by the time the run goes away, the run says on standard error whether it was
// still running, how it ended and the last lines of its log and output: a crash of the
// application must not read as a timeout of what the case waited for. A run still there then
// (a wait for its start-up, a line or its exit ran out) adds the stacks of all its threads
// before it is killed: a quit that never finishes must not read as a slow machine.
class AppRun {
public:
    explicit AppRun(const AppUser& user, const Launch& launch = {});
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    const AppUser& user() const { return user_; }
    bool started() const { return started_; }
    // The process id it was started with, also once it has ended.
    qint64 pid() const { return pid_; }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Sends `signo` while it runs; nothing once it has ended (its id may be another's by then).
    void signal(int signo);
    void kill();
    // SIGTERM, the application's own quit: true when it ended by itself within 20 s.
    bool quit();
    bool waitForExit(std::chrono::milliseconds bound);
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    int exitCode() const { return process_.exitCode(); }
    bool exitedNormally() const {
        return !running() && process_.exitStatus() == QProcess::NormalExit;
    }

    // The user's log (every run of the user writes it).
    std::string log() const { return user_.log(); }
    std::vector<std::string> logLines() const { return user_.logLines(); }
    int count(const std::string& prefix) const { return user_.count(prefix); }
    int occurrences(const std::string& text) const { return user_.occurrences(text); }
    // Whether `times` log lines begin with `prefix` within `bound`, while this runs.
    bool waitForLine(const std::string& prefix, int times, std::chrono::milliseconds bound);
    // Whether `text` is in the log `times` times within `bound`.
    bool waitFor(const std::string& text, int times = 1,
                 std::chrono::milliseconds bound = std::chrono::seconds(60));

    // What this run wrote to standard output and standard error: every log line is echoed
    // there, also while the log file cannot be written, and before it is open.
    std::string output() const;
    int occurrencesInOutput(const std::string& text) const;
    bool waitForOutput(const std::string& text, int times = 1,
                       std::chrono::milliseconds bound = std::chrono::seconds(60));
    // The log's last lines and this run's output.
    std::string tail(std::size_t n = 12) const;
    // Whether it still runs, else how it ended ("exited with status 0", "killed by signal 11
    // (Segmentation fault)"), as far as the process has been reaped.
    std::string howItEnded();
    // That, the last lines of the log and of the output, and while it still runs the stacks of
    // its threads.
    std::string failureReport();
    // The stacks of every thread of the running process as gdb gives them (`thread apply all
    // bt`, the main thread first, bounded in time and size), else why there are none: gdb
    // missing, the attach refused.
    std::string threadStacks();

    // The run's disposition of `signo`, as the kernel reports it.
    bool catches(int signo) const { return inSignalSet("SigCgt:", signo); }
    bool ignores(int signo) const { return inSignalSet("SigIgn:", signo); }
    // True once the program's own code runs. Before that the dynamic loader maps and links its
    // ~150 libraries (about 40 ms on an idle machine, up to 2 s on a loaded one), a time in which
    // no program can catch a signal; the first thing the program does is to catch the quit
    // signals, or (before that was moved to the very start) to ignore SIGPIPE.
    bool programCodeRuns() const;
    // Waits until `delay` after the start, and at least until the program's own code runs;
    // true when that made the wait longer.
    bool waitSinceStart(std::chrono::milliseconds delay);

private:
    // Whether `signo` is in the set that /proc/<pid>/status gives on its line `field`.
    bool inSignalSet(const char* field, int signo) const;

    const AppUser& user_;
    TempDir dir_;
    QProcess process_;
    bool started_ = false;
    qint64 pid_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
};

}  // namespace ovistra::test
