#include "support/AppRun.h"

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/LogMark.h"

namespace ovistra::test {

namespace {

namespace fs = std::filesystem;

int occurrencesIn(const std::string& all, const std::string& text) {
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

QString qpath(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// gdb attaches, reads the symbols of the application's ~150 libraries and walks every thread:
// 8 to 10 s here on two idle cores, 42 s and more than 60 s with six busy loops and three other
// real-binary cases on them.
constexpr std::chrono::seconds kStacksBound{120};
// Some 40 threads of 10 to 40 frames each; a runaway recursion would give far more.
constexpr std::size_t kStacksCap = 128 * 1024;

// The first line of `file` that begins with `field`, without it; empty when there is none.
std::string fieldOf(const fs::path& file, const std::string& field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) {
            const auto at = line.find_first_not_of(" \t", field.size());
            return at == std::string::npos ? std::string() : line.substr(at);
        }
    }
    return {};
}

// The head of `text` when it is longer than `cap`: the main thread comes first.
std::string bounded(const std::string& text, std::size_t cap) {
    if (text.size() <= cap) {
        return text;
    }
    return text.substr(0, cap) + "\n[... the last " + std::to_string(text.size() - cap) +
           " bytes of gdb's output left out ...]\n";
}

}  // namespace

AppUser::AppUser(const std::string& settingsJson) : own_(std::in_place), home_(own_->path()) {
    prepare(settingsJson);
}

AppUser::AppUser(const fs::path& home, const std::string& settingsJson) : home_(home) {
    prepare(settingsJson);
}

void AppUser::prepare(const std::string& settingsJson) const {
    const auto settings = settingsFile();
    fs::create_directories(settings.parent_path());
    writeFile(settings, settingsJson);
    fs::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
}

fs::path AppUser::settingsFile() const {
    return home_ / "config" / "Ovistra" / "settings.json";
}
fs::path AppUser::stateFolder() const {
    return home_ / "state" / "Ovistra";
}
fs::path AppUser::logFile() const {
    return stateFolder() / "ovistra.log";
}
fs::path AppUser::dataHome() const {
    return home_ / "data";
}
fs::path AppUser::runtime() const {
    return home_ / "runtime";
}

QProcessEnvironment AppUser::environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", qpath(home_ / "config"));
    env.insert("XDG_STATE_HOME", qpath(home_ / "state"));
    env.insert("XDG_DATA_HOME", qpath(dataHome()));
    env.insert("XDG_RUNTIME_DIR", qpath(runtime()));
    env.insert("TMPDIR", qpath(tmp()));
    if (runAs_) {
        // Caches of libraries (Mesa's shaders, POCL's kernels) go where that user may write: the
        // run's own cache folder is the runner's alone.
        env.insert("HOME", qpath(home_));
        env.insert("XDG_CACHE_HOME", qpath(home_ / "cache"));
    }
    return env;
}

::testing::AssertionResult AppUser::runAsAnotherUserWhenRoot(uid_t uid, gid_t gid) {
    if (::geteuid() != 0) {
        return ::testing::AssertionSuccess();
    }
    // The build tree's layout, the binary with resources/ beside it (where the application looks
    // first), in a folder of the case's own that others may read: about 30 MB, copied in some
    // tens of milliseconds. Not linked: a symbolic link leads back into the build tree, and a hard
    // link cannot reach from another file system.
    const fs::path built = OVISTRA_APP_BINARY;
    application_.emplace();
    const fs::path& app = application_->path();
    std::error_code ec;
    fs::copy_file(built, app / built.filename(), ec);
    if (!ec) {
        fs::copy(built.parent_path() / "resources", app / "resources", fs::copy_options::recursive,
                 ec);
    }
    if (ec || ::chmod(app.c_str(), 0755) != 0) {
        return ::testing::AssertionFailure()
               << "the application could not be laid out in " << app << ": "
               << (ec ? ec.message() : std::string(std::strerror(errno)));
    }
    for (const fs::path& top : {home_, tmp()}) {
        bool given = ::chown(top.c_str(), uid, gid) == 0;
        for (auto it = fs::recursive_directory_iterator(top, ec);
             given && !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            given = ::lchown(it->path().c_str(), uid, gid) == 0;
        }
        if (!given || ec) {
            return ::testing::AssertionFailure()
                   << top << " could not be given to uid " << uid << ": "
                   << (ec ? ec.message() : std::string(std::strerror(errno)));
        }
    }
    runAs_ = {uid, gid};
    // What that user needs, tried as that user: every folder above them must let others pass.
    const std::vector<fs::path> needed = {program(), home_, tmp()};
    const ChildEnd tried = runInChild([&](int out) {
        int failed[2] = {-1, 0};  // the index in `needed` (-1: the ids), errno
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0) {
            failed[1] = errno;
        } else {
            for (std::size_t i = 0; i < needed.size(); ++i) {
                if (::access(needed[i].c_str(), X_OK) != 0) {
                    failed[0] = static_cast<int>(i);
                    failed[1] = errno;
                    break;
                }
            }
        }
        if (failed[1] != 0) {
            [[maybe_unused]] const auto n = ::write(out, failed, sizeof failed);
        }
    });
    if (tried.exitCode != 0) {
        return ::testing::AssertionFailure() << "the check as uid " << uid << " did not finish";
    }
    if (tried.written.size() == 2 * sizeof(int)) {
        int failed[2];
        std::memcpy(failed, tried.written.data(), sizeof failed);
        if (failed[0] < 0) {
            return ::testing::AssertionFailure()
                   << "cannot become uid " << uid << ": " << std::strerror(failed[1]);
        }
        return ::testing::AssertionFailure()
               << "uid " << uid << " cannot reach " << needed[static_cast<std::size_t>(failed[0])]
               << " (" << std::strerror(failed[1]) << "): the case's folders are in TMPDIR ("
               << fs::temp_directory_path() << "), which other users must be able to pass, as "
               << "scripts/run-tests.sh makes it";
    }
    return ::testing::AssertionSuccess();
}

