#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace ovistra::test {

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Where tests write their screenshots and other artefacts worth looking at
// ($OVISTRA_TEST_OUTPUT, set by ctest to <build>/test-output).
std::filesystem::path outputDir();

// A folder that is not this user's own, mode 0700: made in `parent` and given to user 65534 when
// the tests run as root; for anyone else (also a user in a namespace of their own, where no other
// id can be given) the root folder. Empty when it cannot be had.
std::filesystem::path anotherUsersFolder(const std::filesystem::path& parent);

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// Runs the Qt event loop until `done` holds or `limit` (real time) passes; for tests of real
// X11/GL behaviour that must wait for the server. Returns `done()`.
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

// How a forked child ended and what it wrote into the pipe it was given.
struct ChildEnd {
    std::string written;
    int exitCode = -1;  // -1 when it did not exit
    int signal = 0;     // the signal that ended it, if one did
};
// Forks a child that runs `body` with the write end of a pipe and then exits with 0; returns what
// came through the pipe and how the child ended. For code that must crash, or that changes what
// a process has only once (signal handlers).
ChildEnd runInChild(const std::function<void(int out)>& body);

}  // namespace ovistra::test
