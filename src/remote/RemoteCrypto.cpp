/*
 * Wraps OpenSSL's random, hash, key-derivation and AES-256-GCM calls and builds the handshake
 * values on top of them. A PIN is hashed into a secret; that secret keys the HMAC proof over both
 * nonces and a mode, and with the same nonces it yields a session key of the size the AES
 * functions require. Failures come back as an empty optional or false. The functions keep no state
 * between calls, so the caller has to supply the nonces and keep their order the same on both
 * sides.
 */
#include "remote/RemoteCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <limits>
#include <memory>

#include "remote/RemoteProto.h"

namespace ovistra {

namespace {

// Only reinterprets the pointer; the viewed data must stay alive while the result is used.
const unsigned char* bytes(QByteArrayView v) {
    return reinterpret_cast<const unsigned char*>(v.data());
}

// Lets the smart pointer free the context on every return path of the AES functions.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// OpenSSL takes int lengths; everything here stays far below that (frames are at most 16 MiB).
bool fitsInt(QByteArrayView v) {
    // Keeps the later casts to int from overflowing, with 32 bytes of headroom.
    return v.size() >= 0 && v.size() <= std::numeric_limits<int>::max() - 32;
}

}  // namespace

std::optional<QByteArray> RemoteCrypto::randomBytes(qsizetype count) {
    if (count < 0 || count > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    QByteArray out(count, Qt::Uninitialized);
    // A count of 0 skips the generator and returns an empty array, not a failure.
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> RemoteCrypto::randomPin() {
    // Rejection sampling: 4,294,000,000 is the largest multiple of 10^6 below 2^32, so every PIN
    // is equally likely.
    constexpr std::uint32_t limit = 4'294'000'000u;
    // A draw is rejected about once in 4,440 times (967,296 of 2^32 values), so 64 attempts
    // practically never run out, yet the loop stays bounded.
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto raw = randomBytes(4);
        if (!raw) {
            return std::nullopt;
        }
        const std::uint32_t v = RemoteProto::getU32(raw->constData());
        if (v < limit) {
            char text[8];
            // Leading zeros are kept, so the PIN has six digits: a draw of 4,293,000,042 leaves 42
            // and gives "000042". The buffer holds the digits and the terminating zero.
            std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(v % 1'000'000u));
            return QByteArray(text, 6);
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> RemoteCrypto::sha256(QByteArrayView data) {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_Digest(data.data(), static_cast<std::size_t>(data.size()),
                   reinterpret_cast<unsigned char*>(out.data()), &len, EVP_sha256(),
                   nullptr) != 1 ||
        len != 32) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> RemoteCrypto::hmacSha256(QByteArrayView key, QByteArrayView message) {
    // Only the key length is passed to OpenSSL as an int; the message length goes in as a size_t
    // and needs no such limit.
    if (!fitsInt(key)) {
        return std::nullopt;
    }
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    // OpenSSL refuses a null key pointer even for an empty key.
    static const unsigned char emptyKey = 0;
    const unsigned char* k = key.isEmpty() ? &emptyKey : bytes(key);
    static const unsigned char emptyMessage = 0;
    const unsigned char* m = message.isEmpty() ? &emptyMessage : bytes(message);
    if (HMAC(EVP_sha256(), k, static_cast<int>(key.size()), m,
             static_cast<std::size_t>(message.size()), reinterpret_cast<unsigned char*>(out.data()),
             &len) == nullptr ||
        len != 32) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> RemoteCrypto::hkdfSha256(QByteArrayView ikm, QByteArrayView salt,
                                                   QByteArrayView info, qsizetype length) {
    // HKDF can produce at most 255 blocks of the hash size, here 255 * 32 = 8160 bytes.
    if (length <= 0 || length > 255 * 32) {
        return std::nullopt;
    }
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) {
        return std::nullopt;
    }
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can be released before the
    // null check and no path leaks it.
    EVP_KDF_free(kdf);
    if (ctx == nullptr) {
        return std::nullopt;
    }
    char digest[] = "SHA256";
    // HKDF with an empty secret is legal; OpenSSL wants a non-null pointer for it.
    static char empty = 0;
    // Room for digest, key, salt, info and the end marker. The entries store pointers, not copies,
    // so the digest name and the input views must stay valid until the derivation has run.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, ikm.isEmpty() ? &empty : const_cast<char*>(ikm.data()),
        static_cast<std::size_t>(ikm.size()));
    // An empty salt or info is left out rather than passed with a possibly null pointer; HKDF
    // defines a missing one as equivalent to an empty one.
    if (!salt.isEmpty()) {
        params[n++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()),
                                              static_cast<std::size_t>(salt.size()));
    }
    if (!info.isEmpty()) {
        params[n++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                              static_cast<std::size_t>(info.size()));
    }
    params[n] = OSSL_PARAM_construct_end();
    QByteArray out(length, Qt::Uninitialized);
    const int ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()),
                                  static_cast<std::size_t>(length), params);
    // Freed before the result is tested, so success and failure both release it.
    EVP_KDF_CTX_free(ctx);
    if (ok != 1) {
        return std::nullopt;
    }
    return out;
}

// Only the contents are compared in constant time; a length mismatch returns at once. Two empty
// views are equal and their pointers, which may be null, are not touched.
bool RemoteCrypto::equalConstantTime(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) {
        return false;
    }
    return a.isEmpty() ||
           CRYPTO_memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size())) == 0;
}

bool RemoteCrypto::aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                              char* out) {
    return aesGcmSeal(key, nonce, plaintext, {}, out);
}

