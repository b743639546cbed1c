#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "remote/RemoteHostCore.h"

class QTcpServer;

namespace ovistra {

// The host's network over Qt's TCP sockets: one listener, no-delay and keep-alive on every
// connection, and a kernel user timeout so a phone that left the network is noticed within
// seconds. Lives on the thread that made it (the "vantor.remote" thread) and tells its core
// everything on that thread.
class RemoteTcpTransport final : public QObject, public RemoteHostIo {
public:
    explicit RemoteTcpTransport(QObject* parent = nullptr);
    ~RemoteTcpTransport() override;

    void setCore(RemoteHostCore* core) { core_ = core; }

    std::optional<std::uint16_t> listen(std::uint16_t port) override;
    void stopListening() override;
    void send(ConnId conn, QByteArray frame) override;
    std::int64_t queuedBytes(ConnId conn) const override;
    void close(ConnId conn) override;
    void closeAfterSending(ConnId conn) override;
    DirectWriter directWriter(ConnId conn) override;

    // Gives the sockets being closed up to `ms` to hand their last bytes to the network (quit).
    void flushClosing(int ms);

private:
    // A connection's descriptor for writers on other threads: a duplicate of the socket's own.
    // The socket closes its descriptor by itself when the phone hangs up or a read fails, before
    // it says so; a writer holding that number could then reach whatever the number was given to
    // next. The duplicate is the connection's until it is dropped (under the lock) on release.
    struct SharedFd {
        std::mutex m;
        int fd = -1;
        // Every connection leaves the table through release() or the destructor, which drop it.
        void drop();
    };
    struct Conn {
        QTcpSocket* socket = nullptr;
        std::shared_ptr<SharedFd> shared;
        // Sizes of the frames not yet fully written, oldest first, and how much of the oldest
        // has gone.
        std::deque<qint64> frames;
        qint64 writtenOfFront = 0;
    };

    void accept();
    void read(ConnId id);
    void written(ConnId id, qint64 bytes);
    // Takes the connection out of the table and its signals off this transport; null if unknown.
    QTcpSocket* release(ConnId id);
    void gone(ConnId id);
    static void tune(QTcpSocket* socket);

    RemoteHostCore* core_ = nullptr;
    QTcpServer* server_ = nullptr;
    std::map<ConnId, Conn> conns_;
    std::vector<QPointer<QTcpSocket>> closing_;
    ConnId nextId_ = 1;
};

}  // namespace ovistra
