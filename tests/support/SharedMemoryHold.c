// An LD_PRELOAD interposer that holds a thread of the application at the moment it has made
// memory to share with the X server and before it has done anything more with it: a process that
// ends there (killed, crashed, or quit while that thread waits for a processor) shows whether the
// memory can outlive it.
//
// OVISTRA_SHM_HOLD_LOG: the file that gets one line, "held <call> <id or descriptor>", when a
// thread is held; nothing is held without it.
// OVISTRA_SHM_HOLD_THREAD: only a thread of this name is held (any thread when unset).
// Held are a System V segment (shmget) of OVISTRA_SHM_HOLD_MIN_BYTES or more (the libraries'
// smaller probes pass), and a memory file (memfd_create) named OVISTRA_SHM_HOLD_MEMFD_NAME. Only
// the first such call is held; the rest pass.
// OVISTRA_SHM_NO_MEMFD=1: making a memory file of that name fails with ENOSYS, as on a kernel
// without memory files.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

static const char* gLog;
static const char* gThread;
static const char* gMemfdName;
static size_t gMinBytes;
static int gNoMemfd;
static atomic_int gHeld;

__attribute__((constructor)) static void readSettings(void) {
    gLog = getenv("OVISTRA_SHM_HOLD_LOG");
    gThread = getenv("OVISTRA_SHM_HOLD_THREAD");
    gMemfdName = getenv("OVISTRA_SHM_HOLD_MEMFD_NAME");
    const char* min = getenv("OVISTRA_SHM_HOLD_MIN_BYTES");
    gMinBytes = min ? strtoull(min, NULL, 10) : 0;
    const char* noMemfd = getenv("OVISTRA_SHM_NO_MEMFD");
    gNoMemfd = noMemfd && strcmp(noMemfd, "1") == 0;
}

static int onTheHeldThread(void) {
    if (!gThread || !*gThread) {
        return 1;
    }
    char name[32] = {0};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && strcmp(name, gThread) == 0;
}

static void hold(const char* call, int made) {
    if (!gLog || !*gLog || !onTheHeldThread() || atomic_exchange(&gHeld, 1) != 0) {
        return;
    }
    const int log = open(gLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
        char line[64];
        const int n = snprintf(line, sizeof line, "held %s %d\n", call, made);
        if (n > 0 && write(log, line, (size_t)n) < 0) {
            // The test sees no line and says so.
        }
        close(log);
    }
    for (;;) {
        pause();
    }
}

int shmget(key_t key, size_t size, int flags) {
    static int (*real)(key_t, size_t, int);
    if (!real) {
        *(void**)&real = dlsym(RTLD_NEXT, "shmget");
    }
    const int id = real(key, size, flags);
    if (id >= 0 && size >= gMinBytes) {
        hold("shmget", id);
    }
    return id;
}

int memfd_create(const char* name, unsigned int flags) {
    static int (*real)(const char*, unsigned int);
    const int wanted = gMemfdName && name && strcmp(name, gMemfdName) == 0;
    if (wanted && gNoMemfd) {
        errno = ENOSYS;
        return -1;
    }
    if (!real) {
        *(void**)&real = dlsym(RTLD_NEXT, "memfd_create");
    }
    const int fd = real(name, flags);
    if (fd >= 0 && wanted) {
        hold("memfd_create", fd);
    }
    return fd;
}
