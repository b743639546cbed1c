#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "common/LogSink.h"
#include "platform/Clock.h"
#include "remote/RemoteDeviceStore.h"
#include "remote/RemoteHostIo.h"
#include "remote/RemoteMessages.h"

namespace ovistra {

// The pairing half of the Remote Screen host: the pairing window (its token, its PIN and the
// count of wrong PIN proofs), the check of the proofs a phone gives on the main and the aux link,
// and the paired-phone store. No I/O and no link state of its own: the core asks, sends what the
// answer calls for and keeps the phase. Called on the core's thread.
class RemotePairing {
public:
    struct Deps {
        platform::Clock* clock = nullptr;
        RemoteDeviceStore* store = nullptr;  // none: no phone is known and none is kept
        // Random bytes; none when the system's source fails.
        std::function<std::optional<QByteArray>(qsizetype)> random;
        // The computer's name for the pairing link and the "paired" message.
        std::function<QString()> hostName;
        std::function<QStringList()> localIPv4s;
        LogSink log;
        QString hostID;
        RemoteHostTimings timings;
    };

    explicit RemotePairing(Deps deps);

    struct Window {
        QString link;  // the QR code's text; empty when no window could be opened
        QString pin;
        std::uint64_t generation = 0;
    };
    // Opens a new pairing window (the one before stops working); the link names `port`.
    Window open(std::uint16_t port);
    // Closes the window of that generation; a newer window stays open.
    void close(std::uint64_t generation);
    // The host stopped: neither the token nor the PIN pairs any more.
    void stop();
    QString currentPIN() const { return currentPIN_; }
    bool windowOpen() const;
    // The window whose code can still pair (not used, replaced, closed or expired).
    std::optional<std::uint64_t> liveGeneration() const;
    // "Mac" when the computer has no name, as the phone app knows it.
    QString computerName() const;

    // A proof the main link's phone gave for the challenge with `serverNonce`.
    struct Accepted {
        QByteArray secret;  // what keyed the proof: the session key derives from it
        bool pairing = false;
        std::optional<QString> deviceID;  // "auth": the stored phone it proved to be
    };
    struct Refused {
        std::string_view status;  // the status the phone gets
        bool logFailure = false;  // worth an "auth FAILED" line
    };
    // A pairing proof uses up the window's token and PIN; a known phone is marked as seen.
    std::variant<Accepted, Refused> checkProof(const RemoteMessages::ProofHello& hello,
                                               const QByteArray& serverNonce);
    // The stored key of the aux link's phone when its proof for `auxServerNonce` holds.
    std::optional<QByteArray> checkAuxProof(const RemoteMessages::ProofHello& hello,
                                            const QByteArray& auxServerNonce);

    // The user allowed the phone: a new device id and key, kept in the store.
    struct NewDevice {
        RemoteDevice device;
        QByteArray key;
    };
    // None when the system's random source failed.
    std::optional<NewDevice> admit(const QString& name, const std::optional<QString>& inst);
    // The store forgets the phone.
    void forget(const QString& deviceID);

private:
    std::optional<QByteArray> storedKey(const QString& deviceID);
    void log(const QString& line) const { writeLog(d_.log, line); }

    Deps d_;
    std::optional<QByteArray> pairToken_;
    std::optional<QByteArray> pinSecret_;
    QString currentPIN_;
    std::optional<platform::Clock::time_point> tokenBorn_;
    std::uint64_t pairingGeneration_ = 0;
    int pinFailures_ = 0;
};

}  // namespace ovistra
