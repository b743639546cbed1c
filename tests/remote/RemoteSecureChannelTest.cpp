/*
 * Checks the sealed payloads that the host and phone ends of one key exchange, using only the
 * channel's own calls. Each test builds its channels afresh, so the counters start from zero and
 * expected values can be written out by hand. Sealing raises the sender's counter and writes it
 * into the nonce; opening accepts only a counter above the last one accepted. Because the channels
 * keep this state, the order of the calls within a test is part of what is tested.
 */
#include <gtest/gtest.h>

#include <limits>

#include "remote/RemoteSecureChannel.h"

namespace ovistra {
namespace {

const QByteArray key =
    QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

TEST(RemoteSecureChannel, NonceLayoutAndCounters) {
    auto host = RemoteSecureChannel::host(key);
    auto sealed = host.seal("ping");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 4 + 28);
    // The first 12 bytes are the nonce: 0x53 for the host's direction, three zero bytes, then the
    // counter as eight bytes, lowest first. The first seal uses counter 1, hence 01 at byte 4. The
    // other 16 of the 28 added bytes follow the ciphertext as the tag.
    EXPECT_EQ(sealed->first(12).toHex(), "530000000100000000000000");
    EXPECT_EQ(host.seal("again")->first(12).toHex(), "530000000200000000000000");

    auto phone = RemoteSecureChannel::phone(key);
    EXPECT_EQ(phone.open(*sealed), "ping");
}

// The phone seals with counters 1, 2, 5 (a gap), then an old 4; tampered or misdirected payloads
// are refused and leave the last accepted counter where it was.
TEST(RemoteSecureChannel, OpenRefusesReplaysTamperingAndWrongDirection) {
    auto phone = RemoteSecureChannel::phone(key);
    auto host = RemoteSecureChannel::host(key);
    auto sealAt = [&](std::uint64_t counter, const QByteArray& text) {
        // The send counter holds the last number used, so setting it to counter - 1 makes the next
        // seal carry exactly `counter`. That allows the jump to 5 and the step back to 4.
        phone.setCountersForTest(counter - 1, 0);
        return *phone.seal(text);
    };
    const QByteArray one = sealAt(1, "one"), two = sealAt(2, "two"), five = sealAt(5, "five"),
                     four = sealAt(4, "four"), zero = [&] {
                         QByteArray z = one;
                         // Bytes 4 to 11 are the counter field of the nonce.
                         for (int i = 4; i < 12; ++i) z[i] = 0;
                         return z;
                     }();

    EXPECT_FALSE(host.open(zero)) << "counter 0 on a fresh channel";
    // One byte less than the 28 that nonce and tag take up, so there cannot be a whole payload in
    // it.
    EXPECT_FALSE(host.open(one.first(27)));

    struct Tamper {
        const char* what;
        int index;
    };
    // "one" seals to 31 bytes: nonce 0-11, ciphertext 12-14, tag 15-30. Flipping byte 5 turns
    // counter 1 into 257, which is higher than anything accepted so far, so the order check alone
    // would let it through. Were the counter stored before the tag is verified, the genuine "one"
    // below would be refused as old.
    for (Tamper t : {Tamper{"nonce byte", 2}, Tamper{"counter", 5}, Tamper{"ciphertext", 13},
                     Tamper{"tag", static_cast<int>(one.size() - 1)}}) {
        QByteArray bad = one;
        bad[t.index] = static_cast<char>(bad[t.index] ^ 0x01);
        EXPECT_FALSE(host.open(bad)) << t.what;
        EXPECT_EQ(host.lastRecvCounter(), 0u) << t.what;
    }
    // The host's own direction coming back (a reflected payload).
    auto otherHost = RemoteSecureChannel::host(key);
    // It carries counter 1 under the same key, which would be fresh here; only the direction sets
    // it apart from a phone's payload.
    EXPECT_FALSE(host.open(*otherHost.seal("mirror")));

    EXPECT_EQ(host.open(one), "one");
    EXPECT_FALSE(host.open(one)) << "replay";
    EXPECT_EQ(host.open(two), "two");
    EXPECT_EQ(host.open(five), "five");
    // Counter 4 was never seen, but it is below 5. There is no window for late arrivals.
    EXPECT_FALSE(host.open(four)) << "reordered";
    EXPECT_EQ(host.lastRecvCounter(), 5u);

    // A channel with another key refuses everything.
    auto stranger = RemoteSecureChannel::host(QByteArray(32, 7));
    EXPECT_FALSE(stranger.open(one));
}

TEST(RemoteSecureChannel, CountersNeverWrapAndFramesStayInsideTheLimit) {
    auto host = RemoteSecureChannel::host(key);
    // Leaves exactly one usable counter, the maximum itself. After it, sealing has to fail, since
    // going round to 0 would use a nonce twice under the same key.
    host.setCountersForTest(std::numeric_limits<std::uint64_t>::max() - 1, 0);
    auto last = host.seal("last");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->first(12).toHex(), "53000000ffffffffffffffff");
    EXPECT_FALSE(host.seal("wraps"));
    EXPECT_FALSE(host.sealFrame(RemoteMsg::ping, 0, 0, "wraps"));
    EXPECT_EQ(host.sendCounter(), std::numeric_limits<std::uint64_t>::max());