// Encrypts both parts as one continuous message, so the result equals sealing their concatenation
// without having to join them first. The output needs room for both sizes plus tagSize: the
// ciphertext comes first and the tag directly after it. A nonce must not be used twice with the
// same key, since GCM loses its protection then.
bool RemoteCrypto::aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView first,
                              QByteArrayView second, char* out) {
    if (key.size() != keySize || nonce.size() != nonceSize || !fitsInt(first) || !fitsInt(second) ||
        first.size() + second.size() > std::numeric_limits<int>::max() - 32 || out == nullptr) {
        return false;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // No nonce length is set, so OpenSSL's GCM default of 12 bytes applies and nonceSize has to
    // agree with it.
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1) {
        return false;
    }
    auto* o = reinterpret_cast<unsigned char*>(out);
    int written = 0;
    for (QByteArrayView part : {first, second}) {
        int len = 0;
        // An empty part is skipped and leaves len at 0, so the write position does not move.
        if (!part.isEmpty() && EVP_EncryptUpdate(ctx.get(), o + written, &len, bytes(part),
                                                 static_cast<int>(part.size())) != 1) {
            return false;
        }
        written += len;
    }
    int finalLen = 0;
    const qsizetype total = first.size() + second.size();
    // GCM does not pad, so the ciphertext must be exactly as long as the plaintext.
    if (EVP_EncryptFinal_ex(ctx.get(), o + written, &finalLen) != 1 ||
        written + finalLen != total) {
        return false;
    }
    // The tag exists only after the final call. With parts of 8 and 100 bytes it is written at
    // offset 108.
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, o + total) == 1;
}

// Writes as many bytes as the ciphertext has. The plaintext reaches the output before the tag is
// checked, so the caller must discard it when this returns false. A null output is accepted only
// with an empty ciphertext, where just the tag is verified.
bool RemoteCrypto::aesGcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                              QByteArrayView tag, char* out) {
    if (key.size() != keySize || nonce.size() != nonceSize || tag.size() != tagSize ||
        !fitsInt(ciphertext) || (out == nullptr && !ciphertext.isEmpty())) {
        return false;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1) {
        return false;
    }
    auto* o = reinterpret_cast<unsigned char*>(out);
    // Gives the final call a valid destination when the output is null.
    unsigned char scratch[16];
    int len = 0;
    if (!ciphertext.isEmpty() && EVP_DecryptUpdate(ctx.get(), o, &len, bytes(ciphertext),
                                                   static_cast<int>(ciphertext.size())) != 1) {
        return false;
    }
    // The expected tag has to be set before the final call, which compares against it. The cast is
    // needed because the control function takes a non-const pointer; the tag is only read.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize,
                            const_cast<char*>(tag.data())) != 1) {
        return false;
    }
    int finalLen = 0;
    // The tag check happens here, in OpenSSL's constant-time comparison.
    return EVP_DecryptFinal_ex(ctx.get(), o != nullptr ? o + len : scratch, &finalLen) == 1;
}

// The 32-byte secret is the SHA-256 of the fixed prefix followed by the PIN, so the same PIN gives
// the same secret each time.
std::optional<QByteArray> RemoteCrypto::pinToSecret(QByteArrayView pin) {
    QByteArray message;
    message.reserve(static_cast<qsizetype>(RemoteHandshakeConstants::pinHashPrefix.size()) +
                    pin.size());
    message.append(RemoteHandshakeConstants::pinHashPrefix.data(),
                   static_cast<qsizetype>(RemoteHandshakeConstants::pinHashPrefix.size()));
    message.append(pin.data(), pin.size());
    return sha256(message);
}

// The HMAC covers server nonce, client nonce and mode, joined without separators. Both sides must
// use this order, and a proof made for one mode does not match another.
std::optional<QByteArray> RemoteCrypto::proof(QByteArrayView secret, QByteArrayView serverNonce,
                                              QByteArrayView clientNonce, std::string_view mode) {
    QByteArray message;
    message.reserve(serverNonce.size() + clientNonce.size() + static_cast<qsizetype>(mode.size()));
    message.append(serverNonce.data(), serverNonce.size());
    message.append(clientNonce.data(), clientNonce.size());
    message.append(mode.data(), static_cast<qsizetype>(mode.size()));
    return hmacSha256(secret, message);
}

bool RemoteCrypto::proofMatches(QByteArrayView secret, QByteArrayView serverNonce,
                                QByteArrayView clientNonce, std::string_view mode,
                                QByteArrayView mac) {
    auto expected = proof(secret, serverNonce, clientNonce, mode);
    // A proof that could not be computed counts as a mismatch, as does a MAC of the wrong length.
    return expected && equalConstantTime(*expected, mac);
}

std::optional<QByteArray> RemoteCrypto::sessionKey(QByteArrayView secret,
                                                   QByteArrayView serverNonce,
                                                   QByteArrayView clientNonce) {
    // The salt joins the nonces in the same order as the proof does. Fresh nonces therefore give a
    // new key even when the secret stays the same, and swapping them would give the two sides
    // different keys.
    QByteArray salt;
    salt.reserve(serverNonce.size() + clientNonce.size());
    salt.append(serverNonce.data(), serverNonce.size());
    salt.append(clientNonce.data(), clientNonce.size());
    const auto label = RemoteHandshakeConstants::sessionKeyLabel;
    return hkdfSha256(secret, salt,
                      QByteArrayView(label.data(), static_cast<qsizetype>(label.size())), keySize);
}

}  // namespace ovistra
