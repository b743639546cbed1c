#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ovistra {

// The Remote Screen wire format, shared by the host and the phone app. Every message on either
// link, in either direction, is one frame: a 16-byte little-endian header (payload length u32,
// type u8, flags u8, two reserved bytes, seq u64) followed by the payload, sealed or plain.
// Nothing here holds threads or locks: the host owns one parser and one channel per link and
// uses them on its own thread only.

// Message types; any other byte makes no message and such frames are ignored by their owner.
enum class RemoteMsg : std::uint8_t {
    challenge = 0x00,
    hello = 0x01,
    welcome = 0x02,
    paired = 0x03,
    streamStart = 0x10,
    video = 0x11,
    streamStop = 0x12,
    status = 0x13,
    audio = 0x14,
    stat = 0x20,
    keyframeRequest = 0x21,
    input = 0x30,
    ping = 0x40,
    pong = 0x41,
    bye = 0x50,
};

// The message for a raw type byte, or none.
std::optional<RemoteMsg> remoteMsgFromRaw(std::uint8_t raw);

// Status codes of the `status` message.
namespace RemoteStatus {
inline constexpr std::string_view busy = "E_BUSY";
inline constexpr std::string_view badHello = "E_BAD_HELLO";
inline constexpr std::string_view tokenExpired = "E_TOKEN_EXPIRED";
inline constexpr std::string_view notPairing = "E_NOT_PAIRING";
inline constexpr std::string_view tokenUsed = "E_TOKEN_USED";
inline constexpr std::string_view revoked = "E_REVOKED";
}  // namespace RemoteStatus

// Constants of the handshake that the phone app must use with the same values: the PIN secret
// is SHA-256(pinHashPrefix ‖ the six PIN digits), and every session key (main and aux link) is
// HKDF-SHA256 with info = sessionKeyLabel. Chosen once for this protocol; changing either breaks
// every phone app in the field.
namespace RemoteHandshakeConstants {
inline constexpr std::string_view pinHashPrefix = "OVPIN-v1";  // 8 ASCII bytes
inline constexpr std::string_view sessionKeyLabel = "OVS1";    // 4 ASCII bytes
static_assert(pinHashPrefix.size() == 8 && sessionKeyLabel.size() == 4);
}  // namespace RemoteHandshakeConstants

// One frame as read from a link. `type` is the raw byte: the owner turns it into a RemoteMsg.
struct RemoteFrame {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint64_t seq = 0;
    QByteArray payload;

    std::optional<RemoteMsg> msg() const { return remoteMsgFromRaw(type); }
    bool sealed() const;
};

struct RemoteProto {
    RemoteProto() = delete;

    static constexpr std::size_t headerSize = 16;
    // The largest payload; the value itself is allowed.
    static constexpr std::uint32_t maxPayload = 16'777'216;

    static constexpr std::uint8_t flagKeyframe = 0x01;
    static constexpr std::uint8_t flagJSON = 0x02;
    static constexpr std::uint8_t flagSealed = 0x04;

    // Bytes that sealing adds to a plaintext: the 12-byte nonce and the 16-byte GCM tag.
    static constexpr std::size_t sealOverhead = 28;

    // One complete frame, built in one buffer reserved at its final size. A payload longer than
    // maxPayload is a programming error: no frame is written for it (the result is empty).
    static QByteArray encode(RemoteMsg type, std::uint8_t flags, std::uint64_t seq,
                             QByteArrayView payload);

    // The 16 header bytes of a frame whose payload has `length` bytes.
    static void writeHeader(char* out, std::uint8_t type, std::uint8_t flags, std::uint64_t seq,
                            std::uint32_t length);

    // "Time" values inside binary payloads (video, audio, ping, pong): u64 little-endian.
    static void putU64(char* out, std::uint64_t v);
    static std::uint64_t getU64(const char* in);
    static std::uint32_t getU32(const char* in);
};

// The frame reader of one link: the owner appends every received chunk and then calls next()
// until it returns nothing. A header announcing more than maxPayload empties the buffer (the
// stream is not resynchronised: the next bytes are read as a new header); `overflowed()` tells
// the owner that this happened, so it can drop the link.
class RemoteFrameParser {
public:
    void append(QByteArrayView chunk) { buf_.append(chunk.data(), chunk.size()); }
    std::optional<RemoteFrame> next();
    void clear();

    qsizetype buffered() const { return buf_.size() - start_; }
    // True once a header has announced more than maxPayload; cleared by clear().
    bool overflowed() const { return overflowed_; }

private:
    QByteArray buf_;
    // Consumed bytes are dropped from the front lazily, so reading many small frames out of one
    // large read does not move the rest of the buffer once per frame.
    qsizetype start_ = 0;
    bool overflowed_ = false;
};

}  // namespace ovistra
