#include "platform/EmergencyWrites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

using namespace std::chrono_literals;

// A crash handler writes the entries on the crashing thread while the others go on: a remove()
// on another thread must not free the entry under the write. The pipe takes less than the entry,
// so the handler's write blocks inside it until the test drains the pipe.
TEST(EmergencyWrites, RemoveWaitsForAHandlerThatIsWritingTheEntry) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::size_t size = 1 << 20;  // far above a pipe's 64 KiB
    const int slot = EmergencyWrites::add(pipeFds[1], std::vector<unsigned char>(size, 0x5a));
    ASSERT_GE(slot, 0);

    std::atomic<bool> written{false};
    std::thread handler([&] {
        EmergencyWrites::runFromSignal();
        written = true;
    });
    // The first bytes arrive once the handler is inside the entry's write.
    std::vector<unsigned char> buffer(64 * 1024);
    std::size_t drained = 0;
    ssize_t n = ::read(pipeFds[0], buffer.data(), 1);
    ASSERT_EQ(n, 1);
    drained += 1;

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        EmergencyWrites::remove(slot);
        removed = true;
    });
    // The remover is inside its wait for the handler, which cannot end before the pipe is
    // drained. (It waits by yielding: beside a busy loop on its processor, a yielding thread
    // gets a few microseconds in each of the loop's slices, so a wait for it to spend 20 ms of
    // processor time took minutes.)
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return removed || EmergencyWrites::removesWaiting() == 1; }, 60s));
    EXPECT_FALSE(removed.load()) << "remove() returned while the handler was writing the entry";
    EXPECT_FALSE(written.load());

    while (drained < size && (n = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0) {
        drained += static_cast<std::size_t>(n);
    }
    handler.join();
    remover.join();
    EXPECT_EQ(drained, size);
    EXPECT_TRUE(removed.load());

    // The slot is free again and nothing is written for it any more.
    EmergencyWrites::runFromSignal();
    ::close(pipeFds[1]);
    EXPECT_EQ(::read(pipeFds[0], buffer.data(), buffer.size()), 0);
    ::close(pipeFds[0]);
}

// The process ends right after the handler: an X server that notices the end of a client before
// its last requests drops them, and a crash left the monitor black. Through a socket, the handler
// shows the reader the end of its stream and returns only once the reader, having taken every
// byte, has closed the connection; whatever the reader still sends meanwhile is taken and left.
TEST(EmergencyWrites, ThroughASocketTheHandlerReturnsOnceTheReaderHasClosedIt) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::vector<unsigned char> request(6156, 0x17);  // a 1024-level ramp's request
    const int slot = EmergencyWrites::add(fds[0], request);
    ASSERT_GE(slot, 0);

    std::atomic<bool> returned{false};
    std::thread handler([&] {
        EmergencyWrites::runFromSignal();
        returned = true;
    });
    const std::string reply(32, 'r');
    ASSERT_EQ(::write(fds[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    // Every byte, then the end of the stream, as the server reads them; a handler that never
    // ends its stream fails the case rather than hanging it.
    const timeval bound{10, 0};
    ASSERT_EQ(::setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound), 0);
    std::vector<unsigned char> got;
    unsigned char buffer[4096];
    for (ssize_t n; (n = ::read(fds[1], buffer, sizeof buffer)) > 0;) {
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, request);
    EXPECT_FALSE(returned.load()) << "returned before the reader closed the connection";
    ::close(fds[1]);
    handler.join();
    EXPECT_TRUE(returned.load());
    EmergencyWrites::remove(slot);
    ::close(fds[0]);
}

}  // namespace
}  // namespace ovistra::platform
