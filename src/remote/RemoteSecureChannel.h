#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>

#include "remote/RemoteProto.h"

namespace ovistra {

// The encrypted channel of one link: AES-256-GCM with counter nonces (direction byte, three zero
// bytes, counter u64 LE), sealed payload = nonce ‖ ciphertext ‖ tag, no additional data. Made once
// per successful handshake and never re-keyed. A call that fails leaves the channel as it was; a
// call that succeeds advances its counter.
class RemoteSecureChannel {
public:
    static constexpr std::uint8_t hostDir = 0x53;   // "S": what the host seals
    static constexpr std::uint8_t phoneDir = 0x43;  // "C": what the phone seals

    // The host's side of a link: sends with 0x53, expects 0x43. The key must have 32 bytes
    // (otherwise every seal and open fails).
    static RemoteSecureChannel host(QByteArray key) { return {std::move(key), hostDir, phoneDir}; }
    // The phone's side (test peers and the fuzz target).
    static RemoteSecureChannel phone(QByteArray key) { return {std::move(key), phoneDir, hostDir}; }

    RemoteSecureChannel(QByteArray key, std::uint8_t sendDir, std::uint8_t recvDir)
        : key_(std::move(key)), sendDir_(sendDir), recvDir_(recvDir) {}

    // The sealed payload, or nothing: when the counter would pass 2^64 − 1, when the sealed
    // payload would exceed the frame limit, or when the cipher fails.
    std::optional<QByteArray> seal(QByteArrayView plaintext);
    // Seals straight into one complete frame (header and sealed payload in one buffer reserved at
    // its final size, flagSealed added to `flags`); the same refusals as seal().
    std::optional<QByteArray> sealFrame(RemoteMsg type, std::uint8_t flags, std::uint64_t seq,
                                        QByteArrayView plaintext);
    // Seals `prefix ‖ body` into one frame without joining them first: video and audio are the
    // 8-byte time followed by the access unit or packet.
    std::optional<QByteArray> sealFrame(RemoteMsg type, std::uint8_t flags, std::uint64_t seq,
                                        QByteArrayView prefix, QByteArrayView body);
    // The same into `frame`, reusing its buffer when it is large enough and not shared: a link
    // whose transport copies what it sends (QTcpSocket does) keeps one such buffer and never
    // touches fresh memory per frame. On failure `frame` is left empty.
    bool sealFrameInto(QByteArray& frame, RemoteMsg type, std::uint8_t flags, std::uint64_t seq,
                       QByteArrayView prefix, QByteArrayView body);

    // The plaintext, or nothing when the payload is refused: shorter than 28 bytes, a nonce of the
    // wrong direction, a counter not above the last accepted one (replay, reorder), or a failed
    // tag check.
    std::optional<QByteArray> open(QByteArrayView sealed);
    // The same, decrypting in the payload's own buffer (no second buffer for a large frame):
    // pass the payload the parser handed out with std::move.
    std::optional<QByteArray> open(QByteArray&& sealed);

    std::uint64_t sendCounter() const { return sendCounter_; }
    std::uint64_t lastRecvCounter() const { return lastRecvCounter_; }
    std::uint8_t sendDir() const { return sendDir_; }
    std::uint8_t recvDir() const { return recvDir_; }

    // For tests of the counter limits only.
    void setCountersForTest(std::uint64_t send, std::uint64_t lastRecv) {
        sendCounter_ = send;
        lastRecvCounter_ = lastRecv;
    }

private:
    bool sealInto(char* out, QByteArrayView prefix, QByteArrayView body);
    // The checks of open() before the cipher: the payload's counter, or none when refused.
    std::optional<std::uint64_t> acceptableCounter(QByteArrayView sealed) const;

    QByteArray key_;
    std::uint8_t sendDir_;
    std::uint8_t recvDir_;
    std::uint64_t sendCounter_ = 0;
    std::uint64_t lastRecvCounter_ = 0;
};

}  // namespace ovistra
