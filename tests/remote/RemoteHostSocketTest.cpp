// The host end to end over real loopback sockets: the Qt transport on the "vantor.remote" thread,
// a phone on a QTcpSocket, and the host's timers on a fake clock advanced on the host's thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "fakes/ThreadedUnitEncoder.h"
#include "remote/RemoteDeviceStore.h"
#include "remote/RemoteHostFixture.h"
#include "remote/RemoteHostRuntime.h"
#include "remote/RemoteSocketPhone.h"
#include "support/TestSupport.h"

namespace ovistra::testing {
namespace {

using namespace std::chrono_literals;
using Kind = RemoteLinkPhase::Kind;

// Whether a socket of this process listens on TCP `port` (IPv4 or IPv6): the kernel's tables of
// listening sockets matched against the sockets among this process's descriptors.
bool listensOn(std::uint16_t port) {
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            const auto colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos &&
                std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
                inodes.insert("socket:[" + inode + "]");
            }
        }
    }
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && inodes.count(target.string()) > 0) {
            return true;
        }
    }
    return false;
}

class RemoteHostOverSockets : public ::testing::Test {
protected:
    RemoteHostOverSockets() {
        RemoteHostCore::Deps d;
        d.clock = &clock;
        d.store = &store;
        d.makeEncoder =
            [this](
                const platform::VideoEncoderConfig& c) -> std::unique_ptr<platform::VideoEncoder> {
            if (threadedUnitBytes > 0) {
                return std::make_unique<fakes::ThreadedUnitEncoder>(c, threadedUnitBytes);
            }
            return std::make_unique<ImmediateEncoder>(c, 4096, &keyframeRequests);
        };
        d.audio = &audio;
        d.applyInput = [this](QByteArrayView p) {
            std::lock_guard lock(m);
            inputs.push_back(p.toByteArray());
        };
        d.postToMain = [](RemoteHostCore::Task t) { t(); };
        d.log = [this](std::string_view l) {
            std::lock_guard lock(m);
            logs.emplace_back(l);
        };
        d.hostName = [] { return QStringLiteral("Desk"); };
        d.localIPv4s = [] { return QStringList{"127.0.0.1"}; };
        d.hostID = QStringLiteral("SOCKET-HOST");
        runtime = std::make_unique<RemoteHostRuntime>(
            std::move(d), [](const RemoteLinkPhase&) {},
            [this](int w, int h, double) {
                std::lock_guard lock(m);
                glasses.push_back(std::to_string(w) + "x" + std::to_string(h));
            });
        runtime->post([](RemoteHostCore& c) { c.startListening(); });
        port = static_cast<std::uint16_t>(on<int>([](RemoteHostCore& c) { return int(c.port()); }));
    }

    template <typename T>
    T on(std::function<T(RemoteHostCore&)> task) {
        auto v = runtime->call<T>(std::move(task), 5000ms);
        EXPECT_TRUE(v) << "the host thread did not answer";
        return v.value_or(T{});
    }
    // Moves the host's time on, on the host's thread, where its timers fire.
    void advance(platform::Clock::duration d) {
        on<bool>([this, d](RemoteHostCore&) {
            clock.advance(d);
            return true;
        });
    }
    Kind phase() {
        return on<Kind>([](RemoteHostCore& c) { return c.phase().kind; });
    }
    // Polls the host until `pred` holds (at most 5 s).
    bool eventually(const std::function<bool()>& pred) {
        for (int i = 0; i < 250 && !pred(); ++i) {
            QThread::msleep(20);
        }
        return pred();
    }
    bool logged(const std::string& line) {
        std::lock_guard lock(m);
        return std::find(logs.begin(), logs.end(), line) != logs.end();
    }
    std::size_t countLogged(const std::string& prefix) {
        std::lock_guard lock(m);
        return std::count_if(logs.begin(), logs.end(),
                             [&](const std::string& l) { return l.starts_with(prefix); });
    }
    std::vector<QByteArray> inputsSoFar() {
        std::lock_guard lock(m);
        return inputs;
    }

