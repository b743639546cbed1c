#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace ovistra {

// Base64 as the Remote Screen protocol writes it. Decoding is strict: the standard alphabet only
// (no "-" or "_"), no white space, a length that is a multiple of four, and "=" only as the last
// one or two characters. The URL-safe form (standard with "+" → "-", "/" → "_", no "=") is only
// written, for the pairing link.
struct RemoteBase64 {
    RemoteBase64() = delete;

    static QByteArray encode(QByteArrayView data);
    static QByteArray encodeUrlSafe(QByteArrayView data);
    static std::optional<QByteArray> decode(QByteArrayView text);
};

}  // namespace ovistra
