/*
 * Gives tests their surroundings: temporary folders, file contents, picture comparison, waiting on
 * the Qt event loop, and code run in another process. There are two ways into another process. One
 * starts this executable again for the current case, with a changed environment and fresh signal
 * dispositions, and judges it by its exit and printed result; the other only forks, and collects
 * through a pipe what the child wrote. The functions share no state, so they can be called in any
 * order.
 */
#include "support/TestSupport.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

namespace ovistra::test {

// mkdtemp replaces the six X in place, so the pattern holds the real folder name afterwards.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovistra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    namespace fs = std::filesystem;
    // Errors go into ec throughout, because an exception leaving a destructor would end the test
    // process.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so they can be removed. A
    // link is never followed: tests link to /dev/null and /dev/zero, and as root adding owner rwx
    // through such a link once made the machine's /dev/null 0766.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec)) {
            continue;
        }
        // The iterator opens a folder only when it is incremented, so the rights added here come
        // in time to descend into a folder of mode 0.
        fs::permissions(it->path(), fs::perms::owner_all,
                        fs::perm_options::add | fs::perm_options::nofollow, ec);
    }
    // The walk yields only what lies below path_, so the folder itself gets its rights separately.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                    ec);
    fs::remove_all(path_, ec);
}

void startSignalsAsALauncherDoes(const std::vector<int>& ignored) {
    // Ignored signals and the blocked mask survive an exec, so both must be reset here. SIGKILL
    // and SIGSTOP refuse a new action, and that failure is passed over.
    for (int signo = 1; signo < NSIG; ++signo) {
        ::signal(signo, SIG_DFL);
    }
    for (int signo : ignored) {
        ::signal(signo, SIG_IGN);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool passesInAProcessOfItsOwn(const std::vector<std::pair<std::string, std::string>>& set,
                              const std::vector<std::string>& unset, std::string* output,
                              const std::vector<int>& ignored) {
    // This is null outside a running case, so the function may only be called from within one.
    const ::testing::TestInfo* current = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : set) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    for (const auto& name : unset) {
        environment.remove(QString::fromStdString(name));
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([ignored] { startSignalsAsALauncherDoes(ignored); });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(current->test_suite_name()),
                          QString::fromUtf8(current->name()))});
    const bool ended = child.waitForFinished(240000);
    *output = child.readAll().toStdString();
    // The exit code alone is not enough: gtest also exits with 0 when the case was skipped, and
    // then reports 0 tests passed. A run over 240 s gives false, and QProcess's destructor kills
    // the child.
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           output->find("[  PASSED  ] 1 test") != std::string::npos;
}

std::filesystem::path outputDir() {
    const char* env = std::getenv("OVISTRA_TEST_OUTPUT");
    std::filesystem::path dir =
        env ? env : (std::filesystem::temp_directory_path() / "ovistra-test-output");
    std::filesystem::create_directories(dir);
    return dir;
}

// The absolute differences of red, green and blue are summed and divided by three times the pixel
// count: if only red differs, by 30 in each pixel, the result is 10.
double differenceAtSize(const QImage& large, const QImage& small) {
    const QImage x = large.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    const QImage y = small.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < y.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < y.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) +
                   std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    // A null picture has no pixels, and the early 0.0 avoids dividing by zero.
    return y.isNull() ? 0.0 : sum / (3.0 * y.width() * y.height());
}

std::filesystem::path anotherUsersFolder(const std::filesystem::path& parent) {
    std::filesystem::path folder = "/";
    if (::geteuid() == 0) {
        folder = parent / "another-users";
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
        // create_directory reports no error for a folder that already exists, so a second call
        // with the same parent gets the same folder.
        if (ec || ::chmod(folder.c_str(), 0700) != 0 ||
            ::chown(folder.c_str(), 65534, 65534) != 0) {
            return {};
        }
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid == ::geteuid()) {
        return {};
    }
    return folder;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds gives true even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// When the thread is gone its status file cannot be opened, and the defaults come back: not
// asleep, 0 times.
ThreadSleeps threadSleeps(pid_t tid) {
    ThreadSleeps out;
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("State:", 0) == 0) {
            // In "State:\tS (sleeping)" the search starts after the six characters of "State:" and
            // finds the S at index 7.
            const auto at = line.find_first_not_of(" \t", 6);
            out.asleep = at != std::string::npos && line[at] == 'S';
        } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            // The name with its colon is 24 characters long, and stoull skips the tab after it.
            // Matching at position 0 keeps the "nonvoluntary_ctxt_switches:" line out.
            out.times = std::stoull(line.substr(24));
        }
    }
    return out;
}

ChildEnd runInChild(const std::function<void(int out)>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        body(fds[1]);
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which would otherwise print their contents twice.
        _exit(0);
    }
    // While the parent held a write end itself, its read would not see the end of the pipe.
    close(fds[1]);
    ChildEnd end;
    char buf[512];
    ssize_t n = 0;
    // The pipe is drained before waitpid: a child that writes more than the pipe holds would
    // otherwise block, with the parent waiting for it.
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        end.written.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

}  // namespace ovistra::test
