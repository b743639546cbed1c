/*
 * Pins the remote link's cryptography to fixed answers, so a change in any derivation or frame
 * layout shows up as a mismatch. It starts with the primitives (HMAC, HKDF, SHA-256, AES-GCM),
 * then goes on to the handshake values built from a PIN secret and two nonces, and ends with
 * frames sealed and opened under the resulting session key. The handshake and channel tests share
 * the constants below, so the key that one test derives is the key the other uses. Random output
 * has no fixed answer, so only its size, alphabet and variation are checked.
 */
#include <gtest/gtest.h>

#include "remote/RemoteCrypto.h"
#include "remote/RemoteSecureChannel.h"

namespace ovistra {
namespace {

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

// Published vectors: RFC 4231 case 2 (HMAC-SHA256), RFC 5869 case 1 (HKDF-SHA256), the NIST GCM
// test case 14 (AES-256, zero key, zero 12-byte nonce, 16 zero bytes).
TEST(RemoteCrypto, PublishedVectors) {
    EXPECT_EQ(RemoteCrypto::hmacSha256("Jefe", "what do ya want for nothing?")->toHex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(
        RemoteCrypto::hkdfSha256(QByteArray(22, 0x0b), hex("000102030405060708090a0b0c"),
                                 hex("f0f1f2f3f4f5f6f7f8f9"), 42)
            ->toHex(),
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_EQ(RemoteCrypto::sha256("abc")->toHex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Sealing writes the ciphertext followed by the 16-byte tag, so 16 bytes of plaintext need a
    // 32-byte buffer.
    QByteArray out(32, 0);
    ASSERT_TRUE(RemoteCrypto::aesGcmSeal(QByteArray(32, 0), QByteArray(12, 0), QByteArray(16, 0),
                                         out.data()));
    EXPECT_EQ(out.toHex(), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
    // Filled with ones so that the zeros expected below can only come from the decryption.
    QByteArray back(16, 1);
    EXPECT_TRUE(RemoteCrypto::aesGcmOpen(QByteArray(32, 0), QByteArray(12, 0), out.first(16),
                                         out.last(16), back.data()));
    EXPECT_EQ(back, QByteArray(16, 0));
    // One changed bit in the tag's last byte must make the whole open fail.
    out[31] = static_cast<char>(out[31] ^ 1);
    EXPECT_FALSE(RemoteCrypto::aesGcmOpen(QByteArray(32, 0), QByteArray(12, 0), out.first(16),
                                          out.last(16), back.data()));
    // A key other than 32 bytes and a nonce other than 12 bytes are refused.
    EXPECT_FALSE(RemoteCrypto::aesGcmSeal(QByteArray(31, 0), QByteArray(12, 0), "x", out.data()));
    EXPECT_FALSE(RemoteCrypto::aesGcmSeal(QByteArray(32, 0), QByteArray(16, 0), "x", out.data()));
}

// Vectors of scripts/remote-kat.py (Python's hashlib, hmac and `cryptography`, written apart from
// this code): the PIN secret, the three proofs, the session key and sealed payloads both ways.
const QByteArray serverNonce = hex("000102030405060708090a0b0c0d0e0f");
const QByteArray clientNonce = hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7");
const QByteArray pinSecret =
    hex("8ed3d5821197eecf124e4fe913d1465a30598b4d56dcf054ca7a3994b66e53c0");
const QByteArray sessionKey =
    hex("edb215bb9ab744bbae75b533de6124c1f4c0b6a0cbad1f69ac6985a0d9a9ed51");

TEST(RemoteCrypto, HandshakeKnownAnswers) {
    // The PIN is passed as text, so its leading zero is part of the secret; a number would lose
    // it.
    EXPECT_EQ(RemoteCrypto::pinToSecret("042917"), pinSecret);
    struct Case {
        const char* mode;
        const char* proof;
    };
    // Secret and nonces stay the same while the mode changes, so the differing proofs show that
    // the mode is bound in and a proof for one mode does not serve another.
    for (const Case& c :
         {Case{"pair", "bd1b941fa842b9f291573831ac734336fd3be4a135ed8ccb2bd8d769fdd71ad6"},
          Case{"auth", "7cb2193bfc09505fc7c0d4dccdc0aa2c313c343e3ae034eb9164390efbf0d302"},
          Case{"aux", "46edd2f01f9a4905083ed52a080338768db3836b9cceb5143501fb3b384e62ef"}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(RemoteCrypto::proof(pinSecret, serverNonce, clientNonce, c.mode)->toHex(),
                  c.proof);
        EXPECT_TRUE(
            RemoteCrypto::proofMatches(pinSecret, serverNonce, clientNonce, c.mode, hex(c.proof)));
        QByteArray flipped = hex(c.proof);
        flipped[5] = static_cast<char>(flipped[5] ^ 0x40);
        EXPECT_FALSE(
            RemoteCrypto::proofMatches(pinSecret, serverNonce, clientNonce, c.mode, flipped));
        // A correct but shortened proof must not match, so comparing only the common prefix would
        // be wrong.
        EXPECT_FALSE(RemoteCrypto::proofMatches(pinSecret, serverNonce, clientNonce, c.mode,
                                                hex(c.proof).first(31)));
    }
    EXPECT_EQ(RemoteCrypto::sessionKey(pinSecret, serverNonce, clientNonce), sessionKey);
}

TEST(RemoteCrypto, SealedPayloadsBothWays) {
    auto host = RemoteSecureChannel::host(sessionKey);
    // The frame is 54 bytes: a 12-byte header, 26 bytes of ciphertext and a 16-byte tag. The first
    // frame carries counter 1, not 0.
    EXPECT_EQ(
        host.seal(R"({"ok":true,"paired":false})")->toHex(),
        "530000000100000000000000c7405f1ccbaa0ebc38597d24c1efb2bfb1ed5dd7bd667e60afcf86fdcdda733af0"
        "140722b8f7ea476ffe");
    EXPECT_EQ(host.sendCounter(), 1u);

    // A frame of 28 bytes, header and tag alone, opens to an empty payload, which is a success and
    // differs from the empty optional of a failure.
    EXPECT_EQ(host.open(hex("430000000100000000000000c42c58f33536bbc155a9431d68adea18")),
              QByteArray(""));
    // The counter goes from 1 straight to 7 and is accepted, so gaps are allowed when receiving.
    EXPECT_EQ(host.open(hex("43000000070000000000000067109e3c6634aa95bde71e49b0b7d006985e77f403")),
              hex("010a00f6ff"));
    EXPECT_EQ(host.lastRecvCounter(), 7u);
}

TEST(RemoteCrypto, RandomValues) {
    auto a = RemoteCrypto::randomBytes(16);
    auto b = RemoteCrypto::randomBytes(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16);
    EXPECT_NE(*a, *b);
    // A negative size gives no value instead of an empty array.
    EXPECT_FALSE(RemoteCrypto::randomBytes(-1));
    for (int i = 0; i < 50; ++i) {
        auto pin = RemoteCrypto::randomPin();
        ASSERT_TRUE(pin);
        ASSERT_EQ(pin->size(), 6);
        for (char c : *pin) {
            ASSERT_TRUE(c >= '0' && c <= '9') << pin->constData();
        }
    }
}

TEST(RemoteCrypto, ConstantTimeEquality) {
    EXPECT_TRUE(RemoteCrypto::equalConstantTime("", ""));
    EXPECT_TRUE(RemoteCrypto::equalConstantTime("abc", "abc"));
    EXPECT_FALSE(RemoteCrypto::equalConstantTime("abc", "abd"));
    // Inputs of different length compare unequal even when one is a prefix of the other.
    EXPECT_FALSE(RemoteCrypto::equalConstantTime("abc", "ab"));
}

}  // namespace
}  // namespace ovistra
