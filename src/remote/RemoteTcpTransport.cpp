#include "remote/RemoteTcpTransport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace ovistra {

RemoteTcpTransport::RemoteTcpTransport(QObject* parent) : QObject(parent) {}

void RemoteTcpTransport::SharedFd::drop() {
    std::lock_guard lock(m);
    if (fd >= 0) {
        ::close(fd);
    }
    fd = -1;
}

RemoteTcpTransport::~RemoteTcpTransport() {
    for (auto& [id, c] : conns_) {
        c.shared->drop();
        c.socket->disconnect(this);
    }
    conns_.clear();
    // The sockets and the server are children of this object.
}

std::optional<std::uint16_t> RemoteTcpTransport::listen(std::uint16_t port) {
    if (!server_) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &RemoteTcpTransport::accept);
        connect(server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            if (core_ && server_) {
                core_->listenerFailed(server_->errorString());
            }
        });
    }
    if (server_->isListening()) {
        server_->close();
    }
    if (!server_->listen(QHostAddress::Any, port)) {
        return std::nullopt;
    }
    return server_->serverPort();
}

void RemoteTcpTransport::stopListening() {
    if (server_) {
        server_->close();
    }
}

void RemoteTcpTransport::tune(QTcpSocket* socket) {
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0) {
        return;
    }
    // Idle 2 s, then a probe a second, three misses: a vanished phone is noticed in ~5 s; data
    // left unacknowledged for 6 s ends the connection too.
    const int idle = 2, interval = 1, count = 3;
    const unsigned userTimeoutMs = 6000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

void RemoteTcpTransport::accept() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        socket->setParent(this);
        tune(socket);
        const ConnId id = nextId_++;
        conns_[id].socket = socket;
        conns_[id].shared = std::make_shared<SharedFd>();
        const int own = static_cast<int>(socket->socketDescriptor());
        conns_[id].shared->fd = own < 0 ? -1 : ::fcntl(own, F_DUPFD_CLOEXEC, 0);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { read(id); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id](qint64 n) { written(id, n); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { gone(id); });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, id](QAbstractSocket::SocketError) { gone(id); });
        if (core_) {
            core_->connectionOpened(id);
        }
        // The core may have refused it already; bytes that came with it are read now.
        if (conns_.count(id) && socket->bytesAvailable() > 0) {
            read(id);
        }
    }
}

void RemoteTcpTransport::read(ConnId id) {
    while (true) {
        auto it = conns_.find(id);
        if (it == conns_.end() || it->second.socket->bytesAvailable() <= 0) {
            return;
        }
        // The core sizes the reads of each link.
        const qint64 most = core_ ? core_->readChunk(id) : RemoteHostCore::mainReadChunk;
        const QByteArray chunk = it->second.socket->read(most);
        if (chunk.isEmpty()) {
            return;
        }
        if (core_) {
            core_->dataReceived(id, chunk);
        }
    }
}

void RemoteTcpTransport::written(ConnId id, qint64 bytes) {
    auto it = conns_.find(id);
    if (it == conns_.end()) {
        return;
    }
    Conn& c = it->second;
    c.writtenOfFront += bytes;
    while (!c.frames.empty() && c.writtenOfFront >= c.frames.front()) {
        c.writtenOfFront -= c.frames.front();
        c.frames.pop_front();
        if (core_) {
            core_->sendCompleted(id);
        }
        if (!conns_.count(id)) {
            return;
        }
    }
}

QTcpSocket* RemoteTcpTransport::release(ConnId id) {
    auto it = conns_.find(id);
    if (it == conns_.end()) {
        return nullptr;
    }
    QTcpSocket* socket = it->second.socket;
    it->second.shared->drop();
    conns_.erase(it);
    socket->disconnect(this);
    return socket;
}

void RemoteTcpTransport::gone(ConnId id) {
    QTcpSocket* socket = release(id);
    if (!socket) {
        return;
    }
    socket->abort();
    socket->deleteLater();
    if (core_) {
        core_->connectionClosed(id);
    }
}

void RemoteTcpTransport::send(ConnId conn, QByteArray frame) {
    auto it = conns_.find(conn);
    if (it == conns_.end() || frame.isEmpty()) {
        return;
    }
    QTcpSocket* socket = it->second.socket;
    it->second.frames.push_back(frame.size());
    qint64 sent = 0;
    // With nothing queued before it, the frame goes to the kernel at once: no copy into the
    // socket's buffer and no wake-up of this thread to flush it. What the kernel does not take
    // now waits in that buffer, behind which nothing can overtake it.
    if (socket->bytesToWrite() == 0) {
        const int fd = static_cast<int>(socket->socketDescriptor());
        const ssize_t n = fd < 0 ? -1
                                 : ::send(fd, frame.constData(), static_cast<size_t>(frame.size()),
                                          MSG_DONTWAIT | MSG_NOSIGNAL);
        // An error (the phone is gone) is left to the socket, which reports it on its own write.
        sent = n > 0 ? static_cast<qint64>(n) : 0;
    }
    if (sent < frame.size()) {
        socket->write(frame.constData() + sent, frame.size() - sent);
    }
    if (sent > 0) {
        written(conn, sent);
    }
}

RemoteHostIo::DirectWriter RemoteTcpTransport::directWriter(ConnId conn) {
    auto it = conns_.find(conn);
    if (it == conns_.end()) {
        return {};
    }
    return [shared = it->second.shared](QByteArrayView bytes) -> std::int64_t {
        std::lock_guard lock(shared->m);
        if (shared->fd < 0) {
            return -1;
        }
        const ssize_t n = ::send(shared->fd, bytes.data(), static_cast<size_t>(bytes.size()),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
        }
        return static_cast<std::int64_t>(n);
    };
}

std::int64_t RemoteTcpTransport::queuedBytes(ConnId conn) const {
    auto it = conns_.find(conn);
    return it == conns_.end() ? 0 : it->second.socket->bytesToWrite();
}

void RemoteTcpTransport::close(ConnId conn) {
    closeAfterSending(conn);
}

void RemoteTcpTransport::closeAfterSending(ConnId conn) {
    QTcpSocket* socket = release(conn);
    if (!socket) {
        return;
    }
    // What the host wrote last (a status, a streamStop) still reaches the phone: the socket
    // drains its buffer before it closes, bounded by the user timeout set on it.
    std::erase_if(closing_, [](const QPointer<QTcpSocket>& p) { return p.isNull(); });
    closing_.emplace_back(socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

void RemoteTcpTransport::flushClosing(int ms) {
    QDeadlineTimer deadline(ms);
    for (const auto& s : closing_) {
        while (s && s->state() != QAbstractSocket::UnconnectedState && s->bytesToWrite() > 0 &&
               !deadline.hasExpired()) {
            s->waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
}

}  // namespace ovistra