fs::path AppUser::program() const {
    const fs::path built = OVISTRA_APP_BINARY;
    return application_ ? application_->path() / built.filename() : built;
}

std::string AppUser::log() const {
    return readFile(logFile());
}
std::vector<std::string> AppUser::logLines() const {
    return logLinesOf(logFile());
}

int AppUser::count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : logLines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

int AppUser::occurrences(const std::string& text) const {
    return occurrencesIn(log(), text);
}

std::string AppUser::tail(std::size_t n) const {
    const auto lines = logLines();
    std::string out;
    for (std::size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
        out += lines[i] + "\n";
    }
    return out;
}

AppRun::AppRun(const AppUser& user, const Launch& launch) : user_(user) {
    auto env = user.environment();
    env.insert(launch.environment);
    for (const auto& name : launch.unset) env.remove(name);
    process_.setProcessEnvironment(env);
    process_.setProgram(qpath(user.program()));
    process_.setArguments(launch.arguments);
    if (!launch.workingDirectory.empty()) {
        process_.setWorkingDirectory(qpath(launch.workingDirectory));
    } else if (user.runAs()) {
        // The test's own working folder is in the build tree.
        process_.setWorkingDirectory(qpath(user.home()));
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(qpath(dir_.path() / "output.txt"));
    const std::vector<int> ignored = launch.ignoredSignals;
    const auto runAs = user.runAs();
    // The test process's own dispositions and mask (gtest, Qt, the test script) must not reach
    // the run; only async-signal-safe calls here, after the fork. A run that should be another
    // user's and cannot become it does not run at all.
    process_.setChildProcessModifier([ignored, runAs] {
        if (runAs && (::setgroups(0, nullptr) != 0 ||
                      ::setresgid(runAs->second, runAs->second, runAs->second) != 0 ||
                      ::setresuid(runAs->first, runAs->first, runAs->first) != 0)) {
            ::_exit(127);
        }
        startSignalsAsALauncherDoes(ignored);
        // A timed-out case attaches gdb, a child of the test as the run is, not its parent: under
        // kernel.yama.ptrace_scope 1 only an ancestor may attach unless the run names it.
        ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(::getppid()), 0, 0, 0);
    });
    process_.start();
    started_ = process_.waitForStarted(10000);
    pid_ = process_.processId();
    startedAt_ = std::chrono::steady_clock::now();
}

AppRun::~AppRun() {
    if (::testing::Test::HasFailure()) {
        const std::string report =
            started_ ? failureReport()
                     : "--- the application (" + user_.program().string() +
                           ") did not start: " + process_.errorString().toStdString() + "\n";
        std::fprintf(stderr, "%s", report.c_str());
        std::fflush(stderr);
    }
    kill();
}

std::string AppRun::howItEnded() {
    // Reaps an ended process that no event or wait has noticed yet.
    if (process_.state() != QProcess::NotRunning) {
        process_.waitForFinished(0);
    }
    if (process_.state() != QProcess::NotRunning) {
        return "still running";
    }
    if (process_.exitStatus() == QProcess::NormalExit) {
        return "exited with status " + std::to_string(process_.exitCode());
    }
    // Qt gives a killed process's signal as its exit code.
    const int signo = process_.exitCode();
    return "killed by signal " + std::to_string(signo) + " (" + ::strsignal(signo) + ")";
}

