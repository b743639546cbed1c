#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ovistra {

// The payloads of the Remote Screen messages: compact JSON objects (written by Qt's writer, keys
// in any order on read, a key of the wrong type counts as absent, whole numbers written as whole
// numbers) and the binary time values. The frame around them and its flags: RemoteProto.
struct RemoteMessages {
    RemoteMessages() = delete;

    // ---- host → phone ----

    // challenge on the main link: {"v": 1, "host", "nonce": Base64, "pairing"}.
    static QByteArray challenge(const QString& hostID, QByteArrayView serverNonce, bool pairing);
    // challenge on the aux link: {"v": 1, "host", "aux": true, "nonce": Base64}.
    static QByteArray auxChallenge(const QString& hostID, QByteArrayView auxServerNonce);
    // welcome on the main link: {"ok": true, "paired": known device (true) or new pairing (false)}.
    static QByteArray welcome(bool paired);
    // welcome on the aux link: {"ok": true, "aux": true}.
    static QByteArray auxWelcome();
    // paired: {"device_id", "device_key": Base64 of the 32-byte key, "host", "name"}.
    static QByteArray paired(const QString& deviceID, QByteArrayView deviceKey,
                             const QString& hostID, const QString& hostName);

    struct StreamStart {
        int width = 0;
        int height = 0;
        int fps = 0;
        std::int64_t bitrate = 0;
        QByteArray csd;  // Annex-B SPS and PPS with start codes
    };
    // streamStart: codec, size, fps, bitrate, "sbs" ("half" below 3000 pixels wide, else
    // "full"), "av_base_ms": 150, "csd": Base64, and the audio description.
    static QByteArray streamStart(const StreamStart& s);
    // streamStop: {} or {"reason": text}.
    static QByteArray streamStop(const std::optional<QString>& reason);
    // status: {"code": one of RemoteStatus}.
    static QByteArray status(std::string_view code);

    // The 8-byte time value (u64 LE) of ping, and the prefix of video and audio plaintexts.
    static QByteArray time(std::uint64_t micros);

    // ---- phone → host ----

    // The proof hello. None when it cannot be read (not a JSON object; "mode", "nonce" or "mac"
    // missing, not text, or not strict Base64): the host answers E_BAD_HELLO.
    struct ProofHello {
        QString mode;
        QByteArray clientNonce;
        QByteArray mac;
        std::optional<QString> deviceID;  // when "device_id" is text
    };
    static std::optional<ProofHello> parseProofHello(QByteArrayView payload);

    // The report hello. None when the payload is not a JSON object (the hello is then ignored).
    // Texts are cleaned (control characters replaced, at most 64 code points).
    struct Display {
        QString kind;
        std::int64_t width = 0;   // "w" as a whole number, else 0
        std::int64_t height = 0;  // "h" as a whole number, else 0
        double refresh = 0;       // "refresh" as a finite number, else 0
    };
    struct Glasses {
        std::int64_t width = 0;
        std::int64_t height = 0;
        double refresh = 0;
        bool operator==(const Glasses&) const = default;
    };
    struct ReportHello {
        // The parts of "device", each text (a number as its decimal form), or none.
        std::optional<QString> manufacturer;
        std::optional<QString> model;
        std::optional<QString> osRelease;
        std::optional<QString> inst;  // only when text
        // The last display whose "kind" is "external"; none when there is none, or when "displays"
        // is missing, not an array, or holds anything but objects.
        std::optional<Glasses> glasses;

        // manufacturer + " " + model + " · Android " + os_release, "?" for each missing part,
        // cut to 64 code points.
        QString description() const;
    };
    static std::optional<ReportHello> parseReportHello(QByteArrayView payload);

    // stat: each key optional, a wrong-typed one absent.
    struct Stat {
        std::optional<std::uint64_t> echoMicros;  // "echo_us": unsigned whole number
        std::optional<double> decodeMs;           // "decode_ms": number
        std::optional<std::int64_t> dropped;      // "dropped": whole number
        std::optional<std::int64_t> fps;          // "fps": whole number
    };
    // None when the payload is not a JSON object.
    static std::optional<Stat> parseStat(QByteArrayView payload);

    // pong: the time value of its first 8 bytes; none for a shorter payload.
    static std::optional<std::uint64_t> parsePong(QByteArrayView payload);
};

}  // namespace ovistra
