#include "platform/EmergencyWrites.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/CrashSignals.h"

namespace ovistra::platform {
namespace {

struct Entry {
    int fd;
    std::vector<unsigned char> bytes;
};

// A few displays' worth; the gamma of each blackened scan-out takes one slot.
constexpr std::size_t kSlots = 16;
std::array<std::atomic<Entry*>, kSlots> registered{};
std::mutex addMutex;  // serialises add/remove (never taken by the signal handler)
// Handlers inside runFromSignal(): a fatal signal runs on the crashing thread while the others go
// on, so remove() must not free an entry a handler may be writing from.
std::atomic<int> writersRunning{0};
std::atomic<int> waitingRemoves{0};

// How long a crash may wait for the reader of its writes (the X server), the quit's own bound.
constexpr long long kReaderBoundMs = 3000;

long long nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

int msUntil(long long deadline) {
    const long long left = deadline - nowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// All of `e`'s bytes, also through a socket that is full for a moment (xcb's are non-blocking).
void writeAll(const Entry& e, long long deadline) {
    std::size_t done = 0;
    while (done < e.bytes.size()) {
        const ssize_t n = ::write(e.fd, e.bytes.data() + done, e.bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        pollfd room{e.fd, POLLOUT, 0};
        if (n == 0 || (errno != EAGAIN && errno != EINTR) ||
            (errno == EAGAIN && ::poll(&room, 1, msUntil(deadline)) <= 0)) {
            return;
        }
    }
}

// Until the reader of the socket `fd` has taken everything and closed it (or the deadline). The X
// server handles every request that comes before the end of a client's stream, but a client that
// has gone before the server looked at its socket is closed as a hang-up, with its requests
// unread: a crash under load left the monitor black for good in 1 of 18 runs. Ending only the
// writing side shows the server the end of the stream; it closes the connection once it has
// handled the requests before it. Nothing for a file that is not a socket.
void waitForTheReader(int fd, long long deadline) {
    if (::shutdown(fd, SHUT_WR) != 0) {
        return;
    }
    char sink[4096];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, msUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;
        }
        // Replies and events the connection still had coming; the end of the stream is the close.
        const ssize_t n = ::read(fd, sink, sizeof sink);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return;
        }
    }
}

}  // namespace

int EmergencyWrites::add(int fd, std::vector<unsigned char> bytes) {
    std::lock_guard lock(addMutex);
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (registered[i].load() == nullptr) {
            registered[i].store(new Entry{fd, std::move(bytes)});
            return static_cast<int>(i);
        }
    }
    return -1;
}

void EmergencyWrites::remove(int slot) {
    if (slot < 0 || slot >= static_cast<int>(kSlots)) {
        return;
    }
    std::lock_guard lock(addMutex);
    Entry* gone = registered[static_cast<std::size_t>(slot)].exchange(nullptr);
    // A handler that counted itself in before the exchange may hold `gone`; one that counts
    // itself in after it finds the slot empty. The wait ends at once but during a crash, and a
    // crash ends the process.
    if (writersRunning.load() != 0) {
        waitingRemoves.fetch_add(1);
        while (writersRunning.load() != 0) {
            std::this_thread::yield();
        }
        waitingRemoves.fetch_sub(1);
    }
    delete gone;
}

int EmergencyWrites::removesWaiting() {
    return waitingRemoves.load();
}

void EmergencyWrites::runFromSignal() {
    const int savedErrno = errno;
    writersRunning.fetch_add(1);
    const long long deadline = nowMs() + kReaderBoundMs;
    std::array<int, kSlots> fds{};
    std::size_t fdCount = 0;
    for (auto& slot : registered) {
        const Entry* e = slot.load();
        if (!e) {
            continue;
        }
        writeAll(*e, deadline);
        bool seen = false;
        for (std::size_t i = 0; i < fdCount; ++i) seen = seen || fds[i] == e->fd;
        if (!seen) {
            fds[fdCount++] = e->fd;
        }
    }
    for (std::size_t i = 0; i < fdCount; ++i) {
        waitForTheReader(fds[i], deadline);
    }
    writersRunning.fetch_sub(1);
    errno = savedErrno;
}

void EmergencyWrites::runOnFatalSignal() {
    CrashSignals::setAction(CrashSignals::Step::restoreDisplays,
                            [](int) { EmergencyWrites::runFromSignal(); });
}

}  // namespace ovistra::platform