std::string AppRun::failureReport() {
    const std::string ended = howItEnded();
    // Where it is before anything else: the log and output are read while it stands still.
    const std::string stacks = running() ? "--- the stacks of its threads:\n" + threadStacks() : "";
    std::string lastOutput = output();
    constexpr std::size_t kOutputTail = 4000;
    if (lastOutput.size() > kOutputTail) {
        lastOutput = "..." + lastOutput.substr(lastOutput.size() - kOutputTail);
    }
    return "--- the application (pid " + std::to_string(pid()) + ", as the case failed): " + ended +
           "\n--- the last lines of its log (" + user_.logFile().string() + "):\n" +
           user_.tail(40) + "--- the end of its standard output and error:\n" + lastOutput + "\n" +
           stacks + "--- end of the application's report\n";
}

std::string AppRun::threadStacks() {
    if (!running()) {
        return "(it has ended: no stacks)\n";
    }
    const std::string pid = std::to_string(pid_);
    const std::string state = fieldOf("/proc/" + pid + "/status", "State:");
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty()) {
        return "(gdb is not installed, so no stacks; scripts/install-deps.sh installs it; the "
               "kernel's state of the process: " +
               state + ")\n";
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // No ~/.gdbinit, no symbol server asked over the network, and no pretty printers: their
    // scripts cost time and wrote Python errors into frames whose values were optimised out. The
    // main thread first: a gdb cut off at the bound under load had listed 20 of 23 threads, and
    // not the main one, which comes last by default.
    p.start(gdb, {"-nx", "-batch", "-iex", "set debuginfod enabled off", "-iex",
                  "set auto-load python-scripts off", "-p", QString::fromStdString(pid), "-ex",
                  "thread apply all -ascending bt"});
    if (!p.waitForStarted(10000)) {
        return "(gdb did not start: " + p.errorString().toStdString() +
               "; the kernel's state of the process: " + state + ")\n";
    }
    const auto start = std::chrono::steady_clock::now();
    const bool finished = p.waitForFinished(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kStacksBound).count()));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    const std::string out = p.readAll().toStdString();
    std::string head = "(by gdb in " + std::to_string(took.count()) + " ms; the kernel's state " +
                       "of the process: " + state + ")\n";
    if (!finished) {
        head += "(gdb did not finish within " + std::to_string(kStacksBound.count()) +
                " s and was killed: what it gave by then)\n";
    }
    if (out.find("ptrace: Operation not permitted") != std::string::npos) {
        const std::string scope = fieldOf("/proc/sys/kernel/yama/ptrace_scope", "");
        head += "(gdb may not attach: ptrace refused; kernel.yama.ptrace_scope is " +
                (scope.empty() ? std::string("not set") : scope) + ")\n";
    }
    return head + bounded(out, kStacksCap) + "\n";
}

void AppRun::signal(int signo) {
    // processId() is 0 once the process has ended, and kill(0, ...) would signal the test's own
    // process group.
    if (const qint64 id = process_.processId(); id > 0) {
        ::kill(static_cast<pid_t>(id), signo);
    }
}

void AppRun::kill() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

bool AppRun::quit() {
    signal(SIGTERM);
    return waitForExit(std::chrono::seconds(20)) && process_.exitStatus() == QProcess::NormalExit;
}

bool AppRun::waitForExit(std::chrono::milliseconds bound) {
    return process_.state() == QProcess::NotRunning ||
           process_.waitForFinished(static_cast<int>(bound.count()));
}

bool AppRun::waitForLine(const std::string& prefix, int times, std::chrono::milliseconds bound) {
    processEventsUntil([&] { return user_.count(prefix) >= times || !running(); }, bound);
    return user_.count(prefix) >= times;
}

bool AppRun::waitFor(const std::string& text, int times, std::chrono::milliseconds bound) {
    return processEventsUntil([&] { return occurrences(text) >= times; }, bound);
}

std::string AppRun::output() const {
    return readFile(dir_.path() / "output.txt");
}

int AppRun::occurrencesInOutput(const std::string& text) const {
    return occurrencesIn(output(), text);
}

bool AppRun::waitForOutput(const std::string& text, int times, std::chrono::milliseconds bound) {
    return processEventsUntil([&] { return occurrencesInOutput(text) >= times; }, bound);
}

std::string AppRun::tail(std::size_t n) const {
    return user_.tail(n) + "standard output and error:\n" + output();
}

bool AppRun::inSignalSet(const char* field, int signo) const {
    std::ifstream in("/proc/" + std::to_string(process_.processId()) + "/status");
    const std::string prefix = field;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            const unsigned long long set = std::stoull(line.substr(prefix.size()), nullptr, 16);
            return (set & (1ULL << (signo - 1))) != 0;
        }
    }
    return false;
}

bool AppRun::programCodeRuns() const {
    return catches(SIGTERM) || ignores(SIGPIPE);
}

bool AppRun::waitSinceStart(std::chrono::milliseconds delay) {
    std::this_thread::sleep_until(startedAt_ + delay);
    bool longer = false;
    while (!programCodeRuns() && process_.state() != QProcess::NotRunning) {
        longer = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return longer;
}

}  // namespace ovistra::test
