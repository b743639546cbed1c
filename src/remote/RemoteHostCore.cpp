#include "remote/RemoteHostCore.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>

#include "remote/RemoteBase64.h"
#include "remote/RemoteCrypto.h"
#include "remote/RemoteDeviceStore.h"
#include "remote/RemoteMessages.h"

namespace ovistra {

namespace {

constexpr qsizetype nonceBytes = 16;
constexpr qsizetype tokenBytes = 32;
constexpr std::int64_t maxGlassesWidth = 7680;
constexpr std::int64_t maxGlassesHeight = 4320;

QString kindName(RemoteLinkPhase::Kind k) {
    using K = RemoteLinkPhase::Kind;
    switch (k) {
        case K::confirm:
            return QStringLiteral("confirm");
        case K::connected:
            return QStringLiteral("connected");
        case K::noGlasses:
            return QStringLiteral("noGlasses");
        case K::off:
            return QStringLiteral("off");
        case K::waiting:
            return QStringLiteral("waiting");
        case K::dropped:
            return QStringLiteral("dropped");
    }
    return {};
}

bool hasText(RemoteLinkPhase::Kind k) {
    using K = RemoteLinkPhase::Kind;
    return k == K::confirm || k == K::connected || k == K::noGlasses;
}

RemoteLinkPhase make(RemoteLinkPhase::Kind k, QString text = {}) {
    return {k, std::move(text)};
}

}  // namespace

QString RemoteLinkPhase::text() const {
    if (hasText(kind)) {
        return kindName(kind) + QStringLiteral("(\"") + description + QStringLiteral("\")");
    }
    return kindName(kind);
}

struct RemoteHostCore::Link {
    ConnId id = 0;
    RemoteFrameParser parser;
    std::optional<RemoteSecureChannel> channel;
    std::unique_ptr<platform::Timer> proofTimer;
    // Sends in flight on this link, oldest first: a video send's start time, or none.
    std::deque<std::optional<std::uint64_t>> inFlight;
};

// Shared by this thread and the encoder's. While open, the encoder's thread seals each unit
// with the main link's channel and writes it straight to the connection; this thread closes it
// (waiting for a write under way) before it seals or sends anything on that link itself, so the
// channel's counter and the bytes on the wire keep one order.
struct RemoteHostCore::VideoLane {
    enum class Result { sent, partial, closed };

    std::mutex m;  // guards every field
    bool open = false;
    std::uint64_t stream = 0;
    RemoteSecureChannel* channel = nullptr;  // the main link's, while open
    RemoteHostIo::DirectWriter write;        // the main connection's, while open
    // Units handed to this thread and not handled yet: the lane stays shut until they are out,
    // so no later unit overtakes them.
    int posted = 0;
    // What the network did not take of the lane's last frame; it goes out before anything else.
    QByteArray remainder;
    QByteArray frame;  // reused
    // Figures of the frames sent here, taken into the statistics window by this thread.
    std::int64_t bytes = 0, maxFrameBytes = 0;
    double encMsTotal = 0, sendMsTotal = 0, sendMsMax = 0;
    int encMsCount = 0, sendMsCount = 0;

    // Encoder's thread, with `m` held and the lane open.
    Result send(const platform::EncodedAccessUnit& unit, platform::Clock& clock) {
        const auto micros = [&] {
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  clock.now().time_since_epoch())
                                                  .count());
        };
        char time[8];
        const std::uint64_t started = micros();
        RemoteProto::putU64(time, started);
        const QByteArrayView body(reinterpret_cast<const char*>(unit.bytes.data()),
                                  static_cast<qsizetype>(unit.bytes.size()));
        if (!channel->sealFrameInto(frame, RemoteMsg::video,
                                    unit.keyframe ? RemoteProto::flagKeyframe : 0, unit.seq,
                                    QByteArrayView(time, sizeof time), body)) {
            open = false;
            return Result::closed;  // this thread's own path meets the same refusal
        }
        const std::int64_t n = write(frame);
        encMsTotal += unit.encodeMs;
        encMsCount += 1;
        maxFrameBytes = std::max<std::int64_t>(maxFrameBytes, frame.size());
        if (n == frame.size()) {
            bytes += n;
            const double ms = static_cast<double>(micros() - started) / 1e3;
            sendMsTotal += ms;
            sendMsMax = std::max(sendMsMax, ms);
            sendMsCount += 1;
            return Result::sent;
        }
        open = false;
        if (n < 0) {
            return Result::sent;  // the connection is gone; the transport tells this thread
        }
        bytes += n;
        remainder = QByteArray(frame.constData() + n, frame.size() - n);
        return Result::partial;
    }
};

RemoteHostCore::RemoteHostCore(Deps deps)
    : d_(std::move(deps)),
      alive_(std::make_shared<bool>(true)),
      intake_(d_.videoIntake ? d_.videoIntake : std::make_shared<RemoteVideoIntake>()),
      lane_(std::make_shared<VideoLane>()) {}

RemoteHostCore::~RemoteHostCore() {
    *alive_ = false;
    closeLane(false);
    intake_->detach();
    intake_->setBusy(false);
    if (encoder_) {
        encoder_->setOutput({});
    }
    if (audioRunning_ && d_.audio) {
        d_.audio->stopCapture();
        d_.audio->restoreLocalMute();
    }
}

// ---------------------------------------------------------------- helpers

