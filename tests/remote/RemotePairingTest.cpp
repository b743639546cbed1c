/*
 * Exercises pairing without a network: opening and closing the pairing window, checking a phone's
 * proof on the main and aux links, and admitting a new phone to the store. A test opens a window,
 * takes the token from its link or its PIN, builds the hello a phone would send and looks at the
 * verdict. The window, its count of wrong proofs and the store live on between steps, so the order
 * of calls within a test matters. Time moves only when the fake clock is advanced.
 */
#include "remote/RemotePairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/FakeClock.h"
#include "remote/RemoteCrypto.h"
#include "remote/RemoteHostFixture.h"
#include "remote/RemoteTestPhone.h"
#include "support/TestSupport.h"

namespace ovistra::testing {
namespace {

using namespace std::chrono_literals;

// Both nonces go into the proofs that hello() makes. The server's is also handed to the check
// separately, so giving hello() another one is enough to spoil a proof.
const QByteArray serverNonce = "server-nonce-16b";
const QByteArray clientNonce = "client-nonce";

// The pairing part alone: a fake clock, a real store in a temporary folder, no links.
class RemotePairingTest : public ::testing::Test {
protected:
    // By the time this body runs the member initialisers are done, so the clock and store whose
    // addresses make() hands over already exist.
    RemotePairingTest() { make(); }

    void make() {
        RemotePairing::Deps d;
        d.clock = &clock;
        d.store = &store;
        // The flag is read at each call, so a test can make the random source fail halfway through
        // without building a new object.
        d.random = [this](qsizetype n) -> std::optional<QByteArray> {
            if (randomFails) {
                return std::nullopt;
            }
            return RemoteCrypto::randomBytes(n);
        };
        d.hostName = [] { return QStringLiteral("Desk"); };
        d.localIPv4s = [] { return QStringList{"192.168.1.20"}; };
        d.log = [this](std::string_view l) { logs.emplace_back(l); };
        d.hostID = QStringLiteral("HOST-ID-1");
        pairing = std::make_unique<RemotePairing>(std::move(d));
    }

    // The hello a phone sends when it proves `mode` with `secret` (computed the phone's way).
    static RemoteMessages::ProofHello hello(const QByteArray& mode, const QByteArray& secret,
                                            std::optional<QString> deviceID = std::nullopt,
                                            const QByteArray& nonce = serverNonce) {
        // The MAC covers the secret, both nonces and the mode, so a proof made for one mode or one
        // challenge doesn't hold for another.
        return {QString::fromLatin1(mode), clientNonce,
                PhoneCrypto::proof(secret, nonce, clientNonce, mode), std::move(deviceID)};
    }
    static QByteArray pinSecret(const RemotePairing::Window& w) {
        // The PIN's digits are not the secret themselves; it is derived from them, while the
        // link's token is used as it stands.
        return PhoneCrypto::pinSecret(w.pin.toLatin1());
    }
    // "accepted pairing", "accepted known", or "refused E_… (logged)".
    std::string verdict(const RemoteMessages::ProofHello& h) {
        // Always checks against serverNonce, whatever nonce the hello was made with.
        const auto r = pairing->checkProof(h, serverNonce);
        if (const auto* a = std::get_if<RemotePairing::Accepted>(&r)) {
            return a->pairing ? "accepted pairing" : "accepted known";
        }
        const auto& refused = std::get<RemotePairing::Refused>(r);
        // "(logged)" shows the logFailure flag in the answer, not a line in logs. The two are
        // separate: four refusals can carry the flag while logs stays empty.
        return "refused " + std::string(refused.status) + (refused.logFailure ? " (logged)" : "");
    }
    // A phone the store knows, with its raw key.
    std::pair<QString, QByteArray> storedPhone() {
        // The store holds the key as base64 and the caller gets it raw, as a phone would hold it.
        // The fixed date in the past lets a test see lastSeen move.
        const QByteArray key(32, '\x5A');
        RemoteDevice dev{"DEV-1",
                         "Acme Pixel",
                         "inst-1",
                         QString::fromLatin1(key.toBase64()),
                         QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                         QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)};
        store.upsert(dev);
        return {dev.id, key};
    }

