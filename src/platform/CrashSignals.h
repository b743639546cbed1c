#pragma once

namespace ovistra::platform {

// The one owner of the fatal signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. On one of them
// it runs the registered actions in the order of `Step`, once per process:
//   1. restoreDisplays: writes that undo a change to the displays which must not outlive the
//      process (a blackened gamma ramp). First, so that a later action that fails cannot leave
//      the user in front of a black screen.
//   2. writeCrashLine: the log line that says which signal ended the process.
// Then it ends the process: with exit code 128 + the signal number when that ending is set,
// else by the signal's own course (the handler that was installed before this one, or the
// default action).
//
// An action runs in signal context, where the crashed thread may hold any lock or be inside
// malloc: it may only make async-signal-safe calls (write, open, close, clock_gettime, and
// whatever it has made safe beforehand), and allocate or lock nothing. A second fatal signal while
// the actions run skips to the ending.
class CrashSignals {
public:
    enum class Step { restoreDisplays, writeCrashLine };
    enum class Ending { signalsOwnCourse, exitWith128PlusSignal };
    using Action = void (*)(int signo);

    CrashSignals() = delete;

    // Installs the handlers, with no action yet: until actions are set, a fatal signal takes its
    // own course as it would without them. main installs them before it loads a library that puts
    // handlers of its own over them and records what it found there (LLVM, under the OpenCL
    // driver pocl): what such a library puts back when its own handler runs is then this one, not
    // the default action. Later calls do nothing. Any thread.
    static void install();
    // Sets the one action of a step (null clears it) and installs the handlers if they are not
    // installed yet. Any thread.
    static void setAction(Step step, Action action);
    static void setEnding(Ending ending);
    // Puts the handlers back where a library put its own over them; what was there before ours
    // stays the handler a signal is passed on to. LLVM does that as soon as an OpenCL runtime
    // built on it (pocl) writes a temporary file, and its handler then swallows a SIGABRT sent
    // from outside and turns abort() into a plain kill: no displays restored, no crash line.
    // Any thread; nothing when the handlers are not installed.
    static void reclaim();
    // Clears the actions and the ending and puts back the handlers that were there before (for
    // tests).
    static void uninstall();
};

}  // namespace ovistra::platform
