#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>

namespace ovistra {

// The checks a downloaded update package passes before anything of it is unpacked.
namespace PackageVerifier {

// The SHA-256 of the file, read in blocks; none when it cannot be read.
std::optional<QByteArray> sha256OfFile(const std::filesystem::path& file);

// 64 lower-case hexadecimal digits.
QString hex(const QByteArray& digest);

// Whether `signatureBase64` is a valid Ed25519 signature, by the key `publicKeyBase64` (its 32
// raw bytes in Base64), of the 32-byte `digest`. False for a malformed key or signature.
bool verifyDigestSignature(const QByteArray& digest, const QString& signatureBase64,
                           const QString& publicKeyBase64);

}  // namespace PackageVerifier

}  // namespace ovistra