    // Members are destroyed in reverse order, so pairing, declared last, goes before the clock and
    // store it points to. The store in turn needs tmp, which must stay above it.
    fakes::FakeClock clock;
    test::TempDir tmp;
    RemoteDeviceStore store{{tmp.path() / "Vantor", {}, {}}};
    bool randomFails = false;
    std::vector<std::string> logs;
    std::unique_ptr<RemotePairing> pairing;
};

// The window: its link and PIN, its generations, its 120 s, and the ways it closes.
TEST_F(RemotePairingTest, WindowLinkGenerationsAndLifetime) {
    EXPECT_FALSE(pairing->windowOpen());
    EXPECT_FALSE(pairing->liveGeneration());
    const auto first = pairing->open(50123);
    // Only the start is compared because the token after "t=" is random. The name is base64
    // without padding: "Desk" becomes RGVzaw.
    EXPECT_TRUE(
        first.link.startsWith("ovistra://pair/1?h=HOST-ID-1&n=RGVzaw&p=50123&a=192.168.1.20&t="))
        << first.link.toStdString();
    EXPECT_EQ(pairingToken(first.link).size(), 32);
    ASSERT_EQ(first.pin.size(), 6);
    EXPECT_EQ(pairing->currentPIN(), first.pin);
    EXPECT_EQ(pairing->liveGeneration(), first.generation);

    // A newer window replaces it; closing the old generation leaves the new one open.
    const auto second = pairing->open(50123);
    EXPECT_EQ(second.generation, first.generation + 1);
    EXPECT_NE(pairingToken(second.link), pairingToken(first.link));
    // Closing names a generation, so a late close meant for the first window can't shut the
    // second.
    pairing->close(first.generation);
    EXPECT_EQ(pairing->liveGeneration(), second.generation);
    EXPECT_EQ(verdict(hello("pair", pairingToken(first.link))), "refused E_TOKEN_USED (logged)");

    // The limit is exclusive: still open at 119 s, shut at exactly 120 s.
    clock.advance(119s);
    EXPECT_TRUE(pairing->windowOpen());
    clock.advance(1s);
    EXPECT_FALSE(pairing->windowOpen());
    // A window that ran out gets its own status, unlike a token that was replaced. It doesn't set
    // logFailure; the reason is found in logs instead.
    EXPECT_EQ(verdict(hello("pair", pairingToken(second.link))), "refused E_TOKEN_EXPIRED");
    EXPECT_EQ(logs.back(), "remote: pair refused — token expired/absent");

    const auto third = pairing->open(47821);
    pairing->close(third.generation);
    EXPECT_FALSE(pairing->windowOpen());
    EXPECT_TRUE(pairing->currentPIN().isEmpty());

    const auto fourth = pairing->open(47821);
    // Stopping also ends the window, but the phone is told the token is used, not that it expired.
    pairing->stop();
    EXPECT_FALSE(pairing->windowOpen());
    EXPECT_EQ(verdict(hello("pair", pairingToken(fourth.link))), "refused E_TOKEN_USED (logged)");

    // Without random bytes no link or PIN can be made. The generation still advances, so the
    // number of the failed attempt is not that of the window before it.
    randomFails = true;
    const auto none = pairing->open(47821);
    EXPECT_TRUE(none.link.isEmpty());
    EXPECT_TRUE(none.pin.isEmpty());
    EXPECT_EQ(none.generation, fourth.generation + 1);
    EXPECT_FALSE(pairing->windowOpen());
    EXPECT_EQ(logs.back(), "remote: no pairing window — the system's random source failed");
}

// Which proofs of the main link hold, and what a refused phone is told.
TEST_F(RemotePairingTest, MainLinkProofs) {
    // No window has been opened yet, and that has a status of its own, apart from expired and
    // used.
    EXPECT_EQ(verdict(hello("pair", "anything")), "refused E_NOT_PAIRING");

    auto w = pairing->open(47821);
    EXPECT_EQ(verdict(hello("pair", "not the token")), "refused E_TOKEN_USED (logged)");
    // The token is right but the proof was made over another nonce, so it fails like a wrong
    // token.
    EXPECT_EQ(verdict(hello("pair", pairingToken(w.link), std::nullopt, "other nonce")),
              "refused E_TOKEN_USED (logged)");
    // Two wrong proofs came before this, fewer than the five that end the PIN.
    EXPECT_EQ(verdict(hello("pair", pinSecret(w))), "accepted pairing");
    // Used up: neither code pairs again in this window.
    EXPECT_EQ(verdict(hello("pair", pairingToken(w.link))), "refused E_TOKEN_USED (logged)");

    w = pairing->open(47821);
    // The answer hands back the secret that matched, here the token, because the PIN could have
    // matched as well. There is no device id yet, since the phone is not in the store.
    const auto r = pairing->checkProof(hello("pair", pairingToken(w.link)), serverNonce);
    ASSERT_TRUE(std::holds_alternative<RemotePairing::Accepted>(r));
    EXPECT_EQ(std::get<RemotePairing::Accepted>(r).secret, pairingToken(w.link));
    EXPECT_FALSE(std::get<RemotePairing::Accepted>(r).deviceID);

    const auto [id, key] = storedPhone();
    // A known phone is checked against its stored key, so the secret handed back is that key and
    // the pairing flag is off, even though a window was opened just before.
    const auto known = pairing->checkProof(hello("auth", key, id), serverNonce);
    ASSERT_TRUE(std::holds_alternative<RemotePairing::Accepted>(known));
    EXPECT_EQ(std::get<RemotePairing::Accepted>(known).secret, key);
    EXPECT_EQ(std::get<RemotePairing::Accepted>(known).deviceID, id);
    EXPECT_FALSE(std::get<RemotePairing::Accepted>(known).pairing);
    // A known phone's proof marks it as seen.
    EXPECT_GT(store.device(id)->lastSeen, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));