    // Connects, proves with `secret` in `mode` and reports glasses; waits for the welcome.
    void prove(SocketPhone& p, const QByteArray& mode, const QByteArray& secret,
               const QString& deviceID = {}, const QString& inst = "inst-1") {
        ASSERT_TRUE(p.connectTo(port));
        ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::challenge); }));
        p.phone.prove(mode, secret, deviceID);
        ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::welcome); })) << p.lastStatus();
        p.phone.report("Pixel", {{3840, 1080, 60}}, inst);
    }

    struct Known {
        QString id;
        QByteArray key;
    };
    // Pairs a phone by its QR code and the user's Allow, then lets it say goodbye.
    Known pairOnce() {
        const auto window = on<RemoteHostCore::PairingWindow>(
            [](RemoteHostCore& c) { return c.newPairingToken(); });
        SocketPhone p;
        prove(p, "pair", pairingToken(window.link));
        EXPECT_TRUE(eventually([&] { return phase() == Kind::confirm; }));
        runtime->post([](RemoteHostCore& c) { c.confirmPairing(true); });
        EXPECT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::paired); }));
        const QJsonObject o =
            p.has(RemoteMsg::paired) ? p.phone.ofType(RemoteMsg::paired)[0].json() : QJsonObject();
        p.phone.sendSealed(RemoteMsg::bye, {});
        EXPECT_TRUE(p.waitForClose());
        EXPECT_TRUE(eventually([&] { return phase() == Kind::waiting; }));
        return {o.value("device_id").toString(),
                QByteArray::fromBase64(o.value("device_key").toString().toLatin1())};
    }
    // A known phone connected, its glasses settled.
    void connectKnown(SocketPhone& p, const Known& k) {
        prove(p, "auth", k.key, k.id);
        // The report is in once the phone's phase shows it (a phase left over from a dropped
        // phone does not count): only then are its glasses waiting to settle.
        ASSERT_TRUE(eventually([&] {
            const Kind k = phase();
            return k == Kind::noGlasses || k == Kind::connected;
        }));
        advance(RemoteHostTimings{}.glassesSettle);
        ASSERT_EQ(phase(), Kind::connected);
    }
    // Hands frames to the host until the phone has read `count` video frames (a frame handed
    // over while a send is still in flight is dropped by the host, so some may not come).
    bool streamVideos(SocketPhone& p, std::size_t count) {
        for (int tries = 0; tries < 200 && p.phone.ofType(RemoteMsg::video).size() < count;
             ++tries) {
            const std::size_t before = p.phone.ofType(RemoteMsg::video).size();
            runtime->post([](RemoteHostCore& c) {
                c.frameReady({nullptr, 1920, 1080, 1920 * 4}, nullptr);
            });
            p.waitFor([&] { return p.phone.ofType(RemoteMsg::video).size() > before; }, 500);
        }
        return p.phone.ofType(RemoteMsg::video).size() >= count;
    }

    // A paired phone connected again and streaming, `videos` frames read.
    Known knownPhoneStreaming(SocketPhone& p, std::size_t videos) {
        const Known k = pairOnce();
        connectKnown(p, k);
        runtime->post([](RemoteHostCore& c) { c.beginStreaming(1920, 1080, 60, 20'000'000); });
        EXPECT_TRUE(streamVideos(p, videos));
        return k;
    }

    test::TempDir tmp;
    RemoteDeviceStore store{{tmp.path() / "Vantor", {}, {}}};
    fakes::FakeClock clock;
    FakeSystemAudio audio;  // used on the host's thread only
    std::atomic<int> keyframeRequests{0};
    std::mutex m;
    std::vector<std::string> logs;
    std::vector<std::string> glasses;
    std::vector<QByteArray> inputs;
    std::uint16_t port = 0;
    // Streams get a ThreadedUnitEncoder with units of this size when set.
    std::size_t threadedUnitBytes = 0;
    // Last, so that it stops before what its core uses goes away.
    std::unique_ptr<RemoteHostRuntime> runtime;
};

TEST_F(RemoteHostOverSockets, PairingByQrCodeAndPinAllowedOrDenied) {
    ASSERT_NE(port, 0);
    struct Case {
        bool pin;
        bool allow;
    };
    int paired = 0;
    for (const Case c :
         {Case{false, true}, Case{true, false}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.pin ? "PIN" : "QR") + (c.allow ? " allowed" : " denied"));
        const auto window = on<RemoteHostCore::PairingWindow>(
            [](RemoteHostCore& core) { return core.newPairingToken(); });
        SocketPhone p;
        // Each its own installation: the store keeps one device per installation.
        prove(p, "pair",
              c.pin ? PhoneCrypto::pinSecret(window.pin.toLatin1()) : pairingToken(window.link), {},
              QString::number(window.generation));
        ASSERT_TRUE(eventually([&] { return phase() == Kind::confirm; }));
        EXPECT_TRUE(logged("remote: channel up (pairing)"));
        EXPECT_FALSE(p.phone.ofType(RemoteMsg::welcome)[0].json().value("paired").toBool());
        runtime->post([allow = c.allow](RemoteHostCore& core) { core.confirmPairing(allow); });
        if (c.allow) {
            ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::paired); }));
            ++paired;
            const QString id =
                p.phone.ofType(RemoteMsg::paired)[0].json().value("device_id").toString();
            EXPECT_TRUE(store.device(id));
            EXPECT_TRUE(eventually([&] {
                return logged("remote: paired 'Acme Pixel · Android 14' (" +
                              id.left(8).toStdString() + ")");
            }));
            p.phone.sendSealed(RemoteMsg::bye, {});
        } else {
            ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::status); }));
            EXPECT_EQ(p.lastStatus(), "E_NOT_PAIRING");
            EXPECT_TRUE(p.phone.ofType(RemoteMsg::status)[0].flags & RemoteProto::flagSealed);
            EXPECT_FALSE(p.has(RemoteMsg::paired));
        }
        EXPECT_TRUE(p.waitForClose()) << "the host ends the link";
        EXPECT_TRUE(eventually([&] { return phase() == Kind::waiting; }));
        EXPECT_EQ(store.all().size(), std::size_t(paired));
    }
    EXPECT_EQ(countLogged("remote: pairing DENIED by user"), 2u);
}

