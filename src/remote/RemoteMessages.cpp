/*
 * Writes the payloads the host sends and reads the ones the phone sends. The JSON writers all end
 * in one compact serializer, and the JSON parsers all start by requiring an object, then take
 * fields through small typed helpers that return none for a missing or wrongly typed value. What a
 * missing field costs differs: the proof hello is rejected whole, while the report hello and the
 * stat keep whatever else was readable. Nothing is stored between calls, so the functions can be
 * used in any order.
 */
#include "remote/RemoteMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

#include "remote/RemoteBase64.h"
#include "remote/RemoteProto.h"
#include "remote/RemoteText.h"

namespace ovistra {

namespace {

// QJsonObject keeps its keys sorted, so the bytes follow that order and not the order of the
// initializer lists below.
QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString base64Text(QByteArrayView bytes) {
    return QString::fromLatin1(RemoteBase64::encode(bytes));
}

// An empty payload is a parse error and a top-level array is not an object, so both give none.
std::optional<QJsonObject> parseObject(QByteArrayView payload) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

// A missing key reads as an undefined value, which is not a string, so it ends as none too. An
// empty string counts as present.
std::optional<QString> text(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// A whole number representable as a 64-bit integer, or none (also for 1.5, NaN, 1e300).
std::optional<std::int64_t> wholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    // toInteger returns its default when the value is no 64-bit whole number, so two different
    // defaults expose that case: 7 gives 7 and 7, a real 0 gives 0 and 0, but 1.5 gives 0 and 1
    // and is refused.
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    return a == b ? std::optional<std::int64_t>(a) : std::nullopt;
}

std::optional<double> finiteNumber(const QJsonValue& v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        return std::nullopt;
    }
    return v.toDouble();
}

std::optional<QByteArray> base64Field(const QJsonObject& o, const QString& key) {
    auto t = text(o, key);
    if (!t) {
        return std::nullopt;
    }
    // Base64 is ASCII; any other character makes the field unreadable.
    for (QChar c : *t) {
        // Tested before toLatin1, which cannot represent every character and would substitute
        // those it lacks.
        if (c.unicode() > 0x7F) {
            return std::nullopt;
        }
    }
    return RemoteBase64::decode(t->toLatin1());
}

// A device text: text as it is, a number in its decimal form, anything else missing.
std::optional<QString> deviceText(const QJsonObject& device, const QString& key) {
    const QJsonValue v = device.value(key);
    if (v.isString()) {
        return RemoteText::clean(v.toString(), RemoteText::maxNameCodePoints);
    }
    if (v.isDouble()) {
        // Whole numbers are printed as integers, so 14 becomes "14". The rest use 17 significant
        // digits, enough to identify a double exactly: 4.5 stays "4.5", but 0.1 becomes
        // "0.10000000000000001".
        if (auto whole = wholeNumber(v)) {
            return QString::number(*whole);
        }
        return QString::number(v.toDouble(), 'g', 17);
    }
    return std::nullopt;
}

}  // namespace

QByteArray RemoteMessages::challenge(const QString& hostID, QByteArrayView serverNonce,
                                     bool pairing) {
    return compact(QJsonObject{
        {"v", 1}, {"host", hostID}, {"nonce", base64Text(serverNonce)}, {"pairing", pairing}});
}

QByteArray RemoteMessages::auxChallenge(const QString& hostID, QByteArrayView auxServerNonce) {
    return compact(QJsonObject{
        {"v", 1}, {"host", hostID}, {"aux", true}, {"nonce", base64Text(auxServerNonce)}});
}

QByteArray RemoteMessages::welcome(bool paired) {
    return compact(QJsonObject{{"ok", true}, {"paired", paired}});
}

QByteArray RemoteMessages::auxWelcome() {
    return compact(QJsonObject{{"ok", true}, {"aux", true}});
}

QByteArray RemoteMessages::paired(const QString& deviceID, QByteArrayView deviceKey,
                                  const QString& hostID, const QString& hostName) {
    return compact(QJsonObject{{"device_id", deviceID},
                               {"device_key", base64Text(deviceKey)},
                               {"host", hostID},
                               {"name", hostName}});
}

QByteArray RemoteMessages::streamStart(const StreamStart& s) {
    // The cast picks one QJsonValue constructor: where std::int64_t is long and qint64 is long
    // long, the uncast value would be ambiguous. Width alone decides "sbs": 1920 gives "half",
    // 3840 gives "full".
    return compact(QJsonObject{
        {"codec", "video/avc"},
        {"width", s.width},
        {"height", s.height},
        {"fps", s.fps},
        {"bitrate", static_cast<qint64>(s.bitrate)},
        {"sbs", s.width < 3000 ? "half" : "full"},
        {"av_base_ms", 150},
        {"csd", base64Text(s.csd)},
        {"audio", QJsonObject{{"codec", "audio/mp4a-latm"}, {"rate", 48000}, {"ch", 2}}},
    });
}

