#include "platform/QuitSignals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGHUP, SIGTERM};

// The write end of the pipe the child reports on.
int gOut = -1;

void report(const std::string& text) {
    [[maybe_unused]] const ssize_t n = ::write(gOut, text.data(), text.size());
}

// As LLVM's as the OpenCL runtime loads: put over whatever was there; a signal then reaches it
// and not the application.
extern "C" void libraryHandler(int signo) {
    char text[] = "library 00;";
    text[8] = static_cast<char>('0' + signo / 10);
    text[9] = static_cast<char>('0' + signo % 10);
    [[maybe_unused]] const ssize_t n = ::write(gOut, text, sizeof text - 1);
}

void putLibraryHandlerOverAll() {
    struct sigaction library {};
    library.sa_handler = libraryHandler;
    library.sa_flags = SA_NODEFER | SA_RESETHAND;
    sigemptyset(&library.sa_mask);
    for (int signo : kQuitSignals) {
        sigaction(signo, &library, nullptr);
    }
}

// Raises each quit signal in turn and reports, after each, the signals the application's pipe
// received ("quit 15;"); a library's handler reports itself ("library 15;").
void raiseEachAndReport() {
    for (int signo : kQuitSignals) {
        raise(signo);
        unsigned char byte = 0;
        while (::read(QuitSignals::pipeReadEnd(), &byte, 1) == 1) {
            report("quit " + std::to_string(byte) + ";");
        }
    }
}

// A process started with `ignored` ignored (and the other quit signals at their default action)
// that installs the handlers, has a library put its own over them, and runs `then`.
test::ChildEnd startedWith(const std::vector<int>& ignored, void (*then)()) {
    return test::runInChild([&](int out) {
        gOut = out;
        for (int signo : kQuitSignals) {
            signal(signo, SIG_DFL);
        }
        for (int signo : ignored) {
            signal(signo, SIG_IGN);
        }
        if (!QuitSignals::install()) {
            report("no pipe;");
        }
        putLibraryHandlerOverAll();
        then();
        raiseEachAndReport();
    });
}

// LLVM, under the OpenCL driver, took all three quit signals as the runtime loaded, also an
// ignored SIGHUP; on the first of them its handler put back the dispositions it had found (the
// crash handlers' default action among them). Reclaimed, each caught signal reaches the
// application's pipe again, and one that came in ignored is ignored again (reaches nobody) rather
// than caught.
TEST(QuitSignals, ReclaimPutsTheHandlersBackAndAnIgnoredSignalStaysIgnored) {
    const struct {
        const char* start;
        std::vector<int> ignored;
        const char* reclaimed;  // what the three raised signals reach once reclaimed
    } cases[] = {
        {"a desktop launch", {}, "quit 2;quit 1;quit 15;"},
        {"nohup", {SIGHUP}, "quit 2;quit 15;"},
        {"a script's background job", {SIGINT}, "quit 1;quit 15;"},
        // SIGTERM is how the session and `kill` ask for the quit, whatever came in.
        {"all three ignored", {SIGINT, SIGHUP, SIGTERM}, "quit 15;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const test::ChildEnd taken = startedWith(c.ignored, [] {});
        EXPECT_EQ(taken.written, "library 02;library 01;library 15;");
        EXPECT_EQ(taken.exitCode, 0);

        const test::ChildEnd reclaimed = startedWith(c.ignored, [] { QuitSignals::reclaim(); });
        EXPECT_EQ(reclaimed.written, c.reclaimed);
        EXPECT_EQ(reclaimed.exitCode, 0);
    }
}

// After restoreDefaults() (a run without a quit path of its own) the signals are no longer the
// application's to take back.
TEST(QuitSignals, NothingIsReclaimedAfterTheDefaultsWereRestored) {
    const test::ChildEnd end = startedWith({}, [] {
        QuitSignals::restoreDefaults();
        putLibraryHandlerOverAll();
        QuitSignals::reclaim();
    });
    EXPECT_EQ(end.written, "library 02;library 01;library 15;");
    EXPECT_EQ(end.exitCode, 0);
}

}  // namespace
}  // namespace ovistra::platform