TEST_F(RemoteHostOverSockets, KnownDeviceStreamsKeyFrameFirstWithAudioAfterTheFirstVideo) {
    const Known k = pairOnce();
    SocketPhone p;
    connectKnown(p, k);
    EXPECT_TRUE(p.phone.ofType(RemoteMsg::welcome)[0].json().value("paired").toBool());
    EXPECT_TRUE(logged("remote: channel up (known device)"));

    runtime->post([](RemoteHostCore& c) { c.beginStreaming(1920, 1080, 60, 20'000'000); });
    // Sound captured before the first picture stays home.
    runtime->post([this](RemoteHostCore&) { audio.packet(1); });
    ASSERT_TRUE(streamVideos(p, 3));
    EXPECT_FALSE(p.has(RemoteMsg::audio));
    runtime->post([this](RemoteHostCore&) { audio.packet(2); });
    ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::audio); }));
    EXPECT_EQ(p.phone.ofType(RemoteMsg::audio)[0].payload.size(), 8 + 200);

    const auto starts = p.phone.ofType(RemoteMsg::streamStart);
    ASSERT_EQ(starts.size(), 1u);
    const QJsonObject s = starts[0].json();
    EXPECT_EQ(s.value("width").toInt(), 1920);
    EXPECT_EQ(s.value("height").toInt(), 1080);
    EXPECT_EQ(s.value("fps").toInt(), 60);
    EXPECT_EQ(s.value("bitrate").toInteger(), 20'000'000);
    EXPECT_EQ(s.value("sbs").toString(), "half");
    EXPECT_EQ(QByteArray::fromBase64(s.value("csd").toString().toLatin1()).toHex(), "0000000167");
    const auto& inbox = p.phone.inbox;
    const auto first = std::find_if(inbox.begin(), inbox.end(),
                                    [](auto& msg) { return msg.msg() == RemoteMsg::video; });
    ASSERT_NE(first, inbox.begin());
    EXPECT_EQ(std::prev(first)->msg(), RemoteMsg::streamStart);

    auto videos = p.phone.ofType(RemoteMsg::video);
    EXPECT_EQ(videos[0].seq, 0u);
    EXPECT_EQ(videos[0].flags, RemoteProto::flagSealed | RemoteProto::flagKeyframe);
    for (std::size_t i = 1; i < videos.size(); ++i) {
        EXPECT_GT(videos[i].seq, videos[i - 1].seq);
        EXPECT_EQ(videos[i].flags, RemoteProto::flagSealed);
        EXPECT_TRUE(videos[i].opened);
    }

    // The phone asks for a key frame: the next picture is one.
    p.phone.sendSealed(RemoteMsg::keyframeRequest, {});
    ASSERT_TRUE(eventually([&] { return keyframeRequests.load() == 1; }));
    const std::size_t before = videos.size();
    ASSERT_TRUE(streamVideos(p, before + 1));
    videos = p.phone.ofType(RemoteMsg::video);
    EXPECT_EQ(videos[before].flags, RemoteProto::flagSealed | RemoteProto::flagKeyframe);

    runtime->post([](RemoteHostCore& c) { c.endStreaming(QStringLiteral("stopped")); });
    ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::streamStop); }));
    EXPECT_EQ(p.phone.ofType(RemoteMsg::streamStop)[0].json().value("reason").toString(),
              "stopped");
    EXPECT_EQ(on<std::vector<std::string>>([this](RemoteHostCore&) { return audio.events; }),
              (std::vector<std::string>{"start", "mute", "stop", "restore"}));
}

