#include "remote/RemoteHostFixture.h"

namespace ovistra::testing {
namespace {

using namespace std::chrono_literals;

using RemoteHostListener = HostFixture;
using RemoteHostPairing = HostFixture;
using RemoteHostLinks = HostFixture;

TEST_F(RemoteHostListener, ListensOnceFallsBackAndStops) {
    io.portTaken = true;
    core->startListening();
    core->startListening();
    runMain();
    EXPECT_EQ(io.listenCalls, (std::vector<std::uint16_t>{47821, 0}));
    EXPECT_EQ(core->port(), 50123);
    EXPECT_EQ(advertised, (std::vector<std::uint16_t>{50123}));
    EXPECT_TRUE(logged("remote: listening on 50123"));
    EXPECT_TRUE(logged("remote: phase → waiting"));
    EXPECT_EQ(phases, (std::vector<std::string>{"waiting"}));

    core->stopListening();
    core->startListening();
    runMain();
    EXPECT_EQ(phases, (std::vector<std::string>{"waiting", "off", "waiting"}));
    EXPECT_TRUE(logged("remote: listener stopped"));
    EXPECT_EQ(withdrawn, 1);
}

TEST_F(RemoteHostListener, NoPortAtAllAndFailureWhileRunning) {
    io.portTaken = true;
    io.noPorts = true;
    core->startListening();
    EXPECT_TRUE(logged("remote: listener FAILED on 47821 and ephemeral"));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::off);

    io.portTaken = io.noPorts = false;
    core->startListening();
    EXPECT_EQ(core->port(), 47821);
    core->listenerFailed("network down");
    EXPECT_TRUE(logged("remote: listener failed: network down"));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::off);
}

// The link carries the listener's port (47821 before it is bound), the addresses and the token;
// the window closes after 120 s.
TEST_F(RemoteHostPairing, LinkAndWindow) {
    auto before = core->newPairingToken();
    EXPECT_TRUE(before.link.contains("&p=47821&"));
    core->startListening();
    auto w = core->newPairingToken();
    EXPECT_EQ(w.generation, before.generation + 1);
    EXPECT_TRUE(w.link.startsWith(
        "ovistra://pair/1?h=HOST-ID-1&n=RGVzaw&p=47821&a=192.168.1.20,10.0.0.5&t="))
        << w.link.toStdString();
    EXPECT_EQ(w.link.section("&t=", 1).size(), 43);
    EXPECT_EQ(w.pin.size(), 6);
    EXPECT_EQ(core->currentPIN(), w.pin);

    auto a = connect(1);
    EXPECT_TRUE(a->inbox.front().json().value("pairing").toBool());
    a->sendPlain(RemoteMsg::bye, {});  // plain bye before the proof: ignored
    EXPECT_FALSE(io.closed.count(1));
    core->connectionClosed(1);

    // A stale window's close does not end the newer one.
    core->pairingWindowClosed(before.generation);
    auto b = connect(2);
    EXPECT_TRUE(b->inbox.front().json().value("pairing").toBool());
    core->connectionClosed(2);

    clock.advance(120s);
    auto c = connect(3);
    EXPECT_FALSE(c->inbox.front().json().value("pairing").toBool());
}

