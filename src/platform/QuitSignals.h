#pragma once

#include <chrono>
#include <optional>

namespace ovistra::platform {

// The one owner of the quit signals SIGINT, SIGTERM and SIGHUP, which ask the application to quit
// at any moment of its life. A SIGHUP or SIGINT that came in ignored (`nohup`, a script's
// background job) stays ignored; the others are caught from before `main` (the application's
// main.cpp installs them from the executable's pre-initialisation) and held: the handler only
// records the first one and writes the signal number into a pipe. Start-up looks at pending() at
// its checkpoints; once the event loop runs, UnixSignalNotifier reads the pipe. The handlers stay
// until the process ends, so a signal during the quit or the destructors after it is never fatal
// either.
struct QuitSignals {
    QuitSignals() = delete;

    // Installs the handlers and makes the pipe; later calls do nothing. False when the pipe could
    // not be made (the signals then keep their default action).
    static bool install();
    // Puts the handlers back where a library put its own over them, and SIG_IGN back on a signal
    // that came in ignored. LLVM (under the OpenCL driver pocl) takes all three as it loads and,
    // on the first of them, puts back every disposition it found then and raises it again: the
    // crash handlers installed after it were gone from then on, and an ignored SIGHUP was caught.
    // Nothing without install() or after restoreDefaults(). Any thread.
    static void reclaim();
    // Gives the caught signals back their default action and, when one was already caught,
    // raises it again: for a run that has no quit path of its own (the Remote Screen self-test).
    static void restoreDefaults();

    // The first signal caught; 0 when none.
    static int pending();
    // When it arrived (steady clock).
    static std::optional<std::chrono::steady_clock::time_point> firstArrival();
    // Readable once a signal came (one byte per signal: its number); -1 without install().
    static int pipeReadEnd();
};

}  // namespace ovistra::platform
