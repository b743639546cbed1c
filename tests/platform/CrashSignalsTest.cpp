#include "platform/CrashSignals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

using Step = CrashSignals::Step;
using Ending = CrashSignals::Ending;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The write end of the pipe the crashing child's actions write to.
int gOut = -1;

template <std::size_t N>
void mark(const char (&text)[N]) {
    [[maybe_unused]] const ssize_t n = ::write(gOut, text, N - 1);
}

void restoreDisplays(int) {
    mark("displays;");
}
void writeCrashLine(int) {
    mark("line;");
}
void previousHandler(int) {
    mark("previous;");
    _exit(3);
}

// As LLVM's: put over ours when a library first needs it; for a signal sent from outside it
// returns, and the signal is gone.
void libraryHandler(int) {
    mark("library;");
}
void putLibraryHandlerOverOurs() {
    struct sigaction library {};
    library.sa_handler = libraryHandler;
    library.sa_flags = SA_NODEFER | SA_RESETHAND;
    sigemptyset(&library.sa_mask);
    for (int s : kFatalSignals) {
        sigaction(s, &library, nullptr);
    }
}

// Forks a child that makes every fatal signal take its default action (as in a process without
// other handlers), runs `setUp`, then raises `signo`; returns what the child wrote and how it
// ended.
test::ChildEnd crashInChild(int signo, const std::function<void()>& setUp) {
    return test::runInChild([&](int out) {
        gOut = out;
        for (int s : kFatalSignals) {
            signal(s, SIG_DFL);
        }
        setUp();
        raise(signo);
    });
}

TEST(CrashSignals, RunTheStepsInTheirOrderThenEndAsSet) {
    for (int signo : kFatalSignals) {
        for (Ending ending : {Ending::exitWith128PlusSignal, Ending::signalsOwnCourse}) {
            SCOPED_TRACE(testing::Message()
                         << "signal " << signo << ", ending " << static_cast<int>(ending));
            // Registered in the other order than they run: the order is the steps', not the
            // registrations'.
            const test::ChildEnd crash = crashInChild(signo, [ending] {
                CrashSignals::setAction(Step::writeCrashLine, writeCrashLine);
                CrashSignals::setAction(Step::restoreDisplays, restoreDisplays);
                CrashSignals::setEnding(ending);
            });
            EXPECT_EQ(crash.written, "displays;line;");
            if (ending == Ending::exitWith128PlusSignal) {
                EXPECT_EQ(crash.exitCode, 128 + signo);
            } else {
                EXPECT_EQ(crash.exitCode, -1);
                EXPECT_EQ(crash.signal, signo);
            }
        }
    }
}

TEST(CrashSignals, TheSignalsOwnCourseIsTheHandlerInstalledBefore) {
    const test::ChildEnd crash = crashInChild(SIGSEGV, [] {
        signal(SIGSEGV, previousHandler);
        CrashSignals::setAction(Step::restoreDisplays, restoreDisplays);
    });
    EXPECT_EQ(crash.written, "displays;previous;");
    EXPECT_EQ(crash.exitCode, 3);
}

TEST(CrashSignals, AClearedStepDoesNotRun) {
    const test::ChildEnd crash = crashInChild(SIGABRT, [] {
        CrashSignals::setAction(Step::restoreDisplays, restoreDisplays);
        CrashSignals::setAction(Step::writeCrashLine, writeCrashLine);
        CrashSignals::setAction(Step::restoreDisplays, nullptr);
    });
    EXPECT_EQ(crash.written, "line;");
    EXPECT_EQ(crash.signal, SIGABRT);
}

// An action that crashes with another signal: the steps do not start over and the process ends
// (by the second signal's ending) instead of looping.
TEST(CrashSignals, ASecondSignalDuringTheStepsGoesToTheEnding) {
    const test::ChildEnd crash = crashInChild(SIGSEGV, [] {
        CrashSignals::setAction(Step::restoreDisplays, [](int) {
            mark("displays;");
            raise(SIGBUS);
        });
        CrashSignals::setAction(Step::writeCrashLine, writeCrashLine);
        CrashSignals::setEnding(Ending::exitWith128PlusSignal);
    });
    EXPECT_EQ(crash.written, "displays;");
    EXPECT_EQ(crash.exitCode, 128 + SIGBUS);
}

