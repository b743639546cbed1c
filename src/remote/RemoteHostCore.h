#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/LogSink.h"
#include "platform/BgraView.h"
#include "platform/Clock.h"
#include "platform/VideoEncoder.h"
#include "remote/RemoteHostIo.h"
#include "remote/RemotePairing.h"
#include "remote/RemoteProto.h"
#include "remote/RemoteStreaming.h"
#include "remote/RemoteVideoIntake.h"
#include "remote/SystemAudio.h"

namespace ovistra {

class RemoteDeviceStore;

// The phone's link as the user sees it.
struct RemoteLinkPhase {
    enum class Kind { confirm, connected, noGlasses, off, waiting, dropped };
    Kind kind = Kind::off;
    QString description;  // confirm, connected, noGlasses: the phone's description

    bool operator==(const RemoteLinkPhase&) const = default;
    // "waiting", "connected(\"Pixel 8 · Android 14\")" (the log's form).
    QString text() const;
};

// The Remote Screen host without I/O of its own: the listener, the links with their handshake and
// the dispatch of what arrives on them, the phase, and the glasses reports; the pairing window and
// the proofs are its `RemotePairing` part, the stream, the sends on the main link, the ping and
// the statistics its `RemoteStreaming` part. Every member is called on one thread (the
// "vantor.remote" thread in production, the test's thread in tests); timers come from the clock
// and fire on that thread. Two things reach further: other threads hand frames to videoIntake(),
// and while the main link is idle the encoder's output callback seals and writes each video unit
// on the encoder's thread (through the transport's direct writer), under a lock this thread takes
// before it seals or sends anything on that link itself.
class RemoteHostCore : private RemoteStreaming::Links {
public:
    using Phase = RemoteLinkPhase;
    using ConnId = RemoteHostIo::ConnId;
    using Task = std::function<void()>;

    struct Deps {
        RemoteHostIo* io = nullptr;
        platform::Clock* clock = nullptr;
        RemoteDeviceStore* store = nullptr;
        // A stream's encoder; null when it cannot be made.
        std::function<std::unique_ptr<platform::VideoEncoder>(const platform::VideoEncoderConfig&)>
            makeEncoder;
        SystemAudio* audio = nullptr;  // none: streams without sound
        // Applies one input payload of an allowed phone.
        std::function<void(QByteArrayView payload)> applyInput;
        // Runs a task on the main thread later (phase and glasses callbacks).
        std::function<void(Task)> postToMain;
        // Runs a task on the core's own thread later (encoder and audio output, from their
        // threads).
        std::function<void(Task)> postToSelf;
        LogSink log;
        // Random bytes; none when the system's source fails. RemoteCrypto::randomBytes when empty.
        std::function<std::optional<QByteArray>(qsizetype)> random;
        // The computer's name for the pairing link and the "paired" message ("Mac" when empty, as
        // the phone app knows it).
        std::function<QString()> hostName;
        std::function<QStringList()> localIPv4s;
        // Announces the listener on the local network, and takes the announcement back.
        std::function<void(std::uint16_t port)> advertise;
        std::function<void()> withdraw;
        QString hostID;
        RemoteHostTimings timings;
        // Where rendered frames come in from other threads; the core makes its own when none.
        std::shared_ptr<RemoteVideoIntake> videoIntake;
    };

    static constexpr std::uint16_t defaultPort = 47821;

    explicit RemoteHostCore(Deps deps);
    ~RemoteHostCore();
    RemoteHostCore(const RemoteHostCore&) = delete;
    RemoteHostCore& operator=(const RemoteHostCore&) = delete;

    // Set before the host starts; called through postToMain.
    std::function<void(const Phase&)> onPhase;
    std::function<void(int width, int height, double refreshHz)> onGlassesDisplay;

