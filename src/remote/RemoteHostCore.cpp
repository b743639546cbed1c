/*
 * Runs the host side of the phone connection as a state machine over one main link and an optional
 * aux link for audio. A new main link is challenged, its proof hello is checked by pairing_, and a
 * sealed channel is set up; a second, sealed hello then reports the phone and its glasses and sets
 * the phase. Media traffic is handed to streaming_, while user-visible changes are logged and
 * posted through postToMain. Many calls can end a link as a side effect, so code that goes on
 * afterwards must check main_ or aux_ again. No lock is taken here, so calls and timer callbacks
 * must not overlap.
 */
#include "remote/RemoteHostCore.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "remote/RemoteCrypto.h"
#include "remote/RemoteDeviceStore.h"
#include "remote/RemoteMessages.h"

namespace ovistra {

namespace {

// Length of the handshake nonces for both links, not of the 12-byte AES-GCM nonce in RemoteCrypto.
constexpr qsizetype nonceBytes = 16;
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

// These kinds carry the phone's description. The test also serves to ask whether a phone was being
// shown, which decides the phase after a link ends.
bool hasText(RemoteLinkPhase::Kind k) {
    using K = RemoteLinkPhase::Kind;
    return k == K::confirm || k == K::connected || k == K::noGlasses;
}

RemoteLinkPhase make(RemoteLinkPhase::Kind k, QString text = {}) {
    return {k, std::move(text)};
}

}  // namespace

// For example connected("My phone"), but plain waiting.
QString RemoteLinkPhase::text() const {
    if (hasText(kind)) {
        return kindName(kind) + QStringLiteral("(\"") + description + QStringLiteral("\")");
    }
    return kindName(kind);
}

// pairing_ and streaming_ are built from d_, so d_ must be declared before them in the class.
// pairing_ is given a usable random source even when the dependency is empty, the same fallback as
// in random().
RemoteHostCore::RemoteHostCore(Deps deps)
    : d_(std::move(deps)),
      pairing_({d_.clock, d_.store, d_.random ? d_.random : &RemoteCrypto::randomBytes, d_.hostName,
                d_.localIPv4s, d_.log, d_.hostID, d_.timings}),
      streaming_({d_.io, d_.clock, d_.makeEncoder, d_.audio, d_.postToSelf, d_.log, d_.timings,
                  d_.videoIntake},
                 *this) {}

RemoteHostCore::~RemoteHostCore() = default;

// ---------------------------------------------------------------- helpers

std::optional<QByteArray> RemoteHostCore::random(qsizetype n) const {
    return d_.random ? d_.random(n) : RemoteCrypto::randomBytes(n);
}

std::optional<std::uint64_t> RemoteHostCore::livePairingGeneration() const {
    return pairing_.liveGeneration();
}

std::optional<std::pair<int, int>> RemoteHostCore::glassesSize() const {
    if (lastGlasses_.w > 0) {
        return std::pair{lastGlasses_.w, lastGlasses_.h};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- phases and links

void RemoteHostCore::setPhase(const Phase& p) {
    // An unchanged phase is neither logged nor posted. Passing phase_ itself, as authFailed does
    // through dropConnection, therefore means "leave it as it is".
    if (p == phase_) {
        return;
    }
    phase_ = p;
    log(QStringLiteral("remote: phase → ") + p.text());
    if (d_.postToMain) {
        // The callback and the phase are copied now, so the posted task does not read this
        // object's state when it runs later.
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

// Takes the owning pointer by reference because its address tells the main link from the aux link.
// The id is used before the reset destroys the link.
void RemoteHostCore::closeLink(std::unique_ptr<Link>& link) {
    if (&link == &main_) {
        streaming_.closeLane(false);
    }
    if (link) {
        d_.io->close(link->id);
        link.reset();
    }
}

// The aux link goes first, as it is only accepted alongside a proven main link. Clearing
// authedDeviceID_ and connState_ makes the next phone prove itself from the start.
void RemoteHostCore::forgetLinks() {
    auxGone();
    closeLink(main_);
    connState_ = ConnState::idle;
    authedDeviceID_.reset();
    deviceDesc_ = QStringLiteral("-");
    streaming_.mainLinkReset();
}

void RemoteHostCore::dropConnection(const Phase& to) {
    forgetLinks();
    setPhase(to);
}

// Handles a main link that ended from the other side. A phone that was being shown leaves
// "dropped" behind; one that left during the handshake returns the host to its idle phase. The
// glasses are not forgotten at once: a phone that returns with the same size before the loss timer
// fires causes no display change.
void RemoteHostCore::connectionGone() {
    const Phase noted = phase_;
    forgetLinks();
    streaming_.stopPing();
    log(QStringLiteral("remote: phone disconnected"));
    scheduleGlassesLoss();
    setPhase(hasText(noted.kind) ? make(Phase::Kind::dropped) : idlePhase());
}

void RemoteHostCore::auxGone() {
    if (!aux_) {
        return;
    }
    // Read before closeLink destroys the link. A link that had not proven itself carried no audio,
    // so its end is not logged as a fallback.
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
    // Port 0 asks the system for a free port, so a taken default port does not stop the host. The
    // port really bound is the one stored and advertised.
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
    // Other phases, such as "dropped", are kept.
    if (phase_.kind == Phase::Kind::off) {
        setPhase(make(Phase::Kind::waiting));
    }
}

void RemoteHostCore::listenerFailed(const QString& error) {
    // An error that arrives after the listener was stopped changes nothing.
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
    // Streaming ends first, while the main link still exists; forgetLinks destroys it.
    streaming_.endStreaming(std::nullopt);
    forgetLinks();
    if (listening_ && d_.withdraw) {
        d_.withdraw();
    }
    d_.io->stopListening();
    listening_ = false;
    port_ = 0;
    pairing_.stop();
    // Clearing the size and the timer together means that no late settle or loss callback reports
    // glasses after the stop.
    lastGlasses_ = {};
    glassesTimer_.reset();
    streaming_.stopPing();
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
        streaming_.mainLinkReset();
        // Must come before sendChallenge, which closes and empties main_ when no nonce can be
        // made.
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
    // The refused connection has no channel, so the status goes out in the clear, and the close
    // waits until it has been sent.
    d_.io->send(conn, RemoteProto::encode(RemoteMsg::status, RemoteProto::flagJSON, 0,
                                          RemoteMessages::status(RemoteStatus::busy)));
    d_.io->closeAfterSending(conn);
}

void RemoteHostCore::armProofTimer(Link& link, bool aux) {
    link.proofTimer = d_.clock->createTimer();
    // The callback compares ids, so a timer set for one link cannot end a later one. For the aux
    // link the proof counts as given once it has a channel, for the main link once it is authed; a
    // phone waiting for the user's Allow is already authed and not cut off here.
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
    // Without a nonce only the aux link is given up; the main link goes on as before.
    auto nonce = random(nonceBytes);
    if (!nonce) {
        closeLink(aux_);
        return;
    }
    // Kept apart from serverNonce_, which belongs to the main link, so each link's proof is
    // checked against its own challenge.
    auxServerNonce_ = *nonce;
    armProofTimer(*aux_, true);
    sendOn(*aux_, RemoteProto::encode(RemoteMsg::challenge, RemoteProto::flagJSON, 0,
                                      RemoteMessages::auxChallenge(d_.hostID, auxServerNonce_)));
}

std::int64_t RemoteHostCore::readChunk(ConnId conn) const {
    return aux_ && aux_->id == conn ? auxReadChunk : mainReadChunk;
}

// Feeds the link's parser and handles every complete frame it yields. If the bytes hold two frames
// and half of a third, two are handled and the rest waits in the parser. Bytes for an unknown
// connection are dropped.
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
        // Fetched anew on each pass, since handling the previous frame may have destroyed the link
        // that the pointer above refers to.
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

// When this side dropped the link, main_ or aux_ is already empty and the late close matches
// nothing, so connectionGone does not run on top of dropConnection.
void RemoteHostCore::connectionClosed(ConnId conn) {
    if (main_ && main_->id == conn) {
        connectionGone();
    } else if (aux_ && aux_->id == conn) {
        auxGone();
    }
}

void RemoteHostCore::sendCompleted(ConnId conn) {
    streaming_.sendCompleted(conn);
}

// May destroy the link it was given, so the caller must check main_ or aux_ before using it again.
// The queue is measured after the send so that the new frame counts too, and the id is copied
// because it is needed throughout.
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

// ---------------------------------------------------------------- dispatch

void RemoteHostCore::handle(RemoteFrame frame) {
    QByteArray payload;
    // A sealed frame that cannot be opened, or that comes before there is a channel, ends the
    // connection. Once a channel exists, a plain frame is merely ignored, so nothing unsealed
    // reaches the dispatch below.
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
    // Message types this host does not know are skipped, and the link stays up.
    if (!msg) {
        return;
    }
    // Before the proof only the hello is read.
    if (connState_ != ConnState::authed && *msg != RemoteMsg::hello) {
        return;
    }
    switch (*msg) {
        // The same message has two meanings: the proof while challenged, and the phone's report
        // once authed. By then the channel exists, so the report has to arrive sealed.
        case RemoteMsg::hello:
            if (connState_ == ConnState::challenged) {
                handleAuthHello(payload);
            } else if (connState_ == ConnState::authed) {
                handleInfoHello(payload);
            }
            break;
        case RemoteMsg::stat:
            streaming_.handleStat(payload);
            break;
        case RemoteMsg::keyframeRequest:
            streaming_.keyframeRequested();
            break;
        case RemoteMsg::input:
            // A phone waiting for the user's Allow may not click it itself.
            if (authedDeviceID_ && d_.applyInput) {
                d_.applyInput(payload);
            }
            break;
        case RemoteMsg::pong:
            streaming_.handlePong(payload);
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
    // Sealed as soon as the main link has a channel, in the clear before that. Call it before
    // dropConnection, which destroys the link.
    if (main_ && main_->channel) {
        streaming_.sendSealed(RemoteMsg::status, RemoteMessages::status(code));
    } else {
        streaming_.rawSend(RemoteProto::encode(RemoteMsg::status, RemoteProto::flagJSON, 0,
                                               RemoteMessages::status(code)),
                           false);
    }
}

void RemoteHostCore::sendChallenge() {
    auto nonce = random(nonceBytes);
    if (!nonce) {
        // Without a nonce no proof can be fresh: the phone may try again.
        closeLink(main_);
        return;
    }
    // Stored before the challenge is sent, because handleAuthHello checks the proof and derives
    // the session key with it.
    serverNonce_ = *nonce;
    connState_ = ConnState::challenged;
    streaming_.rawSend(RemoteProto::encode(RemoteMsg::challenge, RemoteProto::flagJSON, 0,
                                           RemoteMessages::challenge(d_.hostID, serverNonce_,
                                                                     pairing_.windowOpen())),
                       false);
}

// The phase is kept, so a phone failing its proof does not change what the user sees.
void RemoteHostCore::authFailed(const QString& mode, std::string_view code, bool logFailure) {
    if (logFailure) {
        log(QStringLiteral("remote: auth FAILED (mode=") + mode + QStringLiteral(")"));
    }
    sendStatus(code);
    dropConnection(phase_);
}

// Turns a valid proof into a sealed channel. Both outcomes of checkProof pass through here: a
// known device brings its id, while a pairing phone gets a channel but no authedDeviceID_, and
// that gap keeps its input and aux link out until confirmPairing fills it.
void RemoteHostCore::handleAuthHello(const QByteArray& payload) {
    const auto hello = RemoteMessages::parseProofHello(payload);
    if (!hello) {
        sendStatus(RemoteStatus::badHello);
        dropConnection(idlePhase());
        return;
    }
    auto checked = pairing_.checkProof(*hello, serverNonce_);
    if (const auto* refused = std::get_if<RemotePairing::Refused>(&checked)) {
        authFailed(hello->mode, refused->status, refused->logFailure);
        return;
    }
    const auto& proof = std::get<RemotePairing::Accepted>(checked);
    if (proof.deviceID) {
        authedDeviceID_ = proof.deviceID;
    }
    auto key = RemoteCrypto::sessionKey(proof.secret, serverNonce_, hello->clientNonce);
    if (!key) {
        authedDeviceID_.reset();
        dropConnection(phase_);
        return;
    }
    streaming_.closeLane(false);
    // The channel must be in place before the welcome, which is sent sealed. Dropping the proof
    // timer next ends the handshake deadline.
    main_->channel = RemoteSecureChannel::host(*key);
    main_->proofTimer.reset();
    connState_ = ConnState::authed;
    // The flag is true for a known device and false for a phone that is still pairing.
    streaming_.sendSealed(RemoteMsg::welcome, RemoteMessages::welcome(!proof.pairing));
    log(QStringLiteral("remote: channel up (") +
        (proof.pairing ? QStringLiteral("pairing") : QStringLiteral("known device")) +
        QStringLiteral(")"));
    streaming_.startPing();
}

// An unreadable report is ignored and the link kept, unlike an unreadable proof hello.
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
        // The log shows the size as reported, with the refresh cut to a whole number: 1920 by 1080
        // at 59.94 gives 1920x1080@59.
        glassesText = QStringLiteral("%1x%2@%3").arg(g.width).arg(g.height).arg(hzWhole);
        // A size outside the limits is treated as no glasses, although it was logged: a width of
        // 8000 exceeds 7680 and leaves the value empty. The check also makes the narrowing to int
        // lossless.
        if (g.width >= 1 && g.width <= maxGlassesWidth && g.height >= 1 &&
            g.height <= maxGlassesHeight) {
            glasses = std::tuple{static_cast<int>(g.width), static_cast<int>(g.height), hz};
        }
    }
    log(QStringLiteral("remote: hello ") + deviceDesc_ + QStringLiteral(" · glasses ") +
        glassesText);
    streaming_.phoneReported();
    // This only starts a timer, so lastGlasses_ below still holds the earlier size. On a first
    // report the phase is therefore noGlasses until the settle callback turns it into connected.
    glassesReported(glasses);
    if (authedDeviceID_) {
        setPhase(make(lastGlasses_.w >= 1 ? Phase::Kind::connected : Phase::Kind::noGlasses,
                      deviceDesc_));
    } else {
        setPhase(make(Phase::Kind::confirm, deviceDesc_));
    }
}

RemoteHostCore::PairingWindow RemoteHostCore::newPairingToken() {
    // port_ is 0 while nothing is listening; the default port then stands in.
    return pairing_.open(port_ == 0 ? defaultPort : port_);
}

void RemoteHostCore::pairingWindowClosed(std::uint64_t generation) {
    pairing_.close(generation);
}

void RemoteHostCore::confirmPairing(bool allow) {
    // A click that comes after the phone has left, or a second click, finds another phase and does
    // nothing.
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
    // If the pairing cannot be admitted, the phone gets the same status as for a denial.
    auto admitted = pairing_.admit(name, deviceInst_);
    if (!admitted) {
        sendStatus(RemoteStatus::notPairing);
        dropConnection(idlePhase());
        return;
    }
    const RemoteDevice& dev = admitted->device;
    // From here on the phone's input is applied and it may open an aux link, without a new
    // handshake.
    authedDeviceID_ = dev.id;
    streaming_.sendSealed(
        RemoteMsg::paired,
        RemoteMessages::paired(dev.id, admitted->key, d_.hostID, pairing_.computerName()));
    log(QStringLiteral("remote: paired '") + name + QStringLiteral("' (") + dev.id.left(8) +
        QStringLiteral(")"));
    setPhase(
        make(lastGlasses_.w >= 1 ? Phase::Kind::connected : Phase::Kind::noGlasses, deviceDesc_));
}

bool RemoteHostCore::revokeDevice(const QString& deviceID) {
    // Read first, because revoked() clears authedDeviceID_ when it drops the connection. The
    // device is forgotten before the disconnect, so a quick reconnect meets the updated pairing
    // state.
    const bool active = authedDeviceID_ && *authedDeviceID_ == deviceID;
    pairing_.forget(deviceID);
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
    // After its hello, nothing the phone sends on the aux link is acted on.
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
    // The aux link must come from the same device as the main link; another paired phone is
    // rejected even with a valid key of its own.
    if (!hello || hello->deviceID != authedDeviceID_) {
        reject();
        return;
    }
    const auto key = pairing_.checkAuxProof(*hello, auxServerNonce_);
    if (!key) {
        reject();
        return;
    }
    auto session = RemoteCrypto::sessionKey(*key, auxServerNonce_, hello->clientNonce);
    if (!session) {
        auxGone();
        return;
    }
    auto channel = RemoteSecureChannel::host(*session);
    // The welcome is sealed with a local channel first, so the link gets its channel only once
    // that has worked. Until then the proof timer still counts.
    auto welcome = channel.sealFrame(RemoteMsg::welcome, RemoteProto::flagJSON, 0,
                                     RemoteMessages::auxWelcome());
    if (!welcome) {
        auxGone();
        return;
    }
    aux_->channel = std::move(channel);
    aux_->proofTimer.reset();
    sendOn(*aux_, std::move(*welcome));
    // sendOn may have dropped the link because of a full queue.
    if (aux_) {
        log(QStringLiteral("remote: aux audio link up"));
    }
}

// ---------------------------------------------------------------- streaming

void RemoteHostCore::beginStreaming(int width, int height, int fps, std::int64_t bitrate) {
    streaming_.beginStreaming(width, height, fps, bitrate);
}

void RemoteHostCore::endStreaming(const std::optional<QString>& reason) {
    streaming_.endStreaming(reason);
}

void RemoteHostCore::frameReady(const platform::BgraView& frame, std::shared_ptr<const void> hold) {
    streaming_.frameReady(frame, std::move(hold));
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
        // Compared before lastGlasses_ is overwritten. Going from 1920x1080 at 60 to the same size
        // at 120 stores the new rate but posts nothing.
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
        // Without known glasses there is no loss to report.
        if (lastGlasses_.w < 1) {
            return;
        }
        lastGlasses_ = {};
        refreshConnectedPhaseIfAuthed();
        if (d_.postToMain) {
            d_.postToMain([cb = onGlassesDisplay] {
                if (cb) {
                    // Zeros tell the callback that the glasses are gone.
                    cb(0, 0, 0);
                }
            });
        }
    });
    glassesTimer_->start(d_.timings.glassesLoss, false);
}

void RemoteHostCore::refreshConnectedPhaseIfAuthed() {
    // A phone waiting for the user's Allow has no device id yet, so a glasses change leaves its
    // confirm phase alone.
    if (connState_ == ConnState::authed && authedDeviceID_) {
        setPhase(make(lastGlasses_.w >= 1 ? Phase::Kind::connected : Phase::Kind::noGlasses,
                      deviceDesc_));
    }
}

}  // namespace ovistra
