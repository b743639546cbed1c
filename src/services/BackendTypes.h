#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace ovistra {

// Every failure of a backend request. The client makes "OFFLINE" (no usable answer) and
// "INTERNAL" (an error status without the service's error envelope); any other code is the
// service's own. `message` is English, for the log; callers show their own texts.
struct BackendError {
    std::int64_t status = 0;
    QString code;
    QString message;
    std::optional<QJsonObject> details;

    static BackendError offline();
    static BackendError internal(std::int64_t httpStatus);
};

// One update package: where its zip lies, its SHA-256 (hex, any case) and the Ed25519
// signature of that digest (Base64; absent on an unsigned package, which is never installed).
struct AppUpdatePayload {
    QString url;
    QString sha256;
    std::optional<QString> sig;

    bool operator==(const AppUpdatePayload&) const = default;
};

// The update manifest. "mac" and "win" are required by the service's format; this client reads
// the Linux entries, and a manifest without "linux" offers no update.
struct AppVersionsResponse {
    QString mac;
    QString win;
    std::optional<QString> linux_;
    std::optional<AppUpdatePayload> linuxUpdate;
};

// Strict decoders: a required key missing, or any known key of the wrong JSON type, fails the
// whole decode; unknown keys are ignored; null counts as absent for an optional key.
std::optional<AppVersionsResponse> decodeAppVersions(const QByteArray& body);
std::optional<AppUpdatePayload> decodeUpdatePayload(const QJsonObject& object);
// The service's error envelope {"statusCode", "code", "message", "details"?}.
std::optional<BackendError> decodeErrorBody(const QByteArray& body);

}  // namespace ovistra
