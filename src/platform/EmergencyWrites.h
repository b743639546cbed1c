#pragma once

#include <cstddef>
#include <vector>

namespace ovistra::platform {

// Bytes to write to a file descriptor if the process dies from a fatal signal: the undo of a
// change to the displays (a blackened gamma ramp) that must not outlive a crash. They are written
// by CrashSignals' restoreDisplays step, with write(2) alone.
class EmergencyWrites {
public:
    EmergencyWrites() = delete;

    // Registers the bytes; returns a slot for remove(), or -1 when every slot is taken.
    static int add(int fd, std::vector<unsigned char> bytes);
    // Frees the slot's entry; while a handler is writing the entries it waits for the handler to
    // end first.
    static void remove(int slot);
    // How many remove() calls are waiting for a handler now.
    static int removesWaiting();
    // Writes every registered entry, then, where an entry's file is a socket, ends its writing
    // side and waits until the reader has closed it: the process ends next, and an X server
    // that notices a client's end before its last requests drops them. 3 s at most in all.
    // Async-signal-safe.
    static void runFromSignal();
    // Makes the writes CrashSignals' restoreDisplays step.
    static void runOnFatalSignal();
};

}  // namespace ovistra::platform
