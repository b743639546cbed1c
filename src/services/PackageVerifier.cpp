/*
 * Computes a file's SHA-256 and checks an Ed25519 signature over such a digest, both with OpenSSL.
 * The digest travels as raw bytes from sha256OfFile to verifyDigestSignature, and hex gives its
 * text form. Failures come back as none or false without a reason.
 */
#include "services/PackageVerifier.h"

#include <QFile>
#include <memory>

#include <openssl/evp.h>

namespace ovistra::PackageVerifier {

namespace {

std::optional<QByteArray> strictBase64(const QString& text) {
    // Without this flag Qt would skip stray characters and still return bytes; here even a line
    // break makes the whole text invalid.
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

}  // namespace

std::optional<QByteArray> sha256OfFile(const std::filesystem::path& file) {
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(block.data(), block.size());
        // A read error gives none, so the digest of a partly read file is not returned. An empty
        // file is no error and gives the digest of zero bytes.
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        EVP_DigestUpdate(ctx.get(), block.constData(), static_cast<std::size_t>(n));
    }
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) !=
            1 ||
        length != 32) {
        return std::nullopt;
    }
    return digest;
}

QString hex(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex());
}

bool verifyDigestSignature(const QByteArray& digest, const QString& signatureBase64,
                           const QString& publicKeyBase64) {
    const auto key = strictBase64(publicKeyBase64);
    const auto sig = strictBase64(signatureBase64);
    // The calls below read fixed lengths from raw pointers, so each size is checked first.
    if (!key || key->size() != 32 || !sig || sig->size() != 64 || digest.size() != 32) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key->constData()), 32),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    // The signed message is the 32 digest bytes, not the file or the hex text. Ed25519 takes no
    // separate hash, hence the null digest type above. The result is compared with 1 because an
    // error may be negative, which would count as true.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->constData()), 64,
                            reinterpret_cast<const unsigned char*>(digest.constData()), 32) == 1;
}

}  // namespace ovistra::PackageVerifier
