// An LD_PRELOAD interposer that records every change of the process environment (setenv, putenv,
// unsetenv, clearenv) made while the process has more than one thread: getenv on one thread
// beside such a change on another is undefined (a new variable can move the array a reader is
// walking), and an OpenCL driver's setenv during the model's load once crashed libproxy's getenv
// at launch. Each record names the call, the variable, the thread count and the caller's frames,
// and goes to the file OVISTRA_ENV_WATCH_LOG names (appended, so the programs a run starts add
// theirs under their own pid). Single-threaded changes (main before its first thread) pass
// unrecorded. The call is always carried out.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int gLog = -1;
static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;

__attribute__((constructor)) static void openLog(void) {
    const char* path = getenv("OVISTRA_ENV_WATCH_LOG");
    if (path && *path) {
        gLog = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
}

static int threadCount(void) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) {
        return -1;
    }
    int n = 0;
    for (struct dirent* e; (e = readdir(tasks));) {
        n += e->d_name[0] != '.';
    }
    closedir(tasks);
    return n;
}

// `name` may be a putenv string ("NAME=value"): only its name is written.
static void record(const char* call, const char* name) {
    if (gLog < 0) {
        return;
    }
    const size_t nameLength = name ? strcspn(name, "=") : 0;
    const int threads = threadCount();
    if (threads == 1) {
        return;
    }
    char head[512];
    char thread[16] = "?";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    const int n = snprintf(head, sizeof head, "env-change: %s(%.*s) in pid %d, thread \"%s\", with %d threads\n",
                           call, (int)(nameLength > 200 ? 200 : nameLength), name ? name : "",
                           (int)getpid(), thread, threads);
    void* frames[48];
    const int depth = backtrace(frames, 48);
    pthread_mutex_lock(&gLock);
    if (n > 0) {
        (void)!write(gLog, head, (size_t)(n < (int)sizeof head ? n : (int)sizeof head - 1));
    }
    // The first frame is this function's.
    backtrace_symbols_fd(frames + 1, depth > 1 ? depth - 1 : 0, gLog);
    (void)!write(gLog, "end\n", 4);
    pthread_mutex_unlock(&gLock);
}

static void* next(const char* symbol) {
    return dlsym(RTLD_NEXT, symbol);
}

int setenv(const char* name, const char* value, int overwrite) {
    record("setenv", name);
    int (*real)(const char*, const char*, int) = (int (*)(const char*, const char*, int))next("setenv");
    return real(name, value, overwrite);
}

int unsetenv(const char* name) {
    record("unsetenv", name);
    int (*real)(const char*) = (int (*)(const char*))next("unsetenv");
    return real(name);
}

int putenv(char* string) {
    record("putenv", string);
    int (*real)(char*) = (int (*)(char*))next("putenv");
    return real(string);
}

int clearenv(void) {
    record("clearenv", "");
    int (*real)(void) = (int (*)(void))next("clearenv");
    return real();
}
