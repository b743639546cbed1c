#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <string_view>

namespace ovistra {

// The cryptography of Remote Screen, on OpenSSL 3 EVP. Every function that can fail returns
// nothing rather than a partly filled buffer: no nonce, token or key is ever made from bytes the
// random source did not fill.
struct RemoteCrypto {
    RemoteCrypto() = delete;

    static constexpr qsizetype keySize = 32;
    static constexpr qsizetype nonceSize = 12;
    static constexpr qsizetype tagSize = 16;

    // `count` bytes from the system random source, or none when it reports a failure.
    static std::optional<QByteArray> randomBytes(qsizetype count);
    // A uniformly random six-digit PIN ("%06d" of 0 … 999,999), or none.
    static std::optional<QByteArray> randomPin();

    static std::optional<QByteArray> sha256(QByteArrayView data);
    static std::optional<QByteArray> hmacSha256(QByteArrayView key, QByteArrayView message);
    static std::optional<QByteArray> hkdfSha256(QByteArrayView ikm, QByteArrayView salt,
                                                QByteArrayView info, qsizetype length);

    // Compares two byte strings in time that depends only on their lengths; used for every MAC
    // and tag.
    static bool equalConstantTime(QByteArrayView a, QByteArrayView b);

    // AES-256-GCM with a 12-byte nonce, a 16-byte tag and no additional data. `seal` writes the
    // ciphertext (as long as the plaintext) followed by the tag to `out`, which must have room for
    // plaintext.size() + 16 bytes; `open` writes the plaintext (ciphertext.size() bytes) to `out`
    // and returns false when the tag does not match. A key or nonce of the wrong size fails.
    static bool aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                           char* out);
    // The same over the plaintext `first ‖ second`, without joining the two first.
    static bool aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView first,
                           QByteArrayView second, char* out);
    static bool aesGcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                           QByteArrayView tag, char* out);

    // The handshake (shared with the phone app). The PIN secret: SHA-256 of the 8-byte PIN prefix
    // followed by the PIN digits as text.
    static std::optional<QByteArray> pinToSecret(QByteArrayView pin);
    // The proof of a hello for mode "pair", "auth" or "aux": HMAC-SHA256 keyed with the secret
    // over server nonce ‖ client nonce ‖ the mode's ASCII bytes.
    static std::optional<QByteArray> proof(QByteArrayView secret, QByteArrayView serverNonce,
                                           QByteArrayView clientNonce, std::string_view mode);
    // True when `mac` is the proof of `mode` with `secret` (compared in constant time).
    static bool proofMatches(QByteArrayView secret, QByteArrayView serverNonce,
                             QByteArrayView clientNonce, std::string_view mode, QByteArrayView mac);
    // The link's session key: HKDF-SHA256(ikm = the secret of the accepted proof,
    // salt = server nonce ‖ client nonce, info = the 4-byte session-key label), 32 bytes.
    static std::optional<QByteArray> sessionKey(QByteArrayView secret, QByteArrayView serverNonce,
                                                QByteArrayView clientNonce);
};

}  // namespace ovistra