// Units come out on the encoder's thread, which seals and sends them itself while the link is
// idle, while this thread sends pings and sound on the same link and the phone stops reading for
// a while (the network then takes only part of a frame). The phone opens every sealed message
// (one counter order on the wire), gets the pictures whole and in order, and streamStop last.
TEST_F(RemoteHostOverSockets, FramesFromTheEncodersThreadKeepOneOrderWithEverythingElse) {
    const Known k = pairOnce();
    SocketPhone p;
    connectKnown(p, k);
    threadedUnitBytes = 256 * 1024;
    runtime->post([](RemoteHostCore& c) { c.beginStreaming(1920, 1080, 60, 20'000'000); });
    const auto intake = runtime->videoIntake();
    for (int i = 0; i < 150; ++i) {
        intake->frameReady({nullptr, 1920, 1080, 1920 * 4}, nullptr);
        if (i % 7 == 0) {
            runtime->post([this, i](RemoteHostCore&) { audio.packet(std::uint8_t(i)); });
        }
        if (i % 20 == 0) {
            advance(1s);  // a ping; every fifth second the statistics line
        }
        // The phone reads, except from frame 50 to 99.
        if (i < 50 || i >= 100) {
            p.waitFor([] { return false; }, 5);
        } else {
            QThread::msleep(2);
        }
    }
    std::size_t seen = 0;
    while (p.waitFor([&] { return p.phone.ofType(RemoteMsg::video).size() > seen; }, 300)) {
        seen = p.phone.ofType(RemoteMsg::video).size();
    }
    runtime->post([](RemoteHostCore& c) { c.endStreaming(QStringLiteral("stopped")); });
    ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::streamStop); }));

    const auto& inbox = p.phone.inbox;
    EXPECT_EQ(inbox.back().msg(), RemoteMsg::streamStop);
    EXPECT_TRUE(std::all_of(inbox.begin(), inbox.end(), [](auto& msg) { return msg.opened; }));
    const auto videos = p.phone.ofType(RemoteMsg::video);
    ASSERT_GE(videos.size(), 40u);
    EXPECT_EQ(videos[0].seq, 0u);
    for (std::size_t i = 0; i < videos.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_GT(videos[i].seq, videos[i - 1].seq);
        }
        ASSERT_EQ(videos[i].payload.size(), qsizetype(8 + threadedUnitBytes));
        EXPECT_EQ(videos[i].payload.back(), char(std::uint8_t(videos[i].seq)));
    }
    EXPECT_FALSE(p.phone.ofType(RemoteMsg::audio).empty());
    EXPECT_FALSE(p.phone.ofType(RemoteMsg::ping).empty());
    EXPECT_GE(countLogged("remote: enc="), 1u);
}

TEST_F(RemoteHostOverSockets, InputOnlyFromAnAllowedPhoneAndOnlySealed) {
    const auto window =
        on<RemoteHostCore::PairingWindow>([](RemoteHostCore& c) { return c.newPairingToken(); });
    SocketPhone p;
    prove(p, "pair", pairingToken(window.link));
    ASSERT_TRUE(eventually([&] { return phase() == Kind::confirm; }));
    // The pairing phone's own click on Allow: dropped. A second report after it shows the host
    // has read past it.
    p.phone.sendSealed(RemoteMsg::input, QByteArray("\x02\x00\x01", 3));
    p.phone.report("Pixel", {{3840, 1080, 60}});
    ASSERT_TRUE(eventually([&] { return countLogged("remote: hello ") == 2; }));
    EXPECT_TRUE(inputsSoFar().empty());

    runtime->post([](RemoteHostCore& c) { c.confirmPairing(true); });
    ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::paired); }));
    const QByteArray move("\x01\x05\x00\x05\x00", 5), enter("\x04\x01\x00", 3);
    p.phone.sendSealed(RemoteMsg::input, move);
    p.phone.sendPlain(RemoteMsg::input, enter, 0);  // plain once the channel is up
    p.phone.sendSealed(RemoteMsg::input, enter);
    ASSERT_TRUE(eventually([&] { return inputsSoFar().size() >= 2; }));
    EXPECT_EQ(inputsSoFar(), (std::vector<QByteArray>{move, enter}));
    EXPECT_EQ(phase(), Kind::noGlasses) << "the link survives the plain frame";
}

