/*
 * Provides a small tmpfs that a test can fill up or turn read-only, and a way to run such a test
 * where the user may not mount. A probe mount decides first: if it works, the case needs no other
 * process. Otherwise the current case is run again by a forked child inside new user and mount
 * namespaces, with an environment variable marking that run. The child reports a failed setup
 * through one pipe and its test output through another, and the parent turns both into the
 * outcome.
 */
#include "support/Tmpfs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ovistra::test {

namespace {

constexpr const char* kFillName = ".fill";
// Set in the process that runs a case again inside a namespace of its own.
constexpr const char* kInNamespace = "OVISTRA_TMPFS_NAMESPACE";

// Mounts a tmpfs on a fresh folder and takes it away again; the mount's error, empty when it
// worked.
std::string tryMount() {
    std::string folder = (std::filesystem::temp_directory_path() / "ovistra-tmpfs-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        return std::string("mkdtemp: ") + std::strerror(errno);
    }
    std::string error;
    // One page is enough, as the probe only asks whether the mount is allowed.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4096") != 0) {
        error = std::string("mount: ") + std::strerror(errno);
    } else {
        ::umount2(folder.c_str(), MNT_DETACH);
    }
    ::rmdir(folder.c_str());
    return error;
}

// The kernel accepts an id map only as a single write, so a short write counts as failure and is
// not continued.
bool writeWhole(const char* file, const char* text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto size = static_cast<ssize_t>(std::strlen(text));
    const bool ok = ::write(fd, text, static_cast<std::size_t>(size)) == size;
    ::close(fd);
    return ok;
}

// In the forked child, before it runs the test binary again: a new user namespace with the
// caller's own ids mapped, a new mount namespace whose mounts stay there, and the right to mount
// kept across exec (an ambient capability: a process that is not uid 0 loses the namespace's
// capabilities at exec otherwise). Only system calls: the child of a threaded process may do
// nothing else. On failure, returns the step that failed with errno set.
const char* enterNamespace(const char* uidMap, const char* gidMap) {
    // Made together, the mount namespace belongs to the new user namespace, in which the process
    // holds the capabilities that mounting needs.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return "unshare";
    }
    // The order matters: without privileges, gid_map can be written only after setgroups has been
    // denied.
    if (!writeWhole("/proc/self/setgroups", "deny") || !writeWhole("/proc/self/uid_map", uidMap) ||
        !writeWhole("/proc/self/gid_map", gidMap)) {
        return "mapping the user's ids";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "mount --make-rprivate /";
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the capabilities over 32-bit words. CAP_SYS_ADMIN is number 21, so it is
    // bit 21 of word 0.
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, caps) != 0) {
        return "capget";
    }
    // A capability can be made ambient only when it is both permitted and inheritable, so the
    // inheritable bit has to be set before the prctl.
    caps[CAP_TO_INDEX(CAP_SYS_ADMIN)].inheritable |= CAP_TO_MASK(CAP_SYS_ADMIN);
    if (::syscall(SYS_capset, &header, caps) != 0 ||
        ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_ADMIN, 0, 0) != 0) {
        return "keeping CAP_SYS_ADMIN across exec";
    }
    return nullptr;
}

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// What gtest printed after "Skipped" for the one case, else the whole output.
std::string skipReason(const std::string& output) {
    const auto at = output.find(": Skipped\n");
    if (at == std::string::npos) {
        return output;
    }
    // 10 is the length of ": Skipped\n". The reason runs up to the next line that starts with "[",
    // or to the end of the output when there is none.
    const auto from = at + 10;
    return output.substr(from, output.find("\n[", from) - from);
}

}  // namespace

