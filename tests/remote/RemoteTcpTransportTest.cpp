// The transport's writer for other threads, over a real loopback connection.

#include "remote/RemoteTcpTransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <optional>
#include <string>

namespace ovistra::testing {
namespace {

std::uint16_t portOf(const sockaddr_storage& a) {
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port)
                                   : ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

// The descriptor of this process whose connection runs from `local` to `peer` (ports).
std::optional<int> descriptorOf(std::uint16_t local, std::uint16_t peer) {
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_storage here{}, there{};
        socklen_t hereLength = sizeof here, thereLength = sizeof there;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&here), &hereLength) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&there), &thereLength) == 0 &&
            (here.ss_family == AF_INET || here.ss_family == AF_INET6) && portOf(here) == local &&
            portOf(there) == peer) {
            return fd;
        }
    }
    return std::nullopt;
}

// The socket closes its own descriptor when the phone hangs up, before it says so, and the
// number may be given to another socket at once: the encoder thread's writer, still holding the
// connection, must never write into that one. It writes on to its own connection until the
// connection is released, and then to nothing.
TEST(RemoteTcpTransport, TheWriterNeverReachesADescriptorGivenOutAgain) {
    RemoteTcpTransport transport;
    const auto port = transport.listen(0);
    ASSERT_TRUE(port);

    const int phone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(phone, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(*port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(phone, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const timeval patience{2, 0};  // a unit that went elsewhere must not hang the case
    ASSERT_EQ(::setsockopt(phone, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
    sockaddr_storage phoneEnd{};
    socklen_t length = sizeof phoneEnd;
    ASSERT_EQ(::getsockname(phone, reinterpret_cast<sockaddr*>(&phoneEnd), &length), 0);

    // The first connection is number 1.
    RemoteHostIo::DirectWriter writer;
    QElapsedTimer waited;
    waited.start();
    while (!(writer = transport.directWriter(1)) && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(writer) << "the transport took the connection";
    const auto own = descriptorOf(*port, portOf(phoneEnd));
    ASSERT_TRUE(own) << "the socket's own descriptor";

    // The socket's descriptor closed behind the transport's back, and its number given to a
    // socket of someone else's.
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
    ASSERT_EQ(::dup2(other[0], *own), *own);  // closes the socket's descriptor first
    ::close(other[0]);

    const std::string unit = "a video unit";
    EXPECT_EQ(writer(QByteArrayView(unit.data(), static_cast<qsizetype>(unit.size()))),
              static_cast<std::int64_t>(unit.size()));
    char buffer[64];
    EXPECT_EQ(::recv(other[1], buffer, sizeof buffer, MSG_DONTWAIT), -1)
        << "the unit went into another socket";
    const ssize_t got = ::recv(phone, buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), unit)
        << "the phone still gets what is written while the connection is the transport's";

    // Released: the writer reaches nothing.
    transport.close(1);
    EXPECT_EQ(writer(QByteArrayView(unit.data(), static_cast<qsizetype>(unit.size()))), -1);
    // (The socket has closed the number it believes its own: an end, but no bytes.)
    EXPECT_LE(::recv(other[1], buffer, sizeof buffer, MSG_DONTWAIT), 0);

    ::close(other[1]);
    ::close(phone);
}

}  // namespace
}  // namespace ovistra::testing
