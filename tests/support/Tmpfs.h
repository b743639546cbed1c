#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ovistra::test {

// A small tmpfs mounted on a folder for the life of the object: a real file system that can be
// filled up. Mounting needs root (the tests run as root in CI); where it is refused, ok() is
// false and why() says so, for the case to skip with.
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

// Skips the case where no tmpfs can be mounted.
#define OVISTRA_NEED_TMPFS(tmpfs)                                                        \
    do {                                                                                 \
        if (!(tmpfs).ok()) {                                                             \
            GTEST_SKIP() << "no tmpfs could be mounted (" << (tmpfs).why()               \
                         << "); the full-disk cases run as root, as the tests do in CI"; \
        }                                                                                \
    } while (0)

}  // namespace ovistra::test