QByteArray RemoteMessages::streamStop(const std::optional<QString>& reason) {
    QJsonObject o;
    // An empty reason is still written as an empty string; only an absent one yields {}.
    if (reason) {
        o.insert("reason", *reason);
    }
    return compact(o);
}

QByteArray RemoteMessages::status(std::string_view code) {
    return compact(QJsonObject{
        {"code", QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()))}});
}

QByteArray RemoteMessages::time(std::uint64_t micros) {
    // The buffer can start uninitialized because putU64 fills all eight bytes.
    QByteArray out(8, Qt::Uninitialized);
    RemoteProto::putU64(out.data(), micros);
    return out;
}

std::optional<RemoteMessages::ProofHello> RemoteMessages::parseProofHello(QByteArrayView payload) {
    auto o = parseObject(payload);
    if (!o) {
        return std::nullopt;
    }
    auto mode = text(*o, "mode");
    auto nonce = base64Field(*o, "nonce");
    auto mac = base64Field(*o, "mac");
    // The device id is not required here, since a "pair" proof works without one. Nor is the
    // mode's value checked; RemotePairing decides which modes it accepts.
    if (!mode || !nonce || !mac) {
        return std::nullopt;
    }
    return ProofHello{*mode, *nonce, *mac, text(*o, "device_id")};
}

QString RemoteMessages::ReportHello::description() const {
    const QString q = QStringLiteral("?");
    const QString d = manufacturer.value_or(q) + QStringLiteral(" ") + model.value_or(q) +
                      QStringLiteral(" · Android ") + osRelease.value_or(q);
    // Each part may already be at the limit, so the joined text is cut again. With no parts known
    // it reads "? ? · Android ?".
    return RemoteText::clean(d, RemoteText::maxNameCodePoints);
}

std::optional<RemoteMessages::ReportHello> RemoteMessages::parseReportHello(
    QByteArrayView payload) {
    auto o = parseObject(payload);
    if (!o) {
        return std::nullopt;
    }
    ReportHello r;
    const QJsonValue deviceValue = o->value("device");
    // A "device" that is no object is replaced by an empty one, so its fields become none and the
    // rest of the hello is still read.
    const QJsonObject device = deviceValue.isObject() ? deviceValue.toObject() : QJsonObject{};
    r.manufacturer = deviceText(device, "manufacturer");
    r.model = deviceText(device, "model");
    r.osRelease = deviceText(device, "os_release");
    // Read with text and not deviceText, so a number here counts as absent.
    if (auto inst = text(device, "inst")) {
        r.inst = RemoteText::clean(*inst, RemoteText::maxNameCodePoints);
    }
    const QJsonValue displays = o->value("displays");
    if (displays.isArray()) {
        const QJsonArray list = displays.toArray();
        // The whole list is checked before any entry is used, so one non-object entry discards the
        // list even when an external display came before it.
        bool allObjects = true;
        for (const auto& v : list) {
            allObjects = allObjects && v.isObject();
        }
        if (allObjects) {
            for (const auto& v : list) {
                const QJsonObject d = v.toObject();
                // A display without a text "kind" compares as none and never matches. The loop
                // does not stop at a match, which is what makes the last external display win.
                if (text(d, "kind") == QStringLiteral("external")) {
                    r.glasses = Glasses{wholeNumber(d.value("w")).value_or(0),
                                        wholeNumber(d.value("h")).value_or(0),
                                        finiteNumber(d.value("refresh")).value_or(0)};
                }
            }
        }
    }
    return r;
}

std::optional<RemoteMessages::Stat> RemoteMessages::parseStat(QByteArrayView payload) {
    auto o = parseObject(payload);
    if (!o) {
        return std::nullopt;
    }
    Stat s;
    // Negative values are dropped before the cast, which would turn -1 into the largest unsigned
    // 64-bit number.
    if (auto echo = wholeNumber(o->value("echo_us")); echo && *echo >= 0) {
        s.echoMicros = static_cast<std::uint64_t>(*echo);
    }
    s.decodeMs = finiteNumber(o->value("decode_ms"));
    s.dropped = wholeNumber(o->value("dropped"));
    s.fps = wholeNumber(o->value("fps"));
    return s;
}

std::optional<std::uint64_t> RemoteMessages::parsePong(QByteArrayView payload) {
    // getU64 reads eight bytes from a bare pointer, so the length has to be checked first.
    if (payload.size() < 8) {
        return std::nullopt;
    }
    return RemoteProto::getU64(payload.data());
}

}  // namespace ovistra
