/*
 * Turns the backend's JSON answers into typed values and makes the client's own two errors. The
 * decoders check each known key's JSON type through small helpers and return none at the first
 * mismatch, so a caller never gets a half-filled result. Why a decode failed is not reported.
 */
#include "services/BackendTypes.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace ovistra {

namespace {

std::optional<QJsonObject> parseObject(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // An empty body is a parse error, and a top-level array is valid JSON of the wrong kind; both
    // give none.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

// Present-and-string, or the decode fails.
bool requiredString(const QJsonObject& o, const char* key, QString& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) {
        return false;
    }
    out = v.toString();
    return true;
}

// Absent or null: none; a string: it; anything else fails the decode.
bool optionalString(const QJsonObject& o, const char* key, std::optional<QString>& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isString()) {
        return false;
    }
    out = v.toString();
    return true;
}

// JSON numbers arrive as doubles: only a whole number that a signed 64-bit integer holds
// exactly counts as an integer (2^53 bounds the exact range of a double).
std::optional<std::int64_t> integerOf(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    constexpr double kExact = 9007199254740992.0;
    // 404 passes; 404.5 differs from its truncation 404 and is refused. The bound also keeps the
    // cast below in range, since converting an out-of-range double to an integer is undefined.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > kExact) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

}  // namespace

BackendError BackendError::offline() {
    // Status 0 means no HTTP status is attached, even where a server did answer but with an
    // unreadable body.
    return BackendError{0, QStringLiteral("OFFLINE"), QStringLiteral("Cannot reach the server"),
                        std::nullopt};
}

BackendError BackendError::internal(std::int64_t httpStatus) {
    return BackendError{httpStatus, QStringLiteral("INTERNAL"), QStringLiteral("Request failed"),
                        std::nullopt};
}

std::optional<AppUpdatePayload> decodeUpdatePayload(const QJsonObject& o) {
    AppUpdatePayload p;
    // Presence and type are checked here, not the form of the digest or the URL. A missing "sig"
    // still decodes, so the caller has to deal with unsigned packages.
    if (!requiredString(o, "url", p.url) || !requiredString(o, "sha256", p.sha256) ||
        !optionalString(o, "sig", p.sig)) {
        return std::nullopt;
    }
    return p;
}

std::optional<AppVersionsResponse> decodeAppVersions(const QByteArray& body) {
    const auto o = parseObject(body);
    if (!o) {
        return std::nullopt;
    }
    AppVersionsResponse r;
    if (!requiredString(*o, "mac", r.mac) || !requiredString(*o, "win", r.win) ||
        !optionalString(*o, "linux", r.linux_)) {
        return std::nullopt;
    }
    const QJsonValue update = o->value(QLatin1String("linux_update"));
    if (update.isObject()) {
        r.linuxUpdate = decodeUpdatePayload(update.toObject());
        // A broken "linux_update", such as one with no "sha256", fails the whole manifest instead
        // of passing for one that has no package.
        if (!r.linuxUpdate) {
            return std::nullopt;
        }
    } else if (!update.isUndefined() && !update.isNull()) {
        return std::nullopt;
    }
    return r;
}

std::optional<BackendError> decodeErrorBody(const QByteArray& body) {
    const auto o = parseObject(body);
    if (!o) {
        return std::nullopt;
    }
    BackendError e;
    const auto status = integerOf(o->value(QLatin1String("statusCode")));
    if (!status || !requiredString(*o, "code", e.code) ||
        !requiredString(*o, "message", e.message)) {
        return std::nullopt;
    }
    e.status = *status;
    // Missing or null details stay unset; an array or a string there rejects the envelope, and the
    // client falls back to "INTERNAL".
    const QJsonValue details = o->value(QLatin1String("details"));
    if (details.isObject()) {
        e.details = details.toObject();
    } else if (!details.isUndefined() && !details.isNull()) {
        return std::nullopt;
    }
    return e;
}

}  // namespace ovistra