// QR pairing: the user's Allow stores the phone, sends it its key, and only then does its input
// count (a pairing phone cannot click Allow for itself).
TEST_F(RemoteHostPairing, QrPairingAllowed) {
    core->startListening();
    auto window = core->newPairingToken();
    auto phone = connect(1);
    ASSERT_EQ(phone->inbox.size(), 1u);
    EXPECT_EQ(phone->inbox[0].msg(), RemoteMsg::challenge);
    EXPECT_EQ(phone->inbox[0].flags, RemoteProto::flagJSON);
    EXPECT_EQ(phone->inbox[0].json().value("host").toString(), "HOST-ID-1");

    phone->prove("pair", tokenOf(window.link));
    auto welcome = phone->ofType(RemoteMsg::welcome);
    ASSERT_EQ(welcome.size(), 1u);
    EXPECT_TRUE(welcome[0].opened);
    EXPECT_EQ(welcome[0].flags, RemoteProto::flagJSON | RemoteProto::flagSealed);
    EXPECT_FALSE(welcome[0].json().value("paired").toBool());
    EXPECT_TRUE(logged("remote: channel up (pairing)"));

    phone->report("Pixel 8", {{3840, 1080, 59.94}});
    EXPECT_TRUE(logged("remote: hello Acme Pixel 8 · Android 14 · glasses 3840x1080@59"));
    EXPECT_EQ(core->phase(),
              (RemoteLinkPhase{RemoteLinkPhase::Kind::confirm, "Acme Pixel 8 · Android 14"}));
    phone->sendSealed(RemoteMsg::input, "{\"t\":\"click\"}");
    EXPECT_TRUE(inputs.empty());

    // A third party meanwhile gets E_BUSY and the pairing phone keeps its link.
    auto other = connect(2);
    EXPECT_EQ(statusOf(*other), "E_BUSY");
    EXPECT_TRUE(logged("remote: second phone refused (E_BUSY)"));
    EXPECT_TRUE(io.closed.count(2));
    EXPECT_FALSE(io.closed.count(1));

    core->confirmPairing(true);
    auto paired = phone->ofType(RemoteMsg::paired);
    ASSERT_EQ(paired.size(), 1u);
    const QString id = paired[0].json().value("device_id").toString();
    EXPECT_EQ(paired[0].json().value("host").toString(), "HOST-ID-1");
    EXPECT_EQ(paired[0].json().value("name").toString(), "Desk");
    EXPECT_TRUE(
        logged("remote: paired 'Acme Pixel 8 · Android 14' (" + id.left(8).toStdString() + ")"));
    auto stored = store.device(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->inst, "inst-1");
    EXPECT_EQ(QByteArray::fromBase64(stored->key.toLatin1()),
              QByteArray::fromBase64(paired[0].json().value("device_key").toString().toLatin1()));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::noGlasses);
    clock.advance(400ms);
    runMain();
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::connected);
    EXPECT_EQ(glasses, (std::vector<std::string>{"3840x1080@59"}));
    EXPECT_EQ(core->glassesSize(), (std::pair{3840, 1080}));

    phone->sendSealed(RemoteMsg::input, "{\"t\":\"click\"}");
    EXPECT_EQ(inputs.size(), 1u);
    // The token is used up: Allow twice changes nothing.
    core->confirmPairing(true);
    EXPECT_EQ(phone->ofType(RemoteMsg::paired).size(), 1u);
}

TEST_F(RemoteHostPairing, PinPairingDenied) {
    core->startListening();
    auto window = core->newPairingToken();
    auto phone = connect(1);
    phone->prove("pair", PhoneCrypto::pinSecret(window.pin.toLatin1()));
    ASSERT_EQ(phone->ofType(RemoteMsg::welcome).size(), 1u);
    phone->report("Galaxy", std::nullopt, "");
    EXPECT_TRUE(logged("remote: hello Acme Galaxy · Android 14 · glasses none"));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::confirm);
    core->confirmPairing(false);
    EXPECT_TRUE(logged("remote: pairing DENIED by user"));
    auto status = phone->ofType(RemoteMsg::status);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(status[0].flags & RemoteProto::flagSealed);
    EXPECT_EQ(status[0].json().value("code").toString(), "E_NOT_PAIRING");
    EXPECT_TRUE(io.closed.count(1));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::waiting);
    EXPECT_TRUE(store.all().empty());

    // The token and PIN are spent: a second try within the window gets E_TOKEN_USED.
    auto again = connect(2);
    again->prove("pair", tokenOf(window.link));
    EXPECT_EQ(statusOf(*again), "E_TOKEN_USED");
    EXPECT_TRUE(logged("remote: auth FAILED (mode=pair)"));
}

