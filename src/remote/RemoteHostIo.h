#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "common/LogSink.h"
#include "platform/Clock.h"
#include "remote/RemoteProto.h"
#include "remote/RemoteSecureChannel.h"

namespace ovistra {

// Every duration and bound of the host in one record, so tests can shorten them.
struct RemoteHostTimings {
    using duration = platform::Clock::duration;
    duration pairingWindow = std::chrono::seconds(120);
    // A connection that has not proved itself by then is dropped.
    duration proofTimeout = std::chrono::seconds(15);
    duration ping = std::chrono::seconds(1);
    int pingsPerStatLine = 5;
    duration glassesSettle = std::chrono::milliseconds(400);
    duration glassesLoss = std::chrono::seconds(5);
    // A phone that stops reading cannot grow our memory beyond this.
    std::int64_t maxWriteQueue = 8 * 1024 * 1024;
    // Wrong PIN proofs after which the PIN of a pairing window stops working.
    int maxPinFailures = 5;
};

// The network as the host core sees it: one listener and numbered connections. Whatever the
// transport learns (a new connection, bytes, an end, a finished send) it tells the core on the
// core's thread through the RemoteHostCore entry points below.
class RemoteHostIo {
public:
    using ConnId = std::uint64_t;
    virtual ~RemoteHostIo() = default;
    // Binds the listener to `port` (0: any free port); the bound port, or none.
    virtual std::optional<std::uint16_t> listen(std::uint16_t port) = 0;
    virtual void stopListening() = 0;
    // Queues one complete frame; the core hears sendCompleted() once it has left, which may be
    // before send() returns (the kernel took it at once).
    virtual void send(ConnId conn, QByteArray frame) = 0;
    // Bytes queued and not yet handed to the network.
    virtual std::int64_t queuedBytes(ConnId conn) const = 0;
    // Closes at once; the core hears nothing more of that connection.
    virtual void close(ConnId conn) = 0;
    // Closes once what is queued has left.
    virtual void closeAfterSending(ConnId conn) = 0;

    // Writes bytes straight to the connection's network, from any thread, queueing nothing: the
    // bytes taken now (0 when none fit), or -1 once the connection is closed or failed. Only
    // for a caller that knows nothing is queued on the connection and that nothing else writes
    // to it meanwhile.
    using DirectWriter = std::function<std::int64_t(QByteArrayView bytes)>;
    // None when the transport cannot write from other threads.
    virtual DirectWriter directWriter(ConnId) { return {}; }
};

// One connection of the host as its core holds it: the main link or the aux link.
struct RemoteHostLink {
    RemoteHostIo::ConnId id = 0;
    RemoteFrameParser parser;
    std::optional<RemoteSecureChannel> channel;
    std::unique_ptr<platform::Timer> proofTimer;
    // Sends in flight on this link, oldest first: a video send's start time, or none.
    std::deque<std::optional<std::uint64_t>> inFlight;
};

// One line to the host's log (the core and its parts all write "remote: " lines).
inline void writeLog(const LogSink& log, const QString& line) {
    if (log) {
        const QByteArray utf8 = line.toUtf8();
        log(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
}

}  // namespace ovistra
