// The environment watch's positive control, run under it as the application is: one change of
// the environment while this process has a single thread, which must pass unrecorded, then each
// kind of change from a second thread ("changer") while the first waits for it, each of which
// must be recorded with two threads. Writes nothing itself; exits with 0 when every call worked.
#define _GNU_SOURCE
#include <pthread.h>
#include <stdlib.h>

static char gPut[] = "OVISTRA_WATCH_CONTROL_PUT=1";

static void* change(void* failed) {
    pthread_setname_np(pthread_self(), "changer");
    int bad = setenv("OVISTRA_WATCH_CONTROL_SET", "1", 1) != 0;
    bad |= putenv(gPut) != 0;
    bad |= unsetenv("OVISTRA_WATCH_CONTROL_SET") != 0;
    bad |= getenv("OVISTRA_WATCH_CONTROL_SET") != NULL;
    bad |= clearenv() != 0;
    *(int*)failed = bad;
    return NULL;
}

int main(void) {
    if (setenv("OVISTRA_WATCH_CONTROL_ALONE", "1", 1) != 0) {
        return 1;
    }
    int failed = 1;
    pthread_t changer;
    if (pthread_create(&changer, NULL, change, &failed) != 0 || pthread_join(changer, NULL) != 0) {
        return 1;
    }
    return failed;
}
