/*
 * Runs one pairing window at a time and checks the proofs phones give. Opening a window creates a
 * random token, carried in the link, and a PIN; either can key a "pair" proof, and the first
 * success uses up both. Admitting the phone then creates the long-term key that later "auth" and
 * "aux" proofs are matched against through the store. A generation number, raised on each opening,
 * ties a close request to its own window.
 */
#include "remote/RemotePairing.h"

#include <QDateTime>
#include <QUuid>

#include "remote/RemoteBase64.h"
#include "remote/RemoteCrypto.h"

namespace ovistra {

namespace {

constexpr qsizetype tokenBytes = 32;

}  // namespace

RemotePairing::RemotePairing(Deps deps) : d_(std::move(deps)) {}

QString RemotePairing::computerName() const {
    QString name = d_.hostName ? d_.hostName() : QString();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

// The token has to be tested as well as the age, because tokenBorn_ keeps its value after a window
// is closed or used. At exactly pairingWindow the window is already over.
bool RemotePairing::windowOpen() const {
    return pairToken_ && tokenBorn_ && d_.clock->now() - *tokenBorn_ < d_.timings.pairingWindow;
}

std::optional<std::uint64_t> RemotePairing::liveGeneration() const {
    return windowOpen() ? std::optional(pairingGeneration_) : std::nullopt;
}

RemotePairing::Window RemotePairing::open(std::uint16_t port) {
    auto token = d_.random(tokenBytes);
    auto pin = RemoteCrypto::randomPin();
    std::optional<QByteArray> secret;
    if (pin) {
        secret = RemoteCrypto::pinToSecret(*pin);
    }
    // Raised even when opening fails, so a late close for the previous window no longer matches.
    ++pairingGeneration_;
    if (!token || !secret) {
        pairToken_.reset();
        pinSecret_.reset();
        currentPIN_.clear();
        log(QStringLiteral("remote: no pairing window — the system's random source failed"));
        return {{}, {}, pairingGeneration_};
    }
    pairToken_ = *token;
    pinSecret_ = *secret;
    currentPIN_ = QString::fromLatin1(*pin);
    tokenBorn_ = d_.clock->now();
    // Wrong proofs are counted per window, so a new one starts with the full allowance.
    pinFailures_ = 0;
    const QStringList addresses = d_.localIPv4s ? d_.localIPv4s() : QStringList();
    // The name is Base64-encoded because it may hold characters such as "&" that would split the
    // link. The PIN is not in the link and is returned beside it.
    const QString link = QStringLiteral("ovistra://pair/1?h=") + d_.hostID + QStringLiteral("&n=") +
                         QString::fromLatin1(RemoteBase64::encodeUrlSafe(computerName().toUtf8())) +
                         QStringLiteral("&p=") + QString::number(port) + QStringLiteral("&a=") +
                         addresses.join(QLatin1Char(',')) + QStringLiteral("&t=") +
                         QString::fromLatin1(RemoteBase64::encodeUrlSafe(*token));
    return {link, currentPIN_, pairingGeneration_};
}

void RemotePairing::close(std::uint64_t generation) {
    // A late request must not end a newer window: close(3) does nothing once generation 4 is open.
    if (generation != pairingGeneration_) {
        return;
    }
    pairToken_.reset();
    pinSecret_.reset();
    currentPIN_.clear();
}

// Takes no generation, so whichever window is current stops pairing.
void RemotePairing::stop() {
    pairToken_.reset();
    pinSecret_.reset();
}

// None covers three cases alike: no store, an unknown phone, and a stored key that does not
// decode.
std::optional<QByteArray> RemotePairing::storedKey(const QString& deviceID) {
    if (!d_.store) {
        return std::nullopt;
    }
    if (auto dev = d_.store->device(deviceID)) {
        return RemoteBase64::decode(dev->key.toLatin1());
    }
    return std::nullopt;
}

std::variant<RemotePairing::Accepted, RemotePairing::Refused> RemotePairing::checkProof(
    const RemoteMessages::ProofHello& hello, const QByteArray& serverNonce) {
    if (hello.mode == QLatin1String("pair")) {
        // Judged by age alone, not by the token, so a second phone using a spent code within the
        // window's time gets tokenUsed. Once that time has passed, a token still held means
        // tokenExpired, and none means notPairing.
        const bool fresh = tokenBorn_ && d_.clock->now() - *tokenBorn_ < d_.timings.pairingWindow;
        if (!fresh) {
            log(QStringLiteral("remote: pair refused — token expired/absent"));
            return Refused{pairToken_ ? RemoteStatus::tokenExpired : RemoteStatus::notPairing,
                           false};
        }
        QByteArray secret;
        // The hello does not say whether the link or the PIN was used, so the token is tried first
        // and then the PIN. The one that matched is returned, since the session key derives from
        // it.
        if (pairToken_ && RemoteCrypto::proofMatches(*pairToken_, serverNonce, hello.clientNonce,
                                                     "pair", hello.mac)) {
            secret = *pairToken_;
        } else if (pinSecret_ && RemoteCrypto::proofMatches(*pinSecret_, serverNonce,
                                                            hello.clientNonce, "pair", hello.mac)) {
            secret = *pinSecret_;
        } else {
            // Six digits are guessable: a window takes only a few wrong PIN proofs.
            if (pinSecret_ && ++pinFailures_ >= d_.timings.maxPinFailures) {
                // Only the PIN is dropped; the token still pairs until the window ends. With a
                // limit of 3, the third failed proof gets here, and failed token proofs count too
                // because they cannot be told apart.
                pinSecret_.reset();
                log(QStringLiteral("remote: %1 failed pairing proofs — the PIN no longer works in "
                                   "this pairing window")
                        .arg(d_.timings.maxPinFailures));
            }
            return Refused{RemoteStatus::tokenUsed, true};
        }
        // Cleared only now, after the matching secret was copied for the result.
        pairToken_.reset();
        pinSecret_.reset();
        return Accepted{secret, true, std::nullopt};
    }
    if (hello.mode == QLatin1String("auth")) {
        std::optional<QByteArray> key;
        if (hello.deviceID) {
            key = storedKey(*hello.deviceID);
        }
        // A missing id, an unknown phone and a wrong proof all get the same answer.
        if (!key ||
            !RemoteCrypto::proofMatches(*key, serverNonce, hello.clientNonce, "auth", hello.mac)) {
            return Refused{RemoteStatus::revoked, true};
        }
        // The store exists here, because storedKey gives a key only when there is one.
        d_.store->touch(*hello.deviceID);
        return Accepted{*key, false, hello.deviceID};
    }
    return Refused{RemoteStatus::tokenUsed, true};
}

std::optional<QByteArray> RemotePairing::checkAuxProof(const RemoteMessages::ProofHello& hello,
                                                       const QByteArray& auxServerNonce) {
    // The proof is also checked under the label "aux", separate from the main link's "auth".
    // Success here does not mark the phone as seen.
    if (hello.mode != QLatin1String("aux") || !hello.deviceID) {
        return std::nullopt;
    }
    auto key = storedKey(*hello.deviceID);
    if (!key ||
        !RemoteCrypto::proofMatches(*key, auxServerNonce, hello.clientNonce, "aux", hello.mac)) {
        return std::nullopt;
    }
    return key;
}

std::optional<RemotePairing::NewDevice> RemotePairing::admit(const QString& name,
                                                             const std::optional<QString>& inst) {
    auto key = d_.random(32);
    // Checked before a record is built, so a failure leaves the store unchanged.
    if (!key) {
        log(QStringLiteral("remote: pairing failed — the system's random source failed"));
        return std::nullopt;
    }
    RemoteDevice dev;
    dev.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    dev.name = name;
    dev.inst = inst.value_or(QString());
    dev.key = QString::fromLatin1(RemoteBase64::encode(*key));
    dev.added = QDateTime::currentDateTimeUtc();
    dev.lastSeen = dev.added;
    // Without a store the phone still gets an id and key, but its next "auth" proof is refused as
    // revoked.
    if (d_.store) {
        d_.store->storePairing(dev);
    }
    return NewDevice{dev, *key};
}

// With the record gone, storedKey finds no key, so the phone's later "auth" proofs are refused as
// revoked.
void RemotePairing::forget(const QString& deviceID) {
    if (d_.store) {
        d_.store->remove(deviceID);
    }
}

}  // namespace ovistra
