#pragma once

namespace ovistra::platform {

// Some libraries put their own signal handlers over ours the first time they need them. LLVM
// does, for the fatal signals (and the quit signals, which its handler passes back to ours), as
// soon as an OpenCL runtime built on it (pocl) writes a temporary file; its handler then swallows
// a SIGABRT sent from outside and turns abort() into a plain kill, so the crash line and the
// displays' undo never run. Each owner of such signals registers how to put its handlers back,
// and the code that has just let such a library run calls reclaim().
struct SignalOwners {
    using Reclaim = void (*)();

    SignalOwners() = delete;

    // Registers an owner's reclaim (once; a second add of the same one is ignored). Any thread,
    // from before `main` on; there is room for a few owners.
    static void add(Reclaim reclaim);
    // Runs every registered reclaim. Any thread.
    static void reclaim();
};

}  // namespace ovistra::platform