// A library that put its handler over ours swallowed the signal; taken back, the signal runs the
// steps again, and the signal's own course is still the handler from before ours.
TEST(CrashSignals, AHandlerALibraryPutOverOursIsTakenBack) {
    for (int signo : kFatalSignals) {
        SCOPED_TRACE(testing::Message() << "signal " << signo);
        const test::ChildEnd swallowed = crashInChild(signo, [] {
            CrashSignals::setAction(Step::restoreDisplays, restoreDisplays);
            CrashSignals::setAction(Step::writeCrashLine, writeCrashLine);
            CrashSignals::setEnding(Ending::exitWith128PlusSignal);
            putLibraryHandlerOverOurs();
        });
        EXPECT_EQ(swallowed.written, "library;");
        EXPECT_EQ(swallowed.exitCode, 0);

        const test::ChildEnd takenBack = crashInChild(signo, [] {
            CrashSignals::setAction(Step::restoreDisplays, restoreDisplays);
            CrashSignals::setAction(Step::writeCrashLine, writeCrashLine);
            CrashSignals::setEnding(Ending::exitWith128PlusSignal);
            putLibraryHandlerOverOurs();
            CrashSignals::reclaim();
        });
        EXPECT_EQ(takenBack.written, "displays;line;");
        EXPECT_EQ(takenBack.exitCode, 128 + signo);
    }
    const test::ChildEnd ownCourse = crashInChild(SIGSEGV, [] {
        signal(SIGSEGV, previousHandler);
        CrashSignals::setAction(Step::restoreDisplays, restoreDisplays);
        putLibraryHandlerOverOurs();
        CrashSignals::reclaim();
    });
    EXPECT_EQ(ownCourse.written, "displays;previous;");
    EXPECT_EQ(ownCourse.exitCode, 3);
}

// main installs the handlers, actions to come, before the OpenCL runtime loads. LLVM, under its
// driver, records what it finds as it puts its own handlers in and puts that back when one of
// them runs (on the first quit signal): when it found the default action, every crash from then
// on went unhandled. Installed first, what it puts back is ours; until there are actions a fatal
// signal takes its own course as before.
TEST(CrashSignals, InstalledBeforeALibraryTheyAreWhatItPutsBack) {
    for (int signo : kFatalSignals) {
        SCOPED_TRACE(testing::Message() << "signal " << signo);
        const test::ChildEnd crash = crashInChild(signo, [signo] {
            CrashSignals::install();
            struct sigaction found {};
            struct sigaction library {};
            library.sa_handler = libraryHandler;
            sigemptyset(&library.sa_mask);
            sigaction(signo, &library, &found);
            sigaction(signo, &found, nullptr);
            CrashSignals::setAction(Step::restoreDisplays, restoreDisplays);
            CrashSignals::setAction(Step::writeCrashLine, writeCrashLine);
            CrashSignals::setEnding(Ending::exitWith128PlusSignal);
        });
        EXPECT_EQ(crash.written, "displays;line;");
        EXPECT_EQ(crash.exitCode, 128 + signo);

        const test::ChildEnd noActionsYet = crashInChild(signo, [] { CrashSignals::install(); });
        EXPECT_EQ(noActionsYet.written, "");
        EXPECT_EQ(noActionsYet.signal, signo);
    }
}

TEST(CrashSignals, UninstallPutsBackWhatWasThere) {
    const test::ChildEnd crash = crashInChild(SIGFPE, [] {
        signal(SIGFPE, previousHandler);
        CrashSignals::setAction(Step::restoreDisplays, restoreDisplays);
        CrashSignals::setEnding(Ending::exitWith128PlusSignal);
        CrashSignals::uninstall();
    });
    EXPECT_EQ(crash.written, "previous;");
    EXPECT_EQ(crash.exitCode, 3);
}

}  // namespace
}  // namespace ovistra::platform