    // A wrong key, an unknown id and a missing id all get the same status, so the answer doesn't
    // tell which of them it was.
    EXPECT_EQ(verdict(hello("auth", "wrong key", id)), "refused E_REVOKED (logged)");
    EXPECT_EQ(verdict(hello("auth", key, "UNKNOWN")), "refused E_REVOKED (logged)");
    EXPECT_EQ(verdict(hello("auth", key)), "refused E_REVOKED (logged)");
    // The key and id are right here; the mode alone decides. An aux proof doesn't open the main
    // link, and an unknown mode is treated the same way.
    EXPECT_EQ(verdict(hello("aux", key, id)), "refused E_TOKEN_USED (logged)");
    EXPECT_EQ(verdict(hello("hack", key, id)), "refused E_TOKEN_USED (logged)");

    // Takes effect at once: the same key that was accepted above is refused on the next proof.
    pairing->forget(id);
    EXPECT_FALSE(store.device(id));
    EXPECT_EQ(verdict(hello("auth", key, id)), "refused E_REVOKED (logged)");
}

// Six digits are guessable: the fifth wrong proof of a window ends its PIN, not its QR token, and
// a new window counts from zero again.
TEST_F(RemotePairingTest, PinEndsAfterFiveWrongProofs) {
    auto w = pairing->open(47821);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(verdict(hello("pair", "guess")), "refused E_TOKEN_USED (logged)");
    }
    // Four failures leave no line; the fifth writes the one that says the PIN is finished.
    EXPECT_TRUE(logs.empty());
    // The phone gets the same answer as for the first four, so it isn't told that the PIN has
    // ended.
    EXPECT_EQ(verdict(hello("pair", "guess")), "refused E_TOKEN_USED (logged)");
    EXPECT_EQ(logs, (std::vector<std::string>{"remote: 5 failed pairing proofs — the PIN no "
                                              "longer works in this pairing window"}));
    // Even the right PIN is refused now, while the token from the link still pairs.
    EXPECT_EQ(verdict(hello("pair", pinSecret(w))), "refused E_TOKEN_USED (logged)");
    EXPECT_EQ(verdict(hello("pair", pairingToken(w.link))), "accepted pairing");

    w = pairing->open(47821);
    for (int i = 0; i < 4; ++i) {
        // Called for its effect on the count; the verdict itself was checked above.
        verdict(hello("pair", "guess"));
    }
    // Accepted after four wrong proofs, which shows the count began again. Had the earlier
    // failures carried over, this PIN would already be dead.
    EXPECT_EQ(verdict(hello("pair", pinSecret(w))), "accepted pairing");
}

