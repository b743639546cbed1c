/*
 * Plays the phone's end of the link so that tests can drive the host with real protocol bytes.
 * What the host writes goes into receive(), which splits it into frames, opens the sealed ones and
 * collects them in the inbox; answers leave through the callback given at construction. The
 * handshake has a fixed order: the host's challenge must have been received before prove(), which
 * needs its nonce, and prove() creates the channel that the sealed sends depend on. A test may
 * also set the channel directly and skip the handshake.
 */
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <optional>
#include <vector>

#include "remote/RemoteProto.h"
#include "remote/RemoteSecureChannel.h"

namespace ovistra::testing {

// The phone's half of the handshake, written apart from the host's (OpenSSL's one-shot HMAC and
// SHA-256, HKDF spelled out), so a shared mistake in the derivation cannot pass unnoticed.
namespace PhoneCrypto {
inline QByteArray hmac(const QByteArray& key, const QByteArray& msg) {
    unsigned char out[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(msg.constData()), static_cast<size_t>(msg.size()),
         out, &len);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(len));
}
inline QByteArray pinSecret(const QByteArray& pin) {
    // The fixed label is hashed in front of the PIN: "1234" is hashed as the 12 bytes
    // "OVPIN-v11234".
    const QByteArray in = QByteArray("OVPIN-v1") + pin;
    unsigned char out[32];
    SHA256(reinterpret_cast<const unsigned char*>(in.constData()), static_cast<size_t>(in.size()),
           out);
    return QByteArray(reinterpret_cast<const char*>(out), 32);
}
inline QByteArray proof(const QByteArray& secret, const QByteArray& server,
                        const QByteArray& client, const QByteArray& mode) {
    // The parts are joined without separators, so their order has to match the host's exactly.
    // With the mode inside the MAC, a proof made for one mode does not verify for another.
    return hmac(secret, server + client + mode);
}
// RFC 5869 with one block of output.
inline QByteArray sessionKey(const QByteArray& secret, const QByteArray& server,
                             const QByteArray& client) {
    // The extract step: the two nonces are the salt and so take the HMAC key's place, with the
    // secret as the message. Swapping the arguments would give a different key.
    const QByteArray prk = hmac(server + client, secret);
    // The expand step: the info label followed by block number 1. One block is 32 bytes, a full
    // channel key, so no second round is needed.
    return hmac(prk, QByteArray("OVS1") + char(1));
}
}  // namespace PhoneCrypto

// A phone as the host sees it: reads what the host wrote, answers through `write`.
class TestPhone {
public:
    explicit TestPhone(std::function<void(QByteArray)> write) : write_(std::move(write)) {}

    struct Msg {
        std::uint8_t type = 0;
        std::uint8_t flags = 0;
        std::uint64_t seq = 0;
        QByteArray payload;  // opened when sealed and a channel exists
        // False only for a sealed frame that could not be opened; its payload then stays as it
        // arrived. Plain frames keep true.
        bool opened = true;
        // A payload that is not a JSON object gives an empty object, so lookups return undefined
        // values rather than failing.
        QJsonObject json() const { return QJsonDocument::fromJson(payload).object(); }
        RemoteMsg msg() const { return static_cast<RemoteMsg>(type); }
    };

    // Everything the host sent since the last call, in order.
    void receive(QByteArrayView bytes) {
        // The parser keeps an unfinished frame between calls, so the bytes may arrive cut at any
        // point.
        parser_.append(bytes);
        while (auto f = parser_.next()) {
            Msg m{f->type, f->flags, f->seq, f->payload, true};
            if ((f->flags & RemoteProto::flagSealed) != 0) {
                // Each sealed payload is opened once, in order of arrival, because opening moves
                // the channel's receive counter. Without a channel the frame is still recorded,
                // marked as not opened.
                auto plain = channel ? channel->open(f->payload) : std::nullopt;
                m.opened = plain.has_value();
                if (plain) {
                    m.payload = *plain;
                }
            }
            inbox.push_back(m);
            if (m.msg() == RemoteMsg::challenge) {
                serverNonce = QByteArray::fromBase64(m.json().value("nonce").toString().toLatin1());
            }
        }
    }

