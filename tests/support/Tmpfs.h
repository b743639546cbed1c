#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ovistra::test {

// A small tmpfs mounted on a folder for the life of the object: a real file system that can be
// filled up. Mounting needs the right to mount: root, or a process in a user and mount namespace
// of its own (see OVISTRA_NEED_TMPFS). Where it is refused, ok() is false and why() says so.
class Tmpfs {
public:
    Tmpfs(const std::filesystem::path& at, std::uint64_t bytes);
    ~Tmpfs();  // unmounts, lazily when something still holds a file open
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return at_; }

    // Fills it with one file until exactly `leaveFree` bytes stay free (a multiple of
    // blockSize()); false when that could not be done.
    bool fill(std::uint64_t leaveFree = 0);
    // Gives back what fill() took.
    void unfill();
    // Makes it read-only (true) or writable again, as a read-only mount of a full system is.
    bool setReadOnly(bool readOnly);
    std::uint64_t freeBytes() const;
    std::uint64_t blockSize() const;

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_;
};

// Where the running case is to run, for a case that mounts a tmpfs.
struct TmpfsCase {
    enum class Outcome {
        here,     // this process can mount one: the case goes on
        passed,   // it ran in a namespace of its own and passed there
        failed,   // it ran there and failed, or did not run
        skipped,  // no tmpfs can be mounted here nor in a namespace of its own
    };
    Outcome outcome = Outcome::here;
    std::string report;  // why, and what the run in the namespace printed
};

// Whether this process can mount a tmpfs (it tries one). When it cannot (not root), the current
// case runs again, alone, in a process of this test binary inside a new user and mount namespace
// where the user keeps their own uid and gid and has the right to mount (what `unshare -rm` gives,
// with the ids kept, so that the D-Bus and PulseAudio servers still know the user), and its
// outcome is returned. In that process, or where no such namespace can be made (user namespaces
// switched off), a refused mount is `skipped` with the reason.
TmpfsCase runCaseWhereATmpfsMounts();

// At the start of a case that mounts a Tmpfs, before anything it starts or holds (servers, X
// clients, a window manager): the case goes on here, or runs in a namespace of its own and this
// one reports that run, or it skips with the reason.
#define OVISTRA_NEED_TMPFS()                                                                   \
    do {                                                                                       \
        const ::ovistra::test::TmpfsCase where_ = ::ovistra::test::runCaseWhereATmpfsMounts(); \
        switch (where_.outcome) {                                                              \
            case ::ovistra::test::TmpfsCase::Outcome::here:                                    \
                break;                                                                         \
            case ::ovistra::test::TmpfsCase::Outcome::passed:                                  \
                return;                                                                        \
            case ::ovistra::test::TmpfsCase::Outcome::failed:                                  \
                FAIL() << where_.report;                                                       \
            case ::ovistra::test::TmpfsCase::Outcome::skipped:                                 \
                GTEST_SKIP() << where_.report;                                                 \
        }                                                                                      \
    } while (0)

}  // namespace ovistra::test