// Each refusal of a proof hello: the code the phone reads, the log line, the phase afterwards.
TEST_F(RemoteHostPairing, RefusedProofs) {
    core->startListening();
    runMain();

    // Not a JSON object, or a URL-safe mac: E_BAD_HELLO.
    auto bad = connect(1);
    bad->sendPlain(RemoteMsg::hello, "[1]");
    EXPECT_EQ(statusOf(*bad), "E_BAD_HELLO");
    EXPECT_EQ(bad->ofType(RemoteMsg::status)[0].flags, RemoteProto::flagJSON);
    auto urlSafe = connect(2);
    urlSafe->sendPlain(RemoteMsg::hello, R"({"mode":"pair","nonce":"AAAA","mac":"ab-_"})");
    EXPECT_EQ(statusOf(*urlSafe), "E_BAD_HELLO");

    // No window ever: E_NOT_PAIRING, with the expiry line and no "auth FAILED".
    auto none = connect(3);
    none->prove("pair", QByteArray(32, 'x'));
    EXPECT_EQ(statusOf(*none), "E_NOT_PAIRING");
    EXPECT_TRUE(logged("remote: pair refused — token expired/absent"));
    EXPECT_FALSE(logged("remote: auth FAILED (mode=pair)"));

    // Exactly 120 s after the window opened: E_TOKEN_EXPIRED.
    auto window = core->newPairingToken();
    clock.advance(120s);
    auto late = connect(4);
    late->prove("pair", tokenOf(window.link));
    EXPECT_EQ(statusOf(*late), "E_TOKEN_EXPIRED");

    // Unknown device: E_REVOKED; another mode: E_TOKEN_USED.
    auto unknown = connect(5);
    unknown->prove("auth", QByteArray(32, 'k'), "NO-SUCH-DEVICE");
    EXPECT_EQ(statusOf(*unknown), "E_REVOKED");
    EXPECT_TRUE(logged("remote: auth FAILED (mode=auth)"));
    auto aux = connect(6);
    aux->prove("aux", QByteArray(32, 'k'), "X");
    EXPECT_EQ(statusOf(*aux), "E_TOKEN_USED");
    EXPECT_TRUE(logged("remote: auth FAILED (mode=aux)"));

    // None of the refusals changed the phase.
    runMain();
    EXPECT_EQ(phases, (std::vector<std::string>{"waiting"}));
}

// Mend: after five wrong proofs the PIN of the window stops working; the QR token still works.
TEST_F(RemoteHostPairing, PinForgottenAfterFiveFailures) {
    core->startListening();
    auto window = core->newPairingToken();
    for (int i = 0; i < 5; ++i) {
        auto guess = connect(10 + i);
        guess->prove("pair", PhoneCrypto::pinSecret(QByteArray::number(100000 + i)));
        EXPECT_EQ(statusOf(*guess), "E_TOKEN_USED");
    }
    EXPECT_TRUE(
        logged("remote: 5 failed pairing proofs — the PIN no longer works in this pairing window"));
    auto right = connect(20);
    right->prove("pair", PhoneCrypto::pinSecret(window.pin.toLatin1()));
    EXPECT_EQ(statusOf(*right), "E_TOKEN_USED");
    auto qr = connect(21);
    qr->prove("pair", tokenOf(window.link));
    EXPECT_EQ(qr->ofType(RemoteMsg::welcome).size(), 1u);
}

// Mend: a connection that has not proved itself within 15 s is dropped; one that did stays.
TEST_F(RemoteHostPairing, ProofTimeout) {
    core->startListening();
    auto silent = connect(1);
    auto other = connect(2);
    EXPECT_EQ(statusOf(*other), "E_BUSY");
    clock.advance(14s);
    EXPECT_FALSE(io.closed.count(1));
    clock.advance(1s);
    EXPECT_TRUE(io.closed.count(1));
    EXPECT_TRUE(logged("remote: phone gave no proof in time — dropping connection"));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::waiting);

    auto paired = pairAndAllow(3);
    clock.advance(60s);
    EXPECT_FALSE(io.closed.count(3));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::connected);
}

TEST_F(RemoteHostLinks, KnownDeviceAuxLinkAndBusy) {
    core->startListening();
    auto first = pairAndAllow(1);
    first.phone->sendSealed(RemoteMsg::bye, {});
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::waiting);

    auto phone = connect(2);
    phone->prove("auth", first.deviceKey, first.deviceID);
    auto welcome = phone->ofType(RemoteMsg::welcome);
    ASSERT_EQ(welcome.size(), 1u);
    EXPECT_TRUE(welcome[0].json().value("paired").toBool());
    EXPECT_TRUE(logged("remote: channel up (known device)"));
    phone->report("Pixel", {{1920, 1080, 60}});
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::connected);  // glasses known from before

    // The aux link: its own challenge, proof and key.
    auto aux = connect(3);
    ASSERT_EQ(aux->inbox.size(), 1u);
    EXPECT_TRUE(aux->inbox[0].json().value("aux").toBool());
    aux->prove("aux", first.deviceKey, first.deviceID);
    auto auxWelcome = aux->ofType(RemoteMsg::welcome);
    ASSERT_EQ(auxWelcome.size(), 1u);
    EXPECT_TRUE(auxWelcome[0].opened);
    EXPECT_TRUE(auxWelcome[0].json().value("aux").toBool());
    EXPECT_TRUE(logged("remote: aux audio link up"));
    // A second aux hello is ignored; a third connection is busy.
    aux->prove("aux", first.deviceKey, first.deviceID);
    EXPECT_EQ(aux->ofType(RemoteMsg::welcome).size(), 1u);
    auto third = connect(4);
    EXPECT_EQ(statusOf(*third), "E_BUSY");
    // The transport reads at most 64 KiB at a time from the aux link, 128 KiB from the others.
    for (const auto& [conn, most] : std::vector<std::pair<RemoteHostIo::ConnId, std::int64_t>>{
             {2, 131072}, {3, 65536}, {4, 131072}, {99, 131072}}) {
        EXPECT_EQ(core->readChunk(conn), most) << conn;
    }

    core->connectionClosed(3);
    EXPECT_EQ(core->readChunk(3), 131072);
    EXPECT_TRUE(logged("remote: aux audio link down — audio falls back to the main link"));
    auto wrongAux = connect(5);
    wrongAux->prove("aux", first.deviceKey, "SOMEONE-ELSE");
    EXPECT_TRUE(logged("remote: aux hello rejected — audio stays on the main link"));
    EXPECT_TRUE(io.closed.count(5));
    EXPECT_FALSE(io.closed.count(2));

    // The phone vanishes: dropped, and the glasses count as lost 5 s later.
    core->connectionClosed(2);
    EXPECT_TRUE(logged("remote: phone disconnected"));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::dropped);
    clock.advance(5s);
    runMain();
    EXPECT_EQ(glasses.back(), "0x0@0");
    EXPECT_FALSE(core->glassesSize());
}