    // Empties the inbox, whereas ofType() copies from it and leaves it as it was, so it can be
    // polled repeatedly.
    std::vector<Msg> take() { return std::exchange(inbox, {}); }
    std::vector<Msg> ofType(RemoteMsg t) const {
        std::vector<Msg> out;
        for (const auto& m : inbox) {
            if (m.msg() == t) {
                out.push_back(m);
            }
        }
        return out;
    }

    void sendPlain(RemoteMsg type, const QByteArray& payload,
                   std::uint8_t flags = RemoteProto::flagJSON) {
        write_(RemoteProto::encode(type, flags, 0, payload));
    }
    void sendSealed(RemoteMsg type, const QByteArray& payload, std::uint64_t seq = 0) {
        // Needs a channel, and a payload that fits in a frame: neither result is checked before it
        // is used.
        write_(*channel->sealFrame(type, RemoteProto::flagJSON, seq, payload));
    }
    QByteArray sealedFrame(RemoteMsg type, const QByteArray& payload) {
        // The counter is used up here and not when the bytes are written. Frames must go out in
        // the order they were sealed, or the host refuses the older one as a replay.
        return *channel->sealFrame(type, RemoteProto::flagJSON, 0, payload);
    }
    void write(const QByteArray& raw) { write_(raw); }

    // The proof hello for `mode` with `secret`; the channel is made from it right away (the host
    // answers with a sealed welcome on success).
    void prove(const QByteArray& mode, const QByteArray& secret, const QString& deviceID = {}) {
        // The count makes each attempt's nonce different ("phone-nonce-1", then "phone-nonce-2"),
        // and with it the session key, even against the same challenge. The MAC covers the raw
        // bytes; base64 is only for the JSON.
        const QByteArray client = "phone-nonce-" + QByteArray::number(++proofs_);
        QJsonObject o{
            {"mode", QString::fromLatin1(mode)},
            {"nonce", QString::fromLatin1(client.toBase64())},
            {"mac", QString::fromLatin1(
                        PhoneCrypto::proof(secret, serverNonce, client, mode).toBase64())}};
        if (!deviceID.isEmpty()) {
            o.insert("device_id", deviceID);
        }
        // Set before the hello goes out, since a callback that delivers directly may bring the
        // sealed answer back before sendPlain() returns. The hello itself is plain because the
        // host needs its nonce to derive the key.
        channel = RemoteSecureChannel::phone(PhoneCrypto::sessionKey(secret, serverNonce, client));
        sendPlain(RemoteMsg::hello, QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    void report(const QString& model, std::optional<std::tuple<int, int, double>> glasses,
                const QString& inst = "inst-1") {
        QJsonArray displays;
        displays.append(
            QJsonObject{{"kind", "builtin"}, {"w", 1080}, {"h", 2400}, {"refresh", 120}});
        // The tuple is width, height and refresh rate. Without glasses the built-in display is the
        // only entry.
        if (glasses) {
            displays.append(QJsonObject{{"kind", "external"},
                                        {"w", std::get<0>(*glasses)},
                                        {"h", std::get<1>(*glasses)},
                                        {"refresh", std::get<2>(*glasses)}});
        }
        QJsonObject device{{"manufacturer", "Acme"}, {"model", model}, {"os_release", "14"}};
        // An empty `inst` leaves the key out altogether instead of sending an empty string.
        if (!inst.isEmpty()) {
            device.insert("inst", inst);
        }
        sendSealed(RemoteMsg::hello,
                   QJsonDocument(QJsonObject{{"device", device}, {"displays", displays}})
                       .toJson(QJsonDocument::Compact));
    }

    std::optional<RemoteSecureChannel> channel;
    QByteArray serverNonce;
    std::vector<Msg> inbox;

private:
    std::function<void(QByteArray)> write_;
    RemoteFrameParser parser_;
    int proofs_ = 0;
};

}  // namespace ovistra::testing