    auto phone = RemoteSecureChannel::phone(key);
    phone.setCountersForTest(0, std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_EQ(phone.open(*last), "last");
    EXPECT_FALSE(phone.open(*last));

    auto fresh = RemoteSecureChannel::host(key);
    // The largest plaintext allowed: the nonce and tag count towards maxPayload, while the 16-byte
    // frame header comes on top of it.
    const QByteArray fits(RemoteProto::maxPayload - RemoteProto::sealOverhead, 'v');
    auto frame = fresh.sealFrame(RemoteMsg::video, RemoteProto::flagKeyframe, 1, fits);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 16 + RemoteProto::maxPayload);
    EXPECT_FALSE(fresh.sealFrame(RemoteMsg::video, 0, 2, fits + "x"));
    EXPECT_FALSE(fresh.seal(fits + "x"));
    // Still 1 after two refusals: an oversized plaintext is turned away before it uses up a
    // counter.
    EXPECT_EQ(fresh.sendCounter(), 1u);

    // A key of the wrong size seals nothing.
    EXPECT_FALSE(RemoteSecureChannel::host(QByteArray(16, 1)).seal("x"));
}

TEST(RemoteSecureChannel, SealedFrameCarriesHeaderAndTimePrefix) {
    auto host = RemoteSecureChannel::host(key);
    QByteArray time(8, 0);
    RemoteProto::putU64(time.data(), 123456789);
    // The time and the body are passed separately but sealed as one plaintext, the 8 time bytes
    // first. sealFrame adds flagSealed itself, and the 42 goes into the frame header, independent
    // of the nonce counter.
    auto frame = host.sealFrame(RemoteMsg::video, RemoteProto::flagKeyframe, 42, time, "AU-bytes");
    ASSERT_TRUE(frame);
    RemoteFrameParser parser;
    parser.append(*frame);
    auto f = parser.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->msg(), RemoteMsg::video);
    EXPECT_EQ(f->flags, RemoteProto::flagKeyframe | RemoteProto::flagSealed);
    EXPECT_EQ(f->seq, 42u);
    auto phone = RemoteSecureChannel::phone(key);
    auto plain = phone.open(f->payload);
    ASSERT_TRUE(plain);
    EXPECT_EQ(RemoteProto::getU64(plain->constData()), 123456789u);
    EXPECT_EQ(plain->sliced(8), "AU-bytes");
}

// The buffer-reusing forms: one frame buffer per link for sealing, and opening in the payload's
// own buffer, with the same refusals.
TEST(RemoteSecureChannel, ReusedFrameBufferAndInPlaceOpen) {
    auto host = RemoteSecureChannel::host(key);
    auto phone = RemoteSecureChannel::phone(key);
    QByteArray frame;
    // The long body comes first, so the second round reuses a buffer that held far more. Bytes
    // left over from the 3000 would show up in the size check.
    for (const QByteArray& body : {QByteArray(3000, 'a'), QByteArray("short")}) {
        ASSERT_TRUE(host.sealFrameInto(frame, RemoteMsg::audio, 0, 7, "", body));
        RemoteFrameParser parser;
        parser.append(frame);
        auto f = parser.next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->payload.size(), body.size() + 28);
        // QByteArray copies share their data until one of them is changed. Opening in place
        // therefore has to detach first, or `shared` would turn into plaintext as well.
        QByteArray shared = f->payload;  // a second owner must not see the plaintext appear
        EXPECT_EQ(phone.open(std::move(f->payload)), body);
        EXPECT_NE(shared.sliced(12, body.size()), body);
        EXPECT_EQ(phone.open(std::move(shared)), std::nullopt) << "replay";
    }
    auto sealed = *phone.seal("to host");
    // Copied before the change, so `sealed` stays intact and can show that the refusal did not use
    // up its counter.
    QByteArray tampered = sealed;
    tampered[tampered.size() - 1] = static_cast<char>(tampered[tampered.size() - 1] ^ 0x80);
    EXPECT_FALSE(host.open(std::move(tampered)));
    EXPECT_EQ(host.lastRecvCounter(), 0u);
    EXPECT_EQ(host.open(std::move(sealed)), "to host");

    host.setCountersForTest(std::numeric_limits<std::uint64_t>::max(), 0);
    EXPECT_FALSE(host.sealFrameInto(frame, RemoteMsg::ping, 0, 0, "", "x"));
    // The buffer still held the last frame of the loop. A failed seal empties it, so a caller that
    // overlooks the result has no old frame to send again.
    EXPECT_TRUE(frame.isEmpty());
}

}  // namespace
}  // namespace ovistra