TEST_F(RemoteHostOverSockets, RevokeWhileConnectedEndsTheLinkAndTheDevice) {
    SocketPhone p;
    const Known k = knownPhoneStreaming(p, 1);

    store.remove(k.id);
    runtime->post([id = k.id](RemoteHostCore& c) { c.revoked(id); });
    ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::status); }));
    EXPECT_EQ(p.lastStatus(), "E_REVOKED");
    EXPECT_TRUE(p.phone.ofType(RemoteMsg::status).back().flags & RemoteProto::flagSealed);
    EXPECT_TRUE(p.waitForClose());
    EXPECT_TRUE(logged("remote: active device revoked — disconnecting"));
    EXPECT_EQ(phase(), Kind::waiting);

    SocketPhone again;
    ASSERT_TRUE(again.connectTo(port));
    ASSERT_TRUE(again.waitFor([&] { return again.has(RemoteMsg::challenge); }));
    again.phone.prove("auth", k.key, k.id);
    ASSERT_TRUE(again.waitFor([&] { return again.has(RemoteMsg::status); }));
    EXPECT_EQ(again.lastStatus(), "E_REVOKED");
    EXPECT_TRUE(again.waitForClose());
}

TEST_F(RemoteHostOverSockets, AbruptCloseKeepsTheGlassesUntilTheLossTimerAndByeDoesNot) {
    const Known k = pairOnce();
    {
        SocketPhone p;
        connectKnown(p, k);
        ASSERT_TRUE(eventually(
            [&] { return logged("remote: phase → connected(\"Acme Pixel · Android 14\")"); }));
        p.socket.abort();  // the phone vanished without a word
    }
    ASSERT_TRUE(eventually([&] { return logged("remote: phone disconnected"); }));
    EXPECT_EQ(phase(), Kind::dropped);
    using Size = std::optional<std::pair<int, int>>;
    EXPECT_EQ(on<Size>([](RemoteHostCore& c) { return c.glassesSize(); }), (Size{{3840, 1080}}));
    advance(RemoteHostTimings{}.glassesLoss - 100ms);
    EXPECT_EQ(on<Size>([](RemoteHostCore& c) { return c.glassesSize(); }), (Size{{3840, 1080}}));
    advance(100ms);
    EXPECT_EQ(on<Size>([](RemoteHostCore& c) { return c.glassesSize(); }), Size{});
    {
        std::lock_guard lock(m);
        EXPECT_EQ(glasses.back(), "0x0");
    }

    // A goodbye is no loss: the host waits again and says nothing of a disconnection.
    SocketPhone p;
    connectKnown(p, k);
    p.phone.sendSealed(RemoteMsg::bye, {});
    EXPECT_TRUE(p.waitForClose());
    EXPECT_TRUE(eventually([&] { return phase() == Kind::waiting; }));
    EXPECT_EQ(countLogged("remote: phone disconnected"), 1u);
}

TEST_F(RemoteHostOverSockets, StopListeningMidStreamSendsStreamStopAndRefusesNewPhones) {
    SocketPhone p;
    knownPhoneStreaming(p, 2);
    {
        std::lock_guard lock(m);
        logs.clear();
    }
    ASSERT_TRUE(listensOn(port));
    runtime->post([](RemoteHostCore& c) { c.stopListening(); });
    EXPECT_TRUE(p.waitForClose());
    ASSERT_FALSE(p.phone.inbox.empty());
    EXPECT_EQ(p.phone.inbox.back().msg(), RemoteMsg::streamStop);
    ASSERT_TRUE(eventually([&] { return logged("remote: listener stopped"); }));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(logs,
                  (std::vector<std::string>{"remote: streaming stopped", "remote: phase → off",
                                            "remote: listener stopped"}));
    }
    // Nobody listens any more. A phone's connection cannot show it while tests run side by side:
    // another process's host takes the freed port at once (it is the one every host asks for
    // first) and answers. The sockets this process holds can.
    EXPECT_FALSE(listensOn(port)) << "nobody listens any more";
}

TEST_F(RemoteHostOverSockets, AConnectionWithoutProofIsDroppedAfterFifteenSeconds) {
    SocketPhone p;
    ASSERT_TRUE(p.connectTo(port));
    ASSERT_TRUE(p.waitFor([&] { return p.has(RemoteMsg::challenge); }));
    // Before its proof only a hello is read: an input is not applied.
    p.phone.sendPlain(RemoteMsg::input, QByteArray("\x04\x01\x00", 3), 0);
    advance(RemoteHostTimings{}.proofTimeout - 1ms);
    EXPECT_EQ(p.socket.state(), QAbstractSocket::ConnectedState);
    advance(1ms);
    EXPECT_TRUE(p.waitForClose());
    EXPECT_TRUE(logged("remote: phone gave no proof in time — dropping connection"));
    EXPECT_TRUE(inputsSoFar().empty());
    EXPECT_EQ(phase(), Kind::waiting);
}

}  // namespace
}  // namespace ovistra::testing
