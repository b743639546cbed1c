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
#include "platform/SystemAudio.h"
#include "platform/VideoEncoder.h"
#include "remote/RemoteProto.h"
#include "remote/RemoteSecureChannel.h"
#include "remote/RemoteVideoIntake.h"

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

// Every duration and bound of the host in one record, so tests can shorten them.
struct RemoteHostTimings {
    using duration = platform::Clock::duration;
    duration pairingWindow = std::chrono::seconds(120);
    // A connection that has not proved itself by then is dropped.
    duration proofTimeout = std::chrono::seconds(15);
    duration ping = std::chrono::seconds(1);
    int pingsPerStatLine = 5;
    duration glassesSettle = std::chrono::milliseconds(400);
    duration glassesLoss = std::chrono::seconds(5);
    // A phone that stops reading cannot grow our memory beyond this.
    std::int64_t maxWriteQueue = 8 * 1024 * 1024;
    // Wrong PIN proofs after which the PIN of a pairing window stops working.
    int maxPinFailures = 5;
};

// The network as the host core sees it: one listener and numbered connections. Whatever the
// transport learns (a new connection, bytes, an end, a finished send) it tells the core on the
// core's thread through the RemoteHostCore entry points below.
class RemoteHostIo {
public:
    using ConnId = std::uint64_t;
    virtual ~RemoteHostIo() = default;
    // Binds the listener to `port` (0: any free port); the bound port, or none.
    virtual std::optional<std::uint16_t> listen(std::uint16_t port) = 0;
    virtual void stopListening() = 0;
    // Queues one complete frame; the core hears sendCompleted() once it has left, which may be
    // before send() returns (the kernel took it at once).
    virtual void send(ConnId conn, QByteArray frame) = 0;
    // Bytes queued and not yet handed to the network.
    virtual std::int64_t queuedBytes(ConnId conn) const = 0;
    // Closes at once; the core hears nothing more of that connection.
    virtual void close(ConnId conn) = 0;
    // Closes once what is queued has left.
    virtual void closeAfterSending(ConnId conn) = 0;

    // Writes bytes straight to the connection's network, from any thread, queueing nothing: the
    // bytes taken now (0 when none fit), or -1 once the connection is closed or failed. Only
    // for a caller that knows nothing is queued on the connection and that nothing else writes
    // to it meanwhile.
    using DirectWriter = std::function<std::int64_t(QByteArrayView bytes)>;
    // None when the transport cannot write from other threads.
    virtual DirectWriter directWriter(ConnId) { return {}; }
};

// The Remote Screen host without I/O of its own: listener, links and phases, the handshake and
// pairing, streaming, statistics and glasses. Every member is called on one thread (the
// "vantor.remote" thread in production, the test's thread in tests); timers come from the clock
// and fire on that thread. Two things reach further: other threads hand frames to videoIntake(),
// and while the main link is idle the encoder's output callback seals and writes each video unit
// on the encoder's thread (through the transport's direct writer), under a lock this thread takes
// before it seals or sends anything on that link itself.
class RemoteHostCore {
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
        platform::SystemAudio* audio = nullptr;  // none: streams without sound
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
    struct PairingWindow {
        QString link;  // the QR code's text; empty when no window could be opened
        QString pin;
        std::uint64_t generation = 0;
    };
    // Opens a new pairing window (the one before stops working).
    PairingWindow newPairingToken();
    QString currentPIN() const { return currentPIN_; }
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
    const std::shared_ptr<RemoteVideoIntake>& videoIntake() const { return intake_; }
    bool streaming() const { return encoder_ != nullptr; }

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
    struct Figures {
        double lastRTTMs = 0, lastE2EMs = 0, lastDecodeMs = 0;
        int clientDropped = 0, clientRecvFps = 0, dropped = 0;
    };
    Figures figures() const;

private:
    enum class ConnState { idle, challenged, authed };
    struct Link;
    struct VideoLane;

    std::uint64_t nowMicros() const;
    std::uint64_t nowNanos() const;
    std::optional<QByteArray> random(qsizetype n) const;
    void log(const QString& line) const;
    QString computerName() const;
    bool pairingWindowOpen() const;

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
    void sendSealed(RemoteMsg type, const QByteArray& json);
    void sendStatus(std::string_view code);
    void sendOn(Link& link, QByteArray frame);
    bool rawSend(QByteArray frame, bool isVideo);

    void stopStreamingLocked(const std::optional<QString>& reason);
    // The lane: while it is open the encoder's thread seals and sends each unit itself (no
    // wake-up of this thread per frame). Closed before this thread seals or sends anything on
    // the main link; opened again, as a task of its own, once nothing is in flight or queued.
    void closeLane(bool flushRemainder);
    void scheduleLaneOpen();
    void openLaneIfIdle();
    void takeLaneFigures();
    void sendVideo(platform::EncodedAccessUnit unit);
    void sendAudio(const std::vector<std::uint8_t>& packet);
    void startPing();
    void pingTick();
    void writeStatLines();
    void handleStat(const QByteArray& payload);
    void glassesReported(std::optional<std::tuple<int, int, double>> glasses);
    void scheduleGlassesLoss();
    void refreshConnectedPhaseIfAuthed();

    Deps d_;
    std::shared_ptr<bool> alive_;
    // The busy gate and drop count of the stream's frames live there.
    std::shared_ptr<RemoteVideoIntake> intake_;
    std::shared_ptr<VideoLane> lane_;
    bool laneOpenPosted_ = false;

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

    std::optional<QByteArray> pairToken_;
    std::optional<QByteArray> pinSecret_;
    QString currentPIN_;
    std::optional<platform::Clock::time_point> tokenBorn_;
    std::uint64_t pairingGeneration_ = 0;
    int pinFailures_ = 0;

    struct Glasses {
        int w = 0, h = 0;
        double hz = 0;
    };
    Glasses lastGlasses_;
    std::unique_ptr<platform::Timer> glassesTimer_;

    std::unique_ptr<platform::VideoEncoder> encoder_;
    std::uint64_t streamId_ = 0;
    bool streamStartSent_ = false;
    bool audioRunning_ = false;
    std::uint64_t audioSeq_ = 0;
    std::unique_ptr<platform::Timer> pingTimer_;
    QByteArray videoFrame_;  // reused frame buffer (the transport copies what it sends)

    // statistics
    double lastE2EMs_ = 0, lastDecodeMs_ = 0, lastRTTMs_ = 0;
    int clientDropped_ = 0, clientRecvFps_ = 0;
    std::uint64_t audioLastSendNs_ = 0;
    double audioGapMaxMs_ = 0;
    int audioGaps100_ = 0, audioFramesThisWindow_ = 0;
    std::int64_t sentBytesThisWindow_ = 0, maxFrameBytesThisWindow_ = 0;
    int statTick_ = 0;
    double encMsTotal_ = 0;
    int encMsCount_ = 0;
    double sendMsTotal_ = 0, sendMsMax_ = 0;
    int sendMsCount_ = 0;
};

}  // namespace ovistra