TEST_F(RemoteHostLinks, RevokeWhileConnected) {
    core->startListening();
    auto p = pairAndAllow(1);
    store.remove(p.deviceID);
    core->revoked("someone else");
    EXPECT_FALSE(io.closed.count(1));
    core->revoked(p.deviceID);
    EXPECT_TRUE(logged("remote: active device revoked — disconnecting"));
    auto s = p.phone->ofType(RemoteMsg::status);
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(s.back().flags & RemoteProto::flagSealed);
    EXPECT_EQ(s.back().json().value("code").toString(), "E_REVOKED");
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::waiting);

    core->connectionClosed(1);
    auto back = connect(2);
    back->prove("auth", p.deviceKey, p.deviceID);
    EXPECT_EQ(statusOf(*back), "E_REVOKED");
}

// Sealed frames: tampered, replayed or before any channel drop the link; a plain frame once the
// channel is up is ignored.
TEST_F(RemoteHostLinks, TamperReplayAndPlainFrames) {
    core->startListening();
    auto early = connect(1);
    early->write(
        RemoteProto::encode(RemoteMsg::bye, RemoteProto::flagSealed, 0, QByteArray(40, 'x')));
    EXPECT_TRUE(logged("remote: decrypt failed — dropping connection"));
    EXPECT_TRUE(io.closed.count(1));

    auto p = pairAndAllow(2);
    p.phone->sendPlain(RemoteMsg::bye, {});
    p.phone->sendPlain(RemoteMsg::input, "{}");
    EXPECT_FALSE(io.closed.count(2));
    EXPECT_TRUE(inputs.empty());

    const QByteArray frame = p.phone->sealedFrame(RemoteMsg::input, R"({"t":"key","k":"a"})");
    p.phone->write(frame);
    EXPECT_EQ(inputs.size(), 1u);
    logs.clear();
    p.phone->write(frame);  // replay
    EXPECT_TRUE(logged("remote: decrypt failed — dropping connection"));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::waiting);

    auto q = connect(3);
    q->prove("auth", p.deviceKey, p.deviceID);
    QByteArray tampered = q->sealedFrame(RemoteMsg::stat, "{}");
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 1);
    q->write(tampered);
    EXPECT_TRUE(io.closed.count(3));
}

// Mends: a frame header announcing more than the limit, or a write queue over 8 MiB, drops
// the link.
TEST_F(RemoteHostLinks, OversizeFrameAndFullWriteQueue) {
    core->startListening();
    auto big = connect(1);
    QByteArray header(16, '\0');
    RemoteProto::writeHeader(header.data(), 0x01, 0x02, 0, RemoteProto::maxPayload + 1);
    big->write(header);
    EXPECT_TRUE(io.closed.count(1));
    EXPECT_TRUE(logged("remote: frame over the size limit — dropping connection"));

    auto p = pairAndAllow(2);
    io.queued[2] = timings.maxWriteQueue;  // the phone stopped reading
    clock.advance(1s);                     // a ping goes out
    EXPECT_TRUE(io.closed.count(2));
    EXPECT_TRUE(logged("remote: phone is not reading (over 8 MiB queued) — dropping connection"));
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::waiting);
}

}  // namespace
}  // namespace ovistra::testing
