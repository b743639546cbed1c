#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

class QImage;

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

// How far a picture of a view drawn at full size, brought to the size of a picture of the view
// drawn smaller (`small`), lies from it: the mean difference per channel (0...255).
double differenceAtSize(const QImage& large, const QImage& small);

// Between the fork and the exec of a child (async-signal-safe calls only): the start a desktop
// launcher gives a program, every signal at its default action and none blocked, but for those in
// `ignored`, which it inherits ignored (as `nohup` leaves SIGHUP). The test process's own
// dispositions and mask (gtest, Qt, the test script) do not reach it.
void startSignalsAsALauncherDoes(const std::vector<int>& ignored);

// Runs the current case again, alone, in a process of its own (this executable) with `set` added
// to this process's environment and `unset` taken out of it: how a case gets variables that its
// process must have from the start, since no variable may change once Qt's threads run. The case
// knows it is the run in its own process by one of the variables. The process starts as a desktop
// launcher starts a program (every signal at its default action, none blocked) but for the
// signals in `ignored`, which it inherits ignored, as `nohup` leaves SIGHUP. True when the case
// passed there; what it wrote goes to `output`.
bool passesInAProcessOfItsOwn(const std::vector<std::pair<std::string, std::string>>& set,
                              const std::vector<std::string>& unset, std::string* output,
                              const std::vector<int>& ignored = {});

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

// Whether the X server comes to show `expected` through `read` (a query of the test's own
// connection) within `bound`. The server handles a client's last requests in its own time, after
// the test has seen the process end: a monitor's ramp read once at the exit of a crashed run was
// still black in 1 of 6 runs under load, and lit a moment later. The failure gives the last
// state seen. Reads every 20 ms: a tighter loop takes the server's time from the client it waits
// for.
template <typename Read, typename T>
::testing::AssertionResult serverShows(Read read, const T& expected,
                                       std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto seen = read();
        if (seen == expected) {
            return ::testing::AssertionSuccess();
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= bound) {
            return ::testing::AssertionFailure()
                   << "after "
                   << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                   << " ms the server still shows " << ::testing::PrintToString(seen) << ", not "
                   << ::testing::PrintToString(expected);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The kernel's view of one thread of this process (/proc/self/task/<tid>/status). A test that
// asserts a thread is still held somewhere first waits until it is seen there: asleep (blocked
// on a mutex, a condition or a full pipe), after as many sleeps of its own as show it has looked
// again; a flag read straight after the fact can only pass.
struct ThreadSleeps {
    bool asleep = false;      // state S: it waits in the kernel, as a blocked thread does
    std::uint64_t times = 0;  // how often it has gone to sleep by itself so far
};
ThreadSleeps threadSleeps(pid_t tid);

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