std::uint64_t RemoteHostCore::nowNanos() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(d_.clock->now().time_since_epoch())
            .count());
}

std::uint64_t RemoteHostCore::nowMicros() const {
    return nowNanos() / 1000;
}

std::optional<QByteArray> RemoteHostCore::random(qsizetype n) const {
    return d_.random ? d_.random(n) : RemoteCrypto::randomBytes(n);
}

void RemoteHostCore::log(const QString& line) const {
    if (d_.log) {
        const QByteArray utf8 = line.toUtf8();
        d_.log(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
}

QString RemoteHostCore::computerName() const {
    QString name = d_.hostName ? d_.hostName() : QString();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

bool RemoteHostCore::pairingWindowOpen() const {
    return pairToken_ && tokenBorn_ && d_.clock->now() - *tokenBorn_ < d_.timings.pairingWindow;
}

std::optional<std::uint64_t> RemoteHostCore::livePairingGeneration() const {
    return pairingWindowOpen() ? std::optional(pairingGeneration_) : std::nullopt;
}

RemoteHostCore::Figures RemoteHostCore::figures() const {
    return {lastRTTMs_,     lastE2EMs_,     lastDecodeMs_,
            clientDropped_, clientRecvFps_, intake_->dropped()};
}

std::optional<std::pair<int, int>> RemoteHostCore::glassesSize() const {
    if (lastGlasses_.w > 0) {
        return std::pair{lastGlasses_.w, lastGlasses_.h};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- phases and links

void RemoteHostCore::setPhase(const Phase& p) {
    if (p == phase_) {
        return;
    }
    phase_ = p;
    log(QStringLiteral("remote: phase → ") + p.text());
    if (d_.postToMain) {
        d_.postToMain([cb = onPhase, p] {
            if (cb) {
                cb(p);
            }
        });
    }
}

RemoteLinkPhase RemoteHostCore::idlePhase() const {
    return make(listening_ ? Phase::Kind::waiting : Phase::Kind::off);
}

void RemoteHostCore::closeLink(std::unique_ptr<Link>& link) {
    if (&link == &main_) {
        closeLane(false);
    }
    if (link) {
        d_.io->close(link->id);
        link.reset();
    }
}

void RemoteHostCore::forgetLinks() {
    auxGone();
    closeLink(main_);
    connState_ = ConnState::idle;
    authedDeviceID_.reset();
    deviceDesc_ = QStringLiteral("-");
    intake_->setBusy(false);
}

void RemoteHostCore::dropConnection(const Phase& to) {
    forgetLinks();
    setPhase(to);
}

void RemoteHostCore::connectionGone() {
    const Phase noted = phase_;
    forgetLinks();
    pingTimer_.reset();
    log(QStringLiteral("remote: phone disconnected"));
    scheduleGlassesLoss();
    setPhase(hasText(noted.kind) ? make(Phase::Kind::dropped) : idlePhase());
}

void RemoteHostCore::auxGone() {
    if (!aux_) {
        return;
    }
    const bool hadChannel = aux_->channel.has_value();
    closeLink(aux_);
    if (hadChannel) {
        log(QStringLiteral("remote: aux audio link down — audio falls back to the main link"));
    }
}

// ---------------------------------------------------------------- listener

void RemoteHostCore::startListening() {
    if (listening_) {
        return;
    }
    auto bound = d_.io->listen(defaultPort);
    if (!bound) {
        bound = d_.io->listen(0);
    }
    if (!bound) {
        log(QStringLiteral("remote: listener FAILED on 47821 and ephemeral"));
        setPhase(make(Phase::Kind::off));
        return;
    }
    listening_ = true;
    port_ = *bound;
    log(QStringLiteral("remote: listening on %1").arg(port_));
    if (d_.advertise) {
        d_.advertise(port_);
    }
    if (phase_.kind == Phase::Kind::off) {
        setPhase(make(Phase::Kind::waiting));
    }
}

void RemoteHostCore::listenerFailed(const QString& error) {
    if (!listening_) {
        return;
    }
    log(QStringLiteral("remote: listener failed: ") + error);
    listening_ = false;
    port_ = 0;
    d_.io->stopListening();
    if (d_.withdraw) {
        d_.withdraw();
    }
    setPhase(make(Phase::Kind::off));
}

void RemoteHostCore::stopListening() {
    // The quit stops a host that may never have listened; its log should not say it did.
    const bool wasListening = listening_;
    stopStreamingLocked(std::nullopt);
    forgetLinks();
    if (listening_ && d_.withdraw) {
        d_.withdraw();
    }
    d_.io->stopListening();
    listening_ = false;
    port_ = 0;
    pairToken_.reset();
    pinSecret_.reset();
    lastGlasses_ = {};
    glassesTimer_.reset();
    pingTimer_.reset();
    setPhase(make(Phase::Kind::off));
    if (wasListening) {
        log(QStringLiteral("remote: listener stopped"));
    }
}

// ---------------------------------------------------------------- connections

void RemoteHostCore::connectionOpened(ConnId conn) {
    if (!main_) {
        main_ = std::make_unique<Link>();
        main_->id = conn;
        connState_ = ConnState::idle;
        authedDeviceID_.reset();
        intake_->setBusy(false);
        armProofTimer(*main_, false);
        sendChallenge();
        return;
    }
    if (connState_ == ConnState::authed && authedDeviceID_ && !aux_) {
        acceptAux(conn);
        return;
    }
    refuseBusy(conn);
}

void RemoteHostCore::refuseBusy(ConnId conn) {
    log(QStringLiteral("remote: second phone refused (E_BUSY)"));
    d_.io->send(conn, RemoteProto::encode(RemoteMsg::status, RemoteProto::flagJSON, 0,
                                          RemoteMessages::status(RemoteStatus::busy)));
    d_.io->closeAfterSending(conn);
}

void RemoteHostCore::armProofTimer(Link& link, bool aux) {
    link.proofTimer = d_.clock->createTimer();
    const ConnId id = link.id;
    link.proofTimer->setCallback([this, id, aux] {
        if (aux) {
            if (aux_ && aux_->id == id && !aux_->channel) {
                log(QStringLiteral("remote: aux link gave no proof in time — closing it"));
                auxGone();
            }
            return;
        }
        if (main_ && main_->id == id && connState_ != ConnState::authed) {
            log(QStringLiteral("remote: phone gave no proof in time — dropping connection"));
            dropConnection(phase_.kind == Phase::Kind::dropped ? idlePhase() : phase_);
        }
    });
    link.proofTimer->start(d_.timings.proofTimeout, false);
}

void RemoteHostCore::acceptAux(ConnId conn) {
    aux_ = std::make_unique<Link>();
    aux_->id = conn;
    auto nonce = random(nonceBytes);
    if (!nonce) {
        closeLink(aux_);
        return;
    }
    auxServerNonce_ = *nonce;
    armProofTimer(*aux_, true);
    sendOn(*aux_, RemoteProto::encode(RemoteMsg::challenge, RemoteProto::flagJSON, 0,
                                      RemoteMessages::auxChallenge(d_.hostID, auxServerNonce_)));
}

std::int64_t RemoteHostCore::readChunk(ConnId conn) const {
    return aux_ && aux_->id == conn ? auxReadChunk : mainReadChunk;
}

void RemoteHostCore::dataReceived(ConnId conn, QByteArrayView bytes) {
    Link* link = main_ && main_->id == conn ? main_.get()
                 : aux_ && aux_->id == conn ? aux_.get()
                                            : nullptr;
    if (!link || bytes.isEmpty()) {
        return;
    }
    const bool isMain = link == main_.get();
    link->parser.append(bytes);
    while (true) {
        // Any frame may end the link it came on.
        if (isMain ? !(main_ && main_->id == conn) : !(aux_ && aux_->id == conn)) {
            return;
        }
        Link& l = isMain ? *main_ : *aux_;
        auto frame = l.parser.next();
        if (!frame) {
            if (l.parser.overflowed()) {
                log(QStringLiteral("remote: frame over the size limit — dropping connection"));
                if (isMain) {
                    dropConnection(hasText(phase_.kind) ? idlePhase() : phase_);
                } else {
                    auxGone();
                }
            }
            return;
        }
        if (isMain) {
            handle(std::move(*frame));
        } else {
            handleAuxFrame(*frame);
        }
    }
}

void RemoteHostCore::connectionClosed(ConnId conn) {
    if (main_ && main_->id == conn) {
        connectionGone();
    } else if (aux_ && aux_->id == conn) {
        auxGone();
    }
}

void RemoteHostCore::sendCompleted(ConnId conn) {
    if (!main_ || main_->id != conn || main_->inFlight.empty()) {
        return;
    }
    const auto started = main_->inFlight.front();
    main_->inFlight.pop_front();
    intake_->setBusy(false);
    if (started) {
        const double ms = static_cast<double>(nowNanos() - *started) / 1e6;
        sendMsTotal_ += ms;
        sendMsCount_ += 1;
        sendMsMax_ = std::max(sendMsMax_, ms);
    }
    if (main_->inFlight.empty()) {
        scheduleLaneOpen();
    }
}

void RemoteHostCore::sendOn(Link& link, QByteArray frame) {
    const ConnId id = link.id;
    d_.io->send(id, std::move(frame));
    if (d_.io->queuedBytes(id) > d_.timings.maxWriteQueue) {
        log(QStringLiteral(
            "remote: phone is not reading (over 8 MiB queued) — dropping connection"));
        if (main_ && main_->id == id) {
            dropConnection(hasText(phase_.kind) ? idlePhase() : phase_);
        } else {
            auxGone();
        }
    }
}

bool RemoteHostCore::rawSend(QByteArray frame, bool isVideo) {
    if (!main_) {
        return false;
    }
    closeLane(true);
    intake_->setBusy(true);
    const auto size = static_cast<std::int64_t>(frame.size());
    sentBytesThisWindow_ += size;
    if (isVideo) {
        maxFrameBytesThisWindow_ = std::max(maxFrameBytesThisWindow_, size);
    }
    main_->inFlight.push_back(isVideo ? std::optional(nowNanos()) : std::nullopt);
    sendOn(*main_, std::move(frame));
    return main_ != nullptr;
}

// ---------------------------------------------------------------- dispatch

void RemoteHostCore::handle(RemoteFrame frame) {
    QByteArray payload;
    if (frame.sealed()) {
        std::optional<QByteArray> plain;
        if (main_->channel) {
            plain = main_->channel->open(std::move(frame.payload));
        }
        if (!plain) {
            log(QStringLiteral("remote: decrypt failed — dropping connection"));
            dropConnection(idlePhase());
            return;
        }
        payload = std::move(*plain);
    } else if (main_->channel) {
        return;
    } else {
        payload = std::move(frame.payload);
    }
    const auto msg = frame.msg();
    if (!msg) {
        return;
    }
    // Before the proof only the hello is read.
    if (connState_ != ConnState::authed && *msg != RemoteMsg::hello) {
        return;
    }
    switch (*msg) {
        case RemoteMsg::hello:
            if (connState_ == ConnState::challenged) {
                handleAuthHello(payload);
            } else if (connState_ == ConnState::authed) {
                handleInfoHello(payload);
            }
            break;
        case RemoteMsg::stat:
            handleStat(payload);
            break;
        case RemoteMsg::keyframeRequest:
            if (encoder_) {
                encoder_->requestKeyframe();
            }
            break;
        case RemoteMsg::input:
            // A phone waiting for the user's Allow may not click it itself.
            if (authedDeviceID_ && d_.applyInput) {
                d_.applyInput(payload);
            }
            break;
        case RemoteMsg::pong:
            if (auto sent = RemoteMessages::parsePong(payload)) {
                lastRTTMs_ = static_cast<double>(nowMicros() - *sent) / 1000.0;
            }
            break;
        case RemoteMsg::bye:
            dropConnection(idlePhase());
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- handshake

void RemoteHostCore::sendStatus(std::string_view code) {
    if (main_ && main_->channel) {
        sendSealed(RemoteMsg::status, RemoteMessages::status(code));
    } else {
        rawSend(RemoteProto::encode(RemoteMsg::status, RemoteProto::flagJSON, 0,
                                    RemoteMessages::status(code)),
                false);
    }
}

void RemoteHostCore::sendSealed(RemoteMsg type, const QByteArray& json) {
    if (!main_ || !main_->channel) {
        return;
    }
    closeLane(true);
    auto frame = main_->channel->sealFrame(type, RemoteProto::flagJSON, 0, json);
    if (frame) {
        rawSend(std::move(*frame), false);
    }
}

void RemoteHostCore::sendChallenge() {
    auto nonce = random(nonceBytes);
    if (!nonce) {
        // Without a nonce no proof can be fresh: the phone may try again.
        closeLink(main_);
        return;
    }
    serverNonce_ = *nonce;
    connState_ = ConnState::challenged;
    rawSend(RemoteProto::encode(
                RemoteMsg::challenge, RemoteProto::flagJSON, 0,
                RemoteMessages::challenge(d_.hostID, serverNonce_, pairingWindowOpen())),
            false);
}

void RemoteHostCore::authFailed(const QString& mode, std::string_view code, bool logFailure) {
    if (logFailure) {
        log(QStringLiteral("remote: auth FAILED (mode=") + mode + QStringLiteral(")"));
    }
    sendStatus(code);
    dropConnection(phase_);
}

void RemoteHostCore::handleAuthHello(const QByteArray& payload) {
    const auto hello = RemoteMessages::parseProofHello(payload);
    if (!hello) {
        sendStatus(RemoteStatus::badHello);
        dropConnection(idlePhase());
        return;
    }
    QByteArray secret;
    bool pairing = false;
    if (hello->mode == QLatin1String("pair")) {
        const bool fresh = tokenBorn_ && d_.clock->now() - *tokenBorn_ < d_.timings.pairingWindow;
        if (!fresh) {
            log(QStringLiteral("remote: pair refused — token expired/absent"));
            authFailed(hello->mode,
                       pairToken_ ? RemoteStatus::tokenExpired : RemoteStatus::notPairing, false);
            return;
        }
        if (pairToken_ && RemoteCrypto::proofMatches(*pairToken_, serverNonce_, hello->clientNonce,
                                                     "pair", hello->mac)) {
            secret = *pairToken_;
        } else if (pinSecret_ &&
                   RemoteCrypto::proofMatches(*pinSecret_, serverNonce_, hello->clientNonce, "pair",
                                              hello->mac)) {
            secret = *pinSecret_;
        } else {
            // Six digits are guessable: a window takes only a few wrong PIN proofs.
            if (pinSecret_ && ++pinFailures_ >= d_.timings.maxPinFailures) {
                pinSecret_.reset();
                log(QStringLiteral("remote: %1 failed pairing proofs — the PIN no longer works in "
                                   "this pairing window")
                        .arg(d_.timings.maxPinFailures));
            }
            authFailed(hello->mode, RemoteStatus::tokenUsed, true);
            return;
        }
        pairToken_.reset();
        pinSecret_.reset();
        pairing = true;
    } else if (hello->mode == QLatin1String("auth")) {
        std::optional<QByteArray> key;
        if (hello->deviceID && d_.store) {
            if (auto dev = d_.store->device(*hello->deviceID)) {
                key = RemoteBase64::decode(dev->key.toLatin1());
            }
        }
        if (!key || !RemoteCrypto::proofMatches(*key, serverNonce_, hello->clientNonce, "auth",
                                                hello->mac)) {
            authFailed(hello->mode, RemoteStatus::revoked, true);
            return;
        }
        secret = *key;
        authedDeviceID_ = *hello->deviceID;
        d_.store->touch(*hello->deviceID);
    } else {
        authFailed(hello->mode, RemoteStatus::tokenUsed, true);
        return;
    }
    auto key = RemoteCrypto::sessionKey(secret, serverNonce_, hello->clientNonce);
    if (!key) {
        authedDeviceID_.reset();
        dropConnection(phase_);
        return;
    }
    closeLane(false);
    main_->channel = RemoteSecureChannel::host(*key);
    main_->proofTimer.reset();
    connState_ = ConnState::authed;
    sendSealed(RemoteMsg::welcome, RemoteMessages::welcome(!pairing));
    log(QStringLiteral("remote: channel up (") +
        (pairing ? QStringLiteral("pairing") : QStringLiteral("known device")) +
        QStringLiteral(")"));
    startPing();
}

void RemoteHostCore::handleInfoHello(const QByteArray& payload) {
    const auto hello = RemoteMessages::parseReportHello(payload);
    if (!hello) {
        return;
    }
    deviceDesc_ = hello->description();
    deviceInst_ = hello->inst;
    std::optional<std::tuple<int, int, double>> glasses;
    QString glassesText = QStringLiteral("none");
    if (hello->glasses) {
        const auto& g = *hello->glasses;
        const double hz = std::isfinite(g.refresh) ? g.refresh : 0;
        const auto hzWhole = static_cast<long long>(
            std::clamp(hz, -9.0e18, 9.0e18));  // a refresh beyond 64 bits must not stop us
        glassesText = QStringLiteral("%1x%2@%3").arg(g.width).arg(g.height).arg(hzWhole);
        if (g.width >= 1 && g.width <= maxGlassesWidth && g.height >= 1 &&
            g.height <= maxGlassesHeight) {
            glasses = std::tuple{static_cast<int>(g.width), static_cast<int>(g.height), hz};
        }
    }
    log(QStringLiteral("remote: hello ") + deviceDesc_ + QStringLiteral(" · glasses ") +
        glassesText);
    if (encoder_) {
        streamStartSent_ = false;
        encoder_->requestKeyframe();
    }
    glassesReported(glasses);
    if (authedDeviceID_) {
        setPhase(make(lastGlasses_.w >= 1 ? Phase::Kind::connected : Phase::Kind::noGlasses,
                      deviceDesc_));
    } else {
        setPhase(make(Phase::Kind::confirm, deviceDesc_));
    }
}

RemoteHostCore::PairingWindow RemoteHostCore::newPairingToken() {
    auto token = random(tokenBytes);
    auto pin = RemoteCrypto::randomPin();
    std::optional<QByteArray> secret;
    if (pin) {
        secret = RemoteCrypto::pinToSecret(*pin);
    }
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
    pinFailures_ = 0;
    const QStringList addresses = d_.localIPv4s ? d_.localIPv4s() : QStringList();
    const QString link = QStringLiteral("ovistra://pair/1?h=") + d_.hostID + QStringLiteral("&n=") +
                         QString::fromLatin1(RemoteBase64::encodeUrlSafe(computerName().toUtf8())) +
                         QStringLiteral("&p=") + QString::number(port_ == 0 ? defaultPort : port_) +
                         QStringLiteral("&a=") + addresses.join(QLatin1Char(',')) +
                         QStringLiteral("&t=") +
                         QString::fromLatin1(RemoteBase64::encodeUrlSafe(*token));
    return {link, currentPIN_, pairingGeneration_};
}

void RemoteHostCore::pairingWindowClosed(std::uint64_t generation) {
    if (generation != pairingGeneration_) {
        return;
    }
    pairToken_.reset();
    pinSecret_.reset();
    currentPIN_.clear();
}

void RemoteHostCore::confirmPairing(bool allow) {
    if (phase_.kind != Phase::Kind::confirm || !main_ || !main_->channel) {
        return;
    }
    const QString name = phase_.description;
    if (!allow) {
        log(QStringLiteral("remote: pairing DENIED by user"));
        sendStatus(RemoteStatus::notPairing);
        dropConnection(idlePhase());
        return;
    }
    auto key = random(32);
    if (!key) {
        log(QStringLiteral("remote: pairing failed — the system's random source failed"));
        sendStatus(RemoteStatus::notPairing);
        dropConnection(idlePhase());
        return;
    }
    RemoteDevice dev;
    dev.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    dev.name = name;
    dev.inst = deviceInst_.value_or(QString());
    dev.key = QString::fromLatin1(RemoteBase64::encode(*key));
    dev.added = QDateTime::currentDateTimeUtc();
    dev.lastSeen = dev.added;
    if (d_.store) {
        d_.store->storePairing(dev);
    }
    authedDeviceID_ = dev.id;
    sendSealed(RemoteMsg::paired, RemoteMessages::paired(dev.id, *key, d_.hostID, computerName()));
    log(QStringLiteral("remote: paired '") + name + QStringLiteral("' (") + dev.id.left(8) +
        QStringLiteral(")"));
    setPhase(
        make(lastGlasses_.w >= 1 ? Phase::Kind::connected : Phase::Kind::noGlasses, deviceDesc_));
}

bool RemoteHostCore::revokeDevice(const QString& deviceID) {
    const bool active = authedDeviceID_ && *authedDeviceID_ == deviceID;
    if (d_.store) {
        d_.store->remove(deviceID);
    }
    revoked(deviceID);
    return active;
}

void RemoteHostCore::revoked(const QString& deviceID) {
    if (authedDeviceID_ && *authedDeviceID_ == deviceID) {
        log(QStringLiteral("remote: active device revoked — disconnecting"));
        sendStatus(RemoteStatus::revoked);
        dropConnection(make(Phase::Kind::waiting));
    }
}

void RemoteHostCore::handleAuxFrame(const RemoteFrame& frame) {
    if (aux_->channel) {
        return;
    }
    auto reject = [this] {
        log(QStringLiteral("remote: aux hello rejected — audio stays on the main link"));
        auxGone();
    };
    if (frame.msg() != RemoteMsg::hello || !authedDeviceID_) {
        reject();
        return;
    }
    const auto hello = RemoteMessages::parseProofHello(frame.payload);
    if (!hello || hello->mode != QLatin1String("aux") || hello->deviceID != authedDeviceID_) {
        reject();
        return;
    }
    std::optional<QByteArray> key;
    if (d_.store) {
        if (auto dev = d_.store->device(*hello->deviceID)) {
            key = RemoteBase64::decode(dev->key.toLatin1());
        }
    }
    if (!key ||
        !RemoteCrypto::proofMatches(*key, auxServerNonce_, hello->clientNonce, "aux", hello->mac)) {
        reject();
        return;
    }
    auto session = RemoteCrypto::sessionKey(*key, auxServerNonce_, hello->clientNonce);
    if (!session) {
        auxGone();
        return;
    }
    auto channel = RemoteSecureChannel::host(*session);
    auto welcome = channel.sealFrame(RemoteMsg::welcome, RemoteProto::flagJSON, 0,
                                     RemoteMessages::auxWelcome());
    if (!welcome) {
        auxGone();
        return;
    }
    aux_->channel = std::move(channel);
    aux_->proofTimer.reset();
    sendOn(*aux_, std::move(*welcome));
    if (aux_) {
        log(QStringLiteral("remote: aux audio link up"));
    }
}

// ---------------------------------------------------------------- streaming

void RemoteHostCore::beginStreaming(int width, int height, int fps, std::int64_t bitrate) {
    stopStreamingLocked(std::nullopt);
    const platform::VideoEncoderConfig config{width, height, fps, bitrate};
    auto enc = d_.makeEncoder ? d_.makeEncoder(config) : nullptr;
    if (!enc) {
        log(QStringLiteral("remote: encoder create FAILED %1x%2").arg(width).arg(height));
        return;
    }
    const std::uint64_t stream = ++streamId_;
    std::weak_ptr<bool> alive = alive_;
    auto post = d_.postToSelf;
    // Runs on the encoder's thread (which may outlive this core): `this` only behind `alive` on
    // this core's thread.
    enc->setOutput([this, alive, post, stream, lane = lane_, intake = intake_,
                    clock = d_.clock](platform::EncodedAccessUnit unit) {
        auto result = VideoLane::Result::closed;
        {
            std::lock_guard lock(lane->m);
            if (lane->open && lane->stream == stream) {
                result = lane->send(unit, *clock);
            }
            if (result == VideoLane::Result::closed) {
                ++lane->posted;
            } else if (result == VideoLane::Result::partial) {
                // New frames wait until the rest is out. Set before the lock goes, so the
                // host's thread, which sends the rest under it, clears the gate after this.
                intake->setBusy(true);
            }
        }
        if (result == VideoLane::Result::sent) {
            return;
        }
        if (result == VideoLane::Result::partial) {
            // The rest goes out from this core's thread.
            if (post) {
                post([this, alive] {
                    if (auto a = alive.lock(); a && *a) {
                        closeLane(true);
                    }
                });
            }
            return;
        }
        auto deliver = [this, alive, stream, lane, unit = std::move(unit)]() mutable {
            {
                std::lock_guard lock(lane->m);
                --lane->posted;
            }
            auto a = alive.lock();
            if (!a || !*a) {
                return;
            }
            if (stream == streamId_ && encoder_) {
                sendVideo(std::move(unit));
            } else {
                scheduleLaneOpen();
            }
        };
        if (post) {
            post(std::move(deliver));
        } else {
            deliver();
        }
    });
    encoder_ = std::move(enc);
    intake_->attach(encoder_.get());
    streamStartSent_ = false;
    clientRecvFps_ = 0;
    audioLastSendNs_ = 0;
    audioGapMaxMs_ = 0;
    audioGaps100_ = 0;
    audioFramesThisWindow_ = 0;
    if (d_.audio) {
        d_.audio->startCapture([this, alive, post, stream](std::vector<std::uint8_t> packet) {
            auto deliver = [this, alive, stream, packet = std::move(packet)] {
                auto a = alive.lock();
                if (a && *a && stream == streamId_ && encoder_) {
                    sendAudio(packet);
                }
            };
            if (post) {
                post(std::move(deliver));
            } else {
                deliver();
            }
        });
        d_.audio->engageLocalMute();
        audioRunning_ = true;
    }
    log(QStringLiteral("remote: streaming %1x%2@%3 H.264 %4 kbps")
            .arg(width)
            .arg(height)
            .arg(fps)
            .arg(bitrate / 1000));
}

void RemoteHostCore::endStreaming(const std::optional<QString>& reason) {
    stopStreamingLocked(reason);
}

void RemoteHostCore::stopStreamingLocked(const std::optional<QString>& reason) {
    if (!encoder_) {
        return;
    }
    closeLane(true);
    intake_->detach();
    encoder_->setOutput({});
    encoder_.reset();
    ++streamId_;
    if (audioRunning_ && d_.audio) {
        d_.audio->stopCapture();
        d_.audio->restoreLocalMute();
    }
    audioRunning_ = false;
    streamStartSent_ = false;
    if (main_ && main_->channel) {
        sendSealed(RemoteMsg::streamStop, RemoteMessages::streamStop(reason));
    }
    log(QStringLiteral("remote: streaming stopped") +
        (reason ? QStringLiteral(" (") + *reason + QStringLiteral(")") : QString()));
}

void RemoteHostCore::frameReady(const platform::BgraView& frame, std::shared_ptr<const void> hold) {
    intake_->frameReady(frame, std::move(hold));
}

void RemoteHostCore::closeLane(bool flushRemainder) {
    QByteArray rest;
    {
        std::lock_guard lock(lane_->m);
        lane_->open = false;
        lane_->channel = nullptr;
        lane_->write = {};
        rest.swap(lane_->remainder);
    }
    if (flushRemainder && !rest.isEmpty() && main_) {
        rawSend(std::move(rest), true);
    }
}

void RemoteHostCore::scheduleLaneOpen() {
    if (laneOpenPosted_ || !d_.postToSelf || !encoder_ || !streamStartSent_) {
        return;
    }
    laneOpenPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    d_.postToSelf([this, alive] {
        if (auto a = alive.lock(); a && *a) {
            laneOpenPosted_ = false;
            openLaneIfIdle();
        }
    });
}

void RemoteHostCore::openLaneIfIdle() {
    if (!encoder_ || !streamStartSent_ || !main_ || !main_->channel || !authedDeviceID_ ||
        !main_->inFlight.empty() || d_.io->queuedBytes(main_->id) != 0) {
        return;
    }
    auto write = d_.io->directWriter(main_->id);
    if (!write) {
        return;
    }
    std::lock_guard lock(lane_->m);
    if (lane_->posted != 0 || !lane_->remainder.isEmpty()) {
        return;
    }
    lane_->open = true;
    lane_->stream = streamId_;
    lane_->channel = &*main_->channel;
    lane_->write = std::move(write);
}

void RemoteHostCore::takeLaneFigures() {
    std::lock_guard lock(lane_->m);
    VideoLane& l = *lane_;
    sentBytesThisWindow_ += l.bytes;
    maxFrameBytesThisWindow_ = std::max(maxFrameBytesThisWindow_, l.maxFrameBytes);
    encMsTotal_ += l.encMsTotal;
    encMsCount_ += l.encMsCount;
    sendMsTotal_ += l.sendMsTotal;
    sendMsCount_ += l.sendMsCount;
    sendMsMax_ = std::max(sendMsMax_, l.sendMsMax);
    l.bytes = l.maxFrameBytes = 0;
    l.encMsTotal = l.sendMsTotal = l.sendMsMax = 0;
    l.encMsCount = l.sendMsCount = 0;
}

void RemoteHostCore::sendVideo(platform::EncodedAccessUnit unit) {
    closeLane(true);
    encMsTotal_ += unit.encodeMs;
    encMsCount_ += 1;
    // Nothing of the stream reaches a phone the user has not allowed.
    if (!main_ || !main_->channel || !encoder_ || !authedDeviceID_) {
        return;
    }
    if (!streamStartSent_) {
        streamStartSent_ = true;
        const auto& c = encoder_->config();
        const auto csd = encoder_->parameterSets();
        sendSealed(
            RemoteMsg::streamStart,
            RemoteMessages::streamStart({c.width, c.height, c.fps, c.bitrate,
                                         QByteArray(reinterpret_cast<const char*>(csd.data()),
                                                    static_cast<qsizetype>(csd.size()))}));
        if (!main_ || !main_->channel) {
            return;
        }
    }
    // The time prefix lives on the stack and one frame buffer serves every frame (the transport
    // copies only what the kernel does not take at once): sealing a frame allocates nothing.
    char time[8];
    RemoteProto::putU64(time, nowMicros());
    const QByteArrayView body(reinterpret_cast<const char*>(unit.bytes.data()),
                              static_cast<qsizetype>(unit.bytes.size()));
    if (!main_->channel->sealFrameInto(videoFrame_, RemoteMsg::video,
                                       unit.keyframe ? RemoteProto::flagKeyframe : 0, unit.seq,
                                       QByteArrayView(time, sizeof time), body)) {
        return;
    }
    rawSend(videoFrame_, true);
}

void RemoteHostCore::sendAudio(const std::vector<std::uint8_t>& packet) {
    if (!main_ || !main_->channel || !streamStartSent_ || !authedDeviceID_) {
        return;
    }
    const std::uint64_t now = nowNanos();
    if (audioLastSendNs_ != 0) {
        const double gap = static_cast<double>(now - audioLastSendNs_) / 1e6;
        audioGapMaxMs_ = std::max(audioGapMaxMs_, gap);
        if (gap > 100) {
            ++audioGaps100_;
        }
    }
    audioLastSendNs_ = now;
    ++audioFramesThisWindow_;
    const QByteArray time = RemoteMessages::time(nowMicros());
    const QByteArrayView body(reinterpret_cast<const char*>(packet.data()),
                              static_cast<qsizetype>(packet.size()));
    ++audioSeq_;
    Link& link = aux_ && aux_->channel ? *aux_ : *main_;
    if (&link == main_.get()) {
        closeLane(true);
    }
    auto frame = link.channel->sealFrame(RemoteMsg::audio, 0, audioSeq_, time, body);
    if (!frame) {
        return;
    }
    sentBytesThisWindow_ += frame->size();
    sendOn(link, std::move(*frame));
}

// ---------------------------------------------------------------- ping, statistics

void RemoteHostCore::startPing() {
    pingTimer_ = d_.clock->createTimer();
    pingTimer_->setCallback([this] { pingTick(); });
    pingTimer_->start(d_.timings.ping, true);
}

void RemoteHostCore::pingTick() {
    if (!main_ || !main_->channel) {
        return;
    }
    closeLane(true);
    auto frame =
        main_->channel->sealFrame(RemoteMsg::ping, 0, 0, RemoteMessages::time(nowMicros()));
    if (!frame) {
        return;
    }
    rawSend(std::move(*frame), false);
    if (!encoder_) {
        return;
    }
    if (++statTick_ >= d_.timings.pingsPerStatLine) {
        statTick_ = 0;
        writeStatLines();
    }
}

void RemoteHostCore::writeStatLines() {
    takeLaneFigures();
    const double windowSeconds =
        std::chrono::duration<double>(d_.timings.ping).count() * d_.timings.pingsPerStatLine;
    char e2e[32];
    if (lastE2EMs_ < 0) {
        std::snprintf(e2e, sizeof e2e, "STALLED");
    } else {
        std::snprintf(e2e, sizeof e2e, "%.0fms", lastE2EMs_);
    }
    char line[320];
    std::snprintf(line, sizeof line,
                  "remote: enc=%.1fms sent=%.1fMbps drop=%d/%d rtt=%.0fms recv=%dfps dec=%.1fms "
                  "e2e=%s · write=%.1f/%.0fms n=%d maxframe=%" PRId64 "KB",
                  encMsCount_ >= 1 ? encMsTotal_ / encMsCount_ : 0.0,
                  static_cast<double>(sentBytesThisWindow_) * 8 / (windowSeconds * 1e6),
                  intake_->dropped(), clientDropped_, lastRTTMs_, clientRecvFps_, lastDecodeMs_,
                  e2e, sendMsCount_ >= 1 ? sendMsTotal_ / sendMsCount_ : 0.0, sendMsMax_,
                  sendMsCount_, maxFrameBytesThisWindow_ / 1024);
    log(QString::fromUtf8(line));
    if (audioFramesThisWindow_ >= 1) {
        std::snprintf(line, sizeof line, "remote audio src: frames=%d maxgap=%.0fms gaps>100ms=%d",
                      audioFramesThisWindow_, audioGapMaxMs_, audioGaps100_);
        log(QString::fromUtf8(line));
    }
    sentBytesThisWindow_ = 0;
    encMsTotal_ = 0;
    encMsCount_ = 0;
    sendMsTotal_ = 0;
    sendMsCount_ = 0;
    sendMsMax_ = 0;
    maxFrameBytesThisWindow_ = 0;
    audioGapMaxMs_ = 0;
    audioGaps100_ = 0;
    audioFramesThisWindow_ = 0;
}

void RemoteHostCore::handleStat(const QByteArray& payload) {
    const auto stat = RemoteMessages::parseStat(payload);
    if (!stat) {
        return;
    }
    if (stat->echoMicros) {
        const double ageMs = static_cast<double>(nowMicros() - *stat->echoMicros) / 1000.0;
        lastE2EMs_ = ageMs > 2000 ? -1.0 : std::max(0.0, ageMs - lastRTTMs_ / 2);
    }
    if (stat->decodeMs) {
        lastDecodeMs_ = *stat->decodeMs;
    }
    if (stat->dropped) {
        clientDropped_ = static_cast<int>(*stat->dropped);
    }
    if (stat->fps) {
        clientRecvFps_ = static_cast<int>(*stat->fps);
    }
}

// ---------------------------------------------------------------- glasses

void RemoteHostCore::glassesReported(std::optional<std::tuple<int, int, double>> glasses) {
    glassesTimer_.reset();
    if (!glasses) {
        scheduleGlassesLoss();
        return;
    }
    glassesTimer_ = d_.clock->createTimer();
    glassesTimer_->setCallback([this, g = *glasses] {
        const auto [w, h, hz] = g;
        const bool sizeChanged = w != lastGlasses_.w || h != lastGlasses_.h;
        lastGlasses_ = {w, h, hz};
        refreshConnectedPhaseIfAuthed();
        // A new refresh rate alone changes nothing the session shows or streams.
        if (sizeChanged && d_.postToMain) {
            d_.postToMain([cb = onGlassesDisplay, w = w, h = h, hz = hz] {
                if (cb) {
                    cb(w, h, hz);
                }
            });
        }
    });
    glassesTimer_->start(d_.timings.glassesSettle, false);
}

void RemoteHostCore::scheduleGlassesLoss() {
    glassesTimer_ = d_.clock->createTimer();
    glassesTimer_->setCallback([this] {
        if (lastGlasses_.w < 1) {
            return;
        }
        lastGlasses_ = {};
        refreshConnectedPhaseIfAuthed();
        if (d_.postToMain) {
            d_.postToMain([cb = onGlassesDisplay] {
                if (cb) {
                    cb(0, 0, 0);
                }
            });
        }
    });
    glassesTimer_->start(d_.timings.glassesLoss, false);
}

void RemoteHostCore::refreshConnectedPhaseIfAuthed() {
    if (connState_ == ConnState::authed && authedDeviceID_) {
        setPhase(make(lastGlasses_.w >= 1 ? Phase::Kind::connected : Phase::Kind::noGlasses,
                      deviceDesc_));
    }
}

}  // namespace ovistra
