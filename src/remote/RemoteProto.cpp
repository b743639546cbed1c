/*
 * Builds frames for sending and cuts a received byte stream back into frames. Encoding checks the
 * payload size, then writes the header and payload into one buffer. On the way in, the parser
 * keeps unread bytes between calls and hands out a frame only once its header and whole payload
 * have arrived. Integers are moved byte by byte with shifts, so the host's byte order has no
 * effect.
 */
#include "remote/RemoteProto.h"

#include <cstring>

namespace ovistra {

// The values have gaps (0x04 to 0x0F, for instance), so each one is listed instead of testing a
// range. A new enumerator must be added here too, or its frames are reported as having no message.
std::optional<RemoteMsg> remoteMsgFromRaw(std::uint8_t raw) {
    switch (static_cast<RemoteMsg>(raw)) {
        case RemoteMsg::challenge:
        case RemoteMsg::hello:
        case RemoteMsg::welcome:
        case RemoteMsg::paired:
        case RemoteMsg::streamStart:
        case RemoteMsg::video:
        case RemoteMsg::streamStop:
        case RemoteMsg::status:
        case RemoteMsg::audio:
        case RemoteMsg::stat:
        case RemoteMsg::keyframeRequest:
        case RemoteMsg::input:
        case RemoteMsg::ping:
        case RemoteMsg::pong:
        case RemoteMsg::bye:
            return static_cast<RemoteMsg>(raw);
    }
    return std::nullopt;
}

bool RemoteFrame::sealed() const {
    return (flags & RemoteProto::flagSealed) != 0;
}

void RemoteProto::putU64(char* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

std::uint64_t RemoteProto::getU64(const char* in) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        // The cast stops a negative char from being sign-extended: without it a byte of 0x80 would
        // set every higher bit of the result.
        v = (v << 8) | static_cast<std::uint8_t>(in[i]);
    }
    return v;
}

std::uint32_t RemoteProto::getU32(const char* in) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<std::uint8_t>(in[i]);
    }
    return v;
}

void RemoteProto::writeHeader(char* out, std::uint8_t type, std::uint8_t flags, std::uint64_t seq,
                              std::uint32_t length) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    out[4] = static_cast<char>(type);
    out[5] = static_cast<char>(flags);
    out[6] = 0;
    out[7] = 0;
    putU64(out + 8, seq);
}

QByteArray RemoteProto::encode(RemoteMsg type, std::uint8_t flags, std::uint64_t seq,
                               QByteArrayView payload) {
    // Tested before the size is narrowed to 32 bits for the header.
    if (payload.size() < 0 || static_cast<std::uint64_t>(payload.size()) > maxPayload) {
        return {};
    }
    // Left uninitialised because the header and payload together overwrite every byte.
    QByteArray frame(static_cast<qsizetype>(headerSize) + payload.size(), Qt::Uninitialized);
    writeHeader(frame.data(), static_cast<std::uint8_t>(type), flags, seq,
                static_cast<std::uint32_t>(payload.size()));
    if (!payload.isEmpty()) {
        std::memcpy(frame.data() + headerSize, payload.data(),
                    static_cast<std::size_t>(payload.size()));
    }
    return frame;
}

std::optional<RemoteFrame> RemoteFrameParser::next() {
    const qsizetype available = buf_.size() - start_;
    if (available < static_cast<qsizetype>(RemoteProto::headerSize)) {
        if (start_ > 0) {
            buf_.remove(0, start_);
            start_ = 0;
        }
        return std::nullopt;
    }
    const char* head = buf_.constData() + start_;
    const std::uint32_t length = RemoteProto::getU32(head);
    // Refused as soon as the header is readable, so the parser never waits for an oversized
    // payload to arrive.
    if (length > RemoteProto::maxPayload) {
        buf_.clear();
        start_ = 0;
        overflowed_ = true;
        return std::nullopt;
    }
    const qsizetype total = static_cast<qsizetype>(RemoteProto::headerSize) + length;
    if (available < total) {
        // Keep the partial frame at the front so appends do not grow the buffer without bound.
        if (start_ > 0) {
            buf_.remove(0, start_);
            start_ = 0;
        }
        return std::nullopt;
    }
    RemoteFrame frame;
    frame.type = static_cast<std::uint8_t>(head[4]);
    frame.flags = static_cast<std::uint8_t>(head[5]);
    frame.seq = RemoteProto::getU64(head + 8);
    // A deep copy, so the payload stays valid when the read buffer is later shifted or reused.
    frame.payload = QByteArray(head + RemoteProto::headerSize, length);
    // Only the offset moves: after a 16-byte header and 10 payload bytes it is 26 further on.
    start_ += total;
    if (start_ == buf_.size()) {
        buf_.truncate(0);  // keeps the capacity for the next read
        start_ = 0;
    }
    return frame;
}

void RemoteFrameParser::clear() {
    buf_.clear();
    start_ = 0;
    overflowed_ = false;
}

}  // namespace ovistra
