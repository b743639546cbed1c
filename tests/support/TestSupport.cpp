#include "support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>

namespace ovistra::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovistra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path outputDir() {
    const char* env = std::getenv("OVISTRA_TEST_OUTPUT");
    std::filesystem::path dir =
        env ? env : (std::filesystem::temp_directory_path() / "ovistra-test-output");
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path anotherUsersFolder(const std::filesystem::path& parent) {
    std::filesystem::path folder = "/";
    if (::geteuid() == 0) {
        folder = parent / "another-users";
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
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
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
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
        _exit(0);
    }
    close(fds[1]);
    ChildEnd end;
    char buf[512];
    ssize_t n = 0;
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
