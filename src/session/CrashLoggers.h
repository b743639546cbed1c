#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ovistra {

// The last words of a crashing process, written to the application log.
//
// The fatal-signal logger (SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE) is the writeCrashLine step
// of platform::CrashSignals: it writes "=== FATAL SIGNAL <n> ===" after the displays are restored
// and has the process end with exit code 128 + n. It runs in signal context, where the
// interrupted thread may hold the log's lock or be inside malloc, so it formats the line by hand
// and uses only clock_gettime, open, write and close. Once the line is written it tells standard
// error the thread's name (prctl) and the raw frames (backtrace, whose unwinder is loaded at
// installation so that it allocates nothing here, and backtrace_symbols_fd); on a smashed stack
// that unwinding may fault, which then ends the process by the signal after the line.
//
// The uncaught-exception logger writes "=== UNCAUGHT EXCEPTION: <type> — <what> ===" and up to
// 12 lines of the call stack, then hands over to the previous terminate handler (abort, which
// the fatal-signal logger then reports as signal 6).
struct CrashLoggers {
    CrashLoggers() = delete;

    // `logFile` is the application log's file; the signal handler opens it by this path at the
    // moment of the crash, so a rotation in between does not matter.
    static void installFatalSignalLogger(const std::filesystem::path& logFile);
    // Puts back the handlers that were there before, with every crash action dropped (for
    // tests).
    static void uninstallFatalSignalLogger();

    static void installUncaughtExceptionLogger();

    // The exception lines, made outside any handler so they can be tested.
    static std::vector<std::string> uncaughtExceptionLines(const std::string& name,
                                                           const std::string& reason,
                                                           const std::vector<std::string>& stack);
};

}  // namespace ovistra