TmpfsCase runCaseWhereATmpfsMounts() {
    const std::string refused = tryMount();
    if (refused.empty()) {
        return {};
    }
    // This stops the recursion: a case already running in its namespace reports a skip instead of
    // forking once more.
    if (std::getenv(kInNamespace) != nullptr) {
        return {TmpfsCase::Outcome::skipped,
                "no tmpfs can be mounted even in a user and mount namespace (" + refused + ")"};
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    // The fields are the id inside, the id outside and the count: "1000 1000 1" maps user 1000 to
    // itself and nobody else. These strings, argv and envp are built before the fork, because the
    // child must not allocate memory.
    const std::string uidMap = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1";
    const std::string gidMap = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";
    std::string self = "/proc/self/exe";
    std::vector<char*> argv{self.data(), const_cast<char*>(filter.c_str()), nullptr};
    // The run's own report file would overwrite this one's.
    std::vector<std::string> env{std::string(kInNamespace) + "=1"};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "GTEST_OUTPUT=", 13) != 0) {
            env.emplace_back(*e);
        }
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // Close-on-exec makes the status pipe a signal of its own: a successful exec closes it with
    // nothing written, so the parent reads an empty message.
    int status[2], output[2];
    if (::pipe2(status, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        return {TmpfsCase::Outcome::failed, std::string("pipe: ") + std::strerror(errno)};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const char* step = enterNamespace(uidMap.c_str(), gidMap.c_str());
        if (step == nullptr) {
            // Descriptors made by dup2 do not inherit close-on-exec, so the test's output still
            // reaches the pipe after the exec.
            if (::dup2(output[1], STDOUT_FILENO) < 0 || ::dup2(output[1], STDERR_FILENO) < 0) {
                step = "dup2";
            } else {
                ::execve(argv[0], argv.data(), envp.data());
                // execve returns only when it failed.
                step = "execve";
            }
        }
        // errno is saved before the writes can change it. The message is the bytes of this int
        // followed by the name of the step.
        const int err = errno;
        [[maybe_unused]] ssize_t n = ::write(status[1], &err, sizeof err);
        n = ::write(status[1], step, std::strlen(step));
        ::_exit(127);
    }
    ::close(status[1]);
    ::close(output[1]);
    if (child < 0) {
        ::close(status[0]);
        ::close(output[0]);
        return {TmpfsCase::Outcome::failed, std::string("fork: ") + std::strerror(errno)};
    }
    // The status pipe ends at the exec or at _exit, so it is read first. The output is then
    // drained before waitpid, or a child with much to print would block on a full pipe.
    const std::string failedStep = readAll(status[0]);
    const std::string printed = readAll(output[0]);
    ::close(status[0]);
    ::close(output[0]);
    int wstatus = 0;
    while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // Anything longer than the int carries a step name, so the test itself was not started.
    if (failedStep.size() > sizeof(int)) {
        int err = 0;
        std::memcpy(&err, failedStep.data(), sizeof err);
        return {TmpfsCase::Outcome::skipped,
                "no tmpfs can be mounted here (" + refused +
                    ") and no user namespace can be made to mount one in (" +
                    failedStep.substr(sizeof err) + ": " + std::strerror(err) + ")"};
    }
    const bool exited0 = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    if (exited0 && printed.find("[  SKIPPED ] 1 test") != std::string::npos) {
        return {TmpfsCase::Outcome::skipped,
                "in a user and mount namespace: " + skipReason(printed)};
    }
    if (exited0 && printed.find("[  PASSED  ] 1 test.") != std::string::npos) {
        // The 15 characters skipped are "--gtest_filter=", which leaves the suite and case name.
        std::printf("%s: ran in a user and mount namespace of its own (%s here), and passed\n",
                    filter.c_str() + 15, refused.c_str());
        return {TmpfsCase::Outcome::passed, {}};
    }
    return {TmpfsCase::Outcome::failed,
            "the case, run again in a user and mount namespace of its own since " + refused +
                " here, did not pass there:\n" + printed};
}

// A failed mount does not throw: it leaves the reason in why_ and mounted_ false, which keeps the
// destructor from unmounting and makes setReadOnly return false.
Tmpfs::Tmpfs(const std::filesystem::path& at, std::uint64_t bytes) : at_(at) {
    std::error_code ec;
    std::filesystem::create_directories(at_, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("mount: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

Tmpfs::~Tmpfs() {
    // A plain unmount is refused while a file on it is still open; the lazy one then detaches it
    // from the folder at once.
    if (mounted_ && ::umount2(at_.c_str(), 0) != 0) {
        ::umount2(at_.c_str(), MNT_DETACH);
    }
}

bool Tmpfs::setReadOnly(bool readOnly) {
    // A remount sets these flags afresh, so nosuid and nodev must be repeated or they would be
    // dropped. Turning read-only fails while a file is open for writing.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV |
                                (readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL);
    return mounted_ && ::mount("tmpfs", at_.c_str(), "tmpfs", flags, nullptr) == 0;
}

std::uint64_t Tmpfs::freeBytes() const {
    struct statvfs st {};
    if (::statvfs(at_.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::uint64_t Tmpfs::blockSize() const {
    struct statvfs st {};
    // The fallback is not zero because fill() sizes its block by it, and an empty block would
    // write nothing.
    return ::statvfs(at_.c_str(), &st) == 0 ? st.f_frsize : 4096;
}

// Writes until the tmpfs takes no more, then cuts leaveFree bytes off the end of the file. Space
// comes back in whole blocks, so leaveFree must be a multiple of the block size: with 4096-byte
// blocks and a 65536-byte file, 8192 leaves 57344 and succeeds, while 5000 frees only 4096 and
// returns false.
bool Tmpfs::fill(std::uint64_t leaveFree) {
    const auto file = at_ / kFillName;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> block(blockSize(), 'x');
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
    }
    bool ok = true;
    if (leaveFree > 0) {
        // The size covers what an earlier fill() left too, since the file is opened for appending
        // and not truncated.
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const auto give = static_cast<off_t>(leaveFree);
        ok = size >= give && ::ftruncate(fd, size - give) == 0;
    }
    ::close(fd);
    return ok && freeBytes() == leaveFree;
}

// A missing fill file is not an error, so this may be called without a fill() before it.
void Tmpfs::unfill() {
    std::error_code ec;
    std::filesystem::remove(at_ / kFillName, ec);
}

}  // namespace ovistra::test
