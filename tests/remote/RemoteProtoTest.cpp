/*
 * Checks the framing beneath the remote messages: the 16-byte header, the message type numbers,
 * and the parser that cuts a byte stream back into frames. Frames are built by encode or by hand
 * and appended in pieces of varying size, and next() hands out one complete frame at a time or
 * nothing while bytes are missing. The parser keeps leftovers between calls, so a test that shares
 * one parser depends on the order of its steps.
 */
#include <gtest/gtest.h>

#include "remote/RemoteProto.h"

namespace ovistra {
namespace {

// Builds a header by hand: length in bytes 0 to 3, type in 4, flags in 5, reserved in 6 and 7,
// sequence in 8 to 15. Unlike encode it can claim a length that the payload doesn't have, or one
// over the limit.
QByteArray header(std::uint32_t length, std::uint8_t type, std::uint8_t flags, std::uint64_t seq,
                  std::uint16_t reserved = 0) {
    QByteArray h(16, 0);
    // The lowest byte goes first, and the cast drops everything above the low eight bits of the
    // shifted value.
    for (int i = 0; i < 4; ++i) h[i] = static_cast<char>(length >> (8 * i));
    h[4] = static_cast<char>(type);
    h[5] = static_cast<char>(flags);
    h[6] = static_cast<char>(reserved & 0xFF);
    h[7] = static_cast<char>(reserved >> 8);
    for (int i = 0; i < 8; ++i) h[8 + i] = static_cast<char>(seq >> (8 * i));
    return h;
}

TEST(RemoteProto, FrameHeaderIsSixteenLittleEndianBytes) {
    const QByteArray frame =
        RemoteProto::encode(RemoteMsg::video, 0x05, 0x0102030405060708ull, "abc");
    // Reads as length 03000000, type 11, flags 05, reserved 0000, the sequence with its lowest
    // byte first, then "abc" as 616263.
    EXPECT_EQ(frame.toHex(),
              "0300000011050000080706050403020161626"
              "3");
    EXPECT_EQ(RemoteProto::encode(RemoteMsg::bye, 0, 0, {}).toHex(),
              "00000000500000000000000000000000");
}

TEST(RemoteProto, EveryMessageTypeAndNoOther) {
    const std::pair<std::uint8_t, RemoteMsg> known[] = {
        {0x00, RemoteMsg::challenge},
        {0x01, RemoteMsg::hello},
        {0x02, RemoteMsg::welcome},
        {0x03, RemoteMsg::paired},
        {0x10, RemoteMsg::streamStart},
        {0x11, RemoteMsg::video},
        {0x12, RemoteMsg::streamStop},
        {0x13, RemoteMsg::status},
        {0x14, RemoteMsg::audio},
        {0x20, RemoteMsg::stat},
        {0x21, RemoteMsg::keyframeRequest},
        {0x30, RemoteMsg::input},
        {0x40, RemoteMsg::ping},
        {0x41, RemoteMsg::pong},
        {0x50, RemoteMsg::bye},
    };
    int count = 0;
    // Trying all 256 values catches a number that is accepted but not listed above. A new message
    // type therefore needs both a row in the table and a higher count.
    for (int raw = 0; raw < 256; ++raw) {
        auto msg = remoteMsgFromRaw(static_cast<std::uint8_t>(raw));
        if (msg) {
            ++count;
            EXPECT_EQ(static_cast<int>(*msg), raw);
        }
    }
    EXPECT_EQ(count, 15);
    for (auto [raw, msg] : known) {
        EXPECT_EQ(remoteMsgFromRaw(raw), msg) << int(raw);
        // Each type goes through a frame and comes back as the same byte.
        RemoteFrameParser p;
        p.append(RemoteProto::encode(msg, RemoteProto::flagJSON, 9, "{}"));
        auto f = p.next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->msg(), msg);
        EXPECT_EQ(f->seq, 9u);
        EXPECT_EQ(f->payload, "{}");
    }
    EXPECT_FALSE(remoteMsgFromRaw(0x04));
    EXPECT_FALSE(remoteMsgFromRaw(0x60));
}

TEST(RemoteProto, ParserSplitsJoinsAndWaits) {
    RemoteFrameParser p;
    // 16 header bytes alone are a complete frame with an empty payload.
    p.append(header(0, 0x40, 0, 0));
    auto empty = p.next();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->payload.isEmpty());
    EXPECT_FALSE(p.next());

    // Two frames in one read, then one and a half.
    const QByteArray a = RemoteProto::encode(RemoteMsg::stat, 2, 1, "first");
    const QByteArray b = RemoteProto::encode(RemoteMsg::pong, 4, 2, "second!");
    // The last ten bytes are less than a header, so after two frames they stay in the buffer until
    // the rest of the frame arrives below.
    p.append(a + b + a.first(10));
    EXPECT_EQ(p.next()->payload, "first");
    EXPECT_EQ(p.next()->payload, "second!");
    EXPECT_FALSE(p.next());
    EXPECT_EQ(p.buffered(), 10);
    p.append(a.sliced(10));
    auto third = p.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->type, 0x20);
    EXPECT_EQ(third->flags, 2);
    EXPECT_EQ(p.buffered(), 0);

    // Reserved bytes are not looked at; an unknown type still makes a frame (its owner ignores it).
    p.append(header(1, 0x60, 0, 5, 0xBEEF) + "z");
    auto unknown = p.next();
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->msg());
    EXPECT_EQ(unknown->payload, "z");

    // Byte by byte.
    for (char c : b) {
        // Asked before each byte is added, so each shorter prefix of the 23-byte frame is tried;
        // the last byte goes in after the last check.
        EXPECT_FALSE(p.next());
        // The view points at the loop variable, so the parser has to copy the byte during append;
        // by the next round the variable holds another one.
        p.append(QByteArrayView(&c, 1));
    }
    EXPECT_EQ(p.next()->payload, "second!");
}

TEST(RemoteProto, LengthLimitIsInclusive) {
    RemoteFrameParser p;
    const QByteArray big(RemoteProto::maxPayload, 'x');
    p.append(header(RemoteProto::maxPayload, 0x11, 4, 3));
    // One byte short of the announced length, so the parser must wait even at the largest allowed
    // size.
    p.append(big.first(big.size() - 1));
    EXPECT_FALSE(p.next());
    p.append("x");
    auto f = p.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->payload.size(), RemoteProto::maxPayload);
    EXPECT_FALSE(p.overflowed());

    // One more empties the buffer at once, before any payload arrives; the link stays up and the
    // next bytes are read as a new header.
    p.append(header(RemoteProto::maxPayload + 1, 0x11, 4, 3) + "tail");
    EXPECT_FALSE(p.next());
    EXPECT_EQ(p.buffered(), 0);
    EXPECT_TRUE(p.overflowed());
    p.append(RemoteProto::encode(RemoteMsg::bye, 0, 0, {}));
    EXPECT_TRUE(p.next());

    // The sender keeps the same limit: a payload of exactly maxPayload is framed, and one byte
    // more gives an empty array in place of a frame.
    EXPECT_EQ(RemoteProto::encode(RemoteMsg::video, 4, 0, big).size(), 16 + big.size());
    EXPECT_TRUE(RemoteProto::encode(RemoteMsg::video, 4, 0, big + "x").isEmpty());
}

}  // namespace
}  // namespace ovistra