// The aux link proves the stored key over its own nonce, in its own mode.
TEST_F(RemotePairingTest, AuxLinkProof) {
    // Differs from serverNonce so that a proof made for the main link's challenge can be tried
    // here.
    const QByteArray auxNonce = "aux-nonce-16byte";
    const auto [id, key] = storedPhone();
    // Success returns the phone's raw key and not just a yes.
    EXPECT_EQ(pairing->checkAuxProof(hello("aux", key, id, auxNonce), auxNonce), key);
    // From here on each line changes one thing in the good hello: the nonce, the key, the mode,
    // then a missing id and an unknown one.
    EXPECT_FALSE(pairing->checkAuxProof(hello("aux", key, id, serverNonce), auxNonce));
    EXPECT_FALSE(pairing->checkAuxProof(hello("aux", "wrong key", id, auxNonce), auxNonce));
    EXPECT_FALSE(pairing->checkAuxProof(hello("auth", key, id, auxNonce), auxNonce));
    EXPECT_FALSE(pairing->checkAuxProof(hello("aux", key, std::nullopt, auxNonce), auxNonce));
    EXPECT_FALSE(pairing->checkAuxProof(hello("aux", key, "UNKNOWN", auxNonce), auxNonce));
}

// Allow: a new id and key, kept in the store in place of the same phone's older pairing.
TEST_F(RemotePairingTest, AdmitStoresTheNewPhone) {
    // Stored with inst "inst-1", the same value admitted next; that match is what makes the new
    // pairing replace this one.
    const auto [oldId, oldKey] = storedPhone();
    const auto admitted = pairing->admit("Acme Pixel · Android 14", QStringLiteral("inst-1"));
    ASSERT_TRUE(admitted);
    const RemoteDevice& dev = admitted->device;
    // 36 characters is the length of a UUID written without braces; the next line requires upper
    // case.
    EXPECT_EQ(dev.id.size(), 36);
    EXPECT_EQ(dev.id, dev.id.toUpper());
    EXPECT_EQ(admitted->key.size(), 32);
    // The raw key goes to the caller and the store keeps its base64 form, so the two must decode
    // to the same bytes.
    EXPECT_EQ(QByteArray::fromBase64(dev.key.toLatin1()), admitted->key);
    EXPECT_EQ(dev.inst, "inst-1");
    ASSERT_EQ(store.all().size(), 1u);
    EXPECT_EQ(store.all().front().id, dev.id);
    EXPECT_FALSE(store.device(oldId));
    // The new id and key work right away for an ordinary "auth" proof.
    EXPECT_TRUE(std::holds_alternative<RemotePairing::Accepted>(
        pairing->checkProof(hello("auth", admitted->key, dev.id), serverNonce)));

    // Without an inst there is nothing to match an older pairing by, so this phone is added and
    // the store grows from one to two.
    const auto noInst = pairing->admit("Other", std::nullopt);
    ASSERT_TRUE(noInst);
    EXPECT_TRUE(noInst->device.inst.isEmpty());
    EXPECT_EQ(store.all().size(), 2u);

    // A failed admit returns nothing and leaves the store as it was, still with two phones.
    randomFails = true;
    EXPECT_FALSE(pairing->admit("Third", std::nullopt));
    EXPECT_EQ(logs.back(), "remote: pairing failed — the system's random source failed");
    EXPECT_EQ(store.all().size(), 2u);
}

}  // namespace
}  // namespace ovistra::testing