    // ---- operations ----
    void startListening();
    void stopListening();
    using PairingWindow = RemotePairing::Window;
    // Opens a new pairing window (the one before stops working).
    PairingWindow newPairingToken();
    QString currentPIN() const { return pairing_.currentPIN(); }
    // Closes the window of that generation; a newer window stays open.
    void pairingWindowClosed(std::uint64_t generation);
    // The window whose code can still pair (not used, replaced, closed or expired).
    std::optional<std::uint64_t> livePairingGeneration() const;
    void confirmPairing(bool allow);
    // The queue part of removing a paired phone (the store has already forgotten it).
    void revoked(const QString& deviceID);
    // Removing a paired phone in one step: the store forgets it and, when it is the phone
    // connected, the phone gets E_REVOKED and its link ends. No proof of that id can come in
    // between. True when it was the connected phone.
    bool revokeDevice(const QString& deviceID);
    std::optional<std::pair<int, int>> glassesSize() const;
    QString connectedDeviceDesc() const { return deviceDesc_; }
    std::uint16_t port() const { return port_; }
    Phase phase() const { return phase_; }

    void beginStreaming(int width, int height, int fps, std::int64_t bitrate);
    void endStreaming(const std::optional<QString>& reason);
    // A rendered frame of the stream; `hold` keeps its pixels alive until the encoder let go.
    // Other threads hand frames to videoIntake() instead, which this forwards to.
    void frameReady(const platform::BgraView& frame, std::shared_ptr<const void> hold);
    const std::shared_ptr<RemoteVideoIntake>& videoIntake() const {
        return streaming_.videoIntake();
    }
    bool streaming() const { return streaming_.streaming(); }

    // ---- what the transport tells ----
    // The most the transport reads from a connection at once: 131,072 bytes on the main link
    // (and on a connection that is neither link), 65,536 on the aux link, whose only inbound
    // frames are small hellos.
    static constexpr std::int64_t mainReadChunk = 131072;
    static constexpr std::int64_t auxReadChunk = 65536;
    std::int64_t readChunk(ConnId conn) const;
    void connectionOpened(ConnId conn);
    void dataReceived(ConnId conn, QByteArrayView bytes);
    void connectionClosed(ConnId conn);
    void sendCompleted(ConnId conn);
    void listenerFailed(const QString& error);

    // ---- figures, for tests ----
    using Figures = RemoteStreaming::Figures;
    Figures figures() const { return streaming_.figures(); }

private:
    enum class ConnState { idle, challenged, authed };
    using Link = RemoteHostLink;

    // RemoteStreaming::Links
    Link* mainLink() override { return main_.get(); }
    Link* auxLink() override { return aux_.get(); }
    bool phoneAllowed() const override { return authedDeviceID_.has_value(); }
    void sendOn(Link& link, QByteArray frame) override;

    std::optional<QByteArray> random(qsizetype n) const;
    void log(const QString& line) const { writeLog(d_.log, line); }

    void setPhase(const Phase& p);
    Phase idlePhase() const;
    void forgetLinks();
    void dropConnection(const Phase& to);
    void connectionGone();
    void auxGone();
    void closeLink(std::unique_ptr<Link>& link);

    void acceptAux(ConnId conn);
    void refuseBusy(ConnId conn);
    void armProofTimer(Link& link, bool aux);
    void handle(RemoteFrame frame);
    void handleAuxFrame(const RemoteFrame& frame);
    void sendChallenge();
    void handleAuthHello(const QByteArray& payload);
    void handleInfoHello(const QByteArray& payload);
    void authFailed(const QString& mode, std::string_view code, bool logFailure);
    void sendStatus(std::string_view code);

    void glassesReported(std::optional<std::tuple<int, int, double>> glasses);
    void scheduleGlassesLoss();
    void refreshConnectedPhaseIfAuthed();

    Deps d_;

    Phase phase_;
    bool listening_ = false;
    std::uint16_t port_ = 0;

    std::unique_ptr<Link> main_;
    std::unique_ptr<Link> aux_;
    ConnState connState_ = ConnState::idle;
    QByteArray serverNonce_;
    QByteArray auxServerNonce_;
    std::optional<QString> authedDeviceID_;
    QString deviceDesc_ = QStringLiteral("-");
    std::optional<QString> deviceInst_;

    struct Glasses {
        int w = 0, h = 0;
        double hz = 0;
    };
    Glasses lastGlasses_;
    std::unique_ptr<platform::Timer> glassesTimer_;

    RemotePairing pairing_;
    // Last: its end closes the lane and stops the stream while the links are still here.
    RemoteStreaming streaming_;
};

}  // namespace ovistra
