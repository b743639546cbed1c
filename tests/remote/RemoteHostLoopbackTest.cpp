/*
 * Runs the host's runtime and core over real sockets and the system clock, with the phones driven
 * from the test's thread. Both tests take the same path: listen, read the port, open a pairing
 * window, answer the challenge with the window's PIN, report the glasses, then confirm as the user
 * would. One goes on to stream and stop, the other removes devices. The tests reach the core
 * through post and call, and since replies cross a socket they wait for the expected message
 * before going on.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "remote/RemoteDeviceStore.h"
#include "remote/RemoteHostRuntime.h"
#include "remote/RemoteSocketPhone.h"
#include "support/TestSupport.h"

namespace ovistra::testing {
namespace {

TEST(RemoteHostLoopback, PairStreamAndStopOverRealSockets) {
    test::TempDir tmp;
    RemoteDeviceStore store({tmp.path() / "Vantor", {}, {}});
    std::mutex m;
    std::vector<std::string> logs;
    RemoteHostCore::Deps deps;
    deps.clock = &platform::Clock::system();
    deps.store = &store;
    deps.makeEncoder = [](const platform::VideoEncoderConfig& c) {
        return std::make_unique<ImmediateEncoder>(c);
    };
    // Tasks meant for the main thread are dropped, so the test asks the core for its phase instead
    // of waiting for a callback.
    deps.postToMain = [](RemoteHostCore::Task) {};
    deps.log = [&](std::string_view l) {
        // Lines can arrive from the host's thread while the test reads logs, so both sides take m.
        std::lock_guard lock(m);
        logs.emplace_back(l);
    };
    deps.hostID = "LOOPBACK-HOST";
    // Declared after store, m and logs because deps refers to them: locals are destroyed in
    // reverse order, so the runtime goes first.
    RemoteHostRuntime runtime(std::move(deps), {}, {});
    runtime.post([](RemoteHostCore& c) { c.startListening(); });
    // Asked after startListening was posted, so the answer is the bound port; an empty optional
    // means the host did not answer.
    const auto port = runtime.call<int>([](RemoteHostCore& c) { return int(c.port()); });
    ASSERT_TRUE(port && *port > 0);
    const auto window = runtime.call<RemoteHostCore::PairingWindow>(
        [](RemoteHostCore& c) { return c.newPairingToken(); });
    ASSERT_TRUE(window);

    SocketPhone a;
    ASSERT_TRUE(a.connectTo(static_cast<std::uint16_t>(*port)));
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::challenge); }));
    a.phone.prove("pair", PhoneCrypto::pinSecret(window->pin.toLatin1()));
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::welcome); }));
    a.phone.report("Loop", {{1920, 1080, 60}});
    // The report travels over the socket, so the phase changes some time after report returns.
    // This polls up to 100 times with 20 ms pauses, about 2 s in all, and counts a call without an
    // answer as not yet.
    const auto inConfirm = [&] {
        for (int i = 0; i < 100; ++i) {
            if (runtime
                    .call<bool>([](RemoteHostCore& c) {
                        return c.phase().kind == RemoteLinkPhase::Kind::confirm;
                    })
                    .value_or(false)) {
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    };
    ASSERT_TRUE(inConfirm());

    // A second phone is refused while the first one waits for the user.
    SocketPhone b;
    ASSERT_TRUE(b.connectTo(static_cast<std::uint16_t>(*port)));
    ASSERT_TRUE(b.waitFor([&] { return b.has(RemoteMsg::status); }));
    EXPECT_EQ(b.phone.ofType(RemoteMsg::status)[0].json().value("code").toString(), "E_BUSY");

    runtime.post([](RemoteHostCore& c) { c.confirmPairing(true); });
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::paired); }));

    runtime.post([](RemoteHostCore& c) { c.beginStreaming(1920, 1080, 60, 20'000'000); });
    // The host may drop a frame that comes while an earlier one is still being sent, so three are
    // offered and only the first video is awaited.
    for (int i = 0; i < 3; ++i) {
        runtime.post([](RemoteHostCore& c) {
            c.frameReady({nullptr, 1920, 1080, 1920 * 4}, nullptr);
        });
    }
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::video); }));
    const auto video = a.phone.ofType(RemoteMsg::video);
    EXPECT_EQ(video[0].seq, 0u);
    EXPECT_TRUE(video[0].opened);
    // 8 bytes on top of the 64 KiB unit, 65,544 in all.
    EXPECT_EQ(video[0].payload.size(), 8 + 64 * 1024);
    EXPECT_EQ(a.phone.ofType(RemoteMsg::streamStart).size(), 1u);

    // Quit: the phone reads the streamStop before its link closes.
    runtime.stop(std::chrono::milliseconds(3000));
    EXPECT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::streamStop); }));
    a.waitFor([&] { return a.socket.state() != QAbstractSocket::ConnectedState; });
    EXPECT_NE(a.socket.state(), QAbstractSocket::ConnectedState);
    std::lock_guard lock(m);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "remote: listener stopped"), logs.end());
}

// Removing the connected phone from the settings: when the call returns the store no longer
// has it and the phone's E_REVOKED is on its way; removing another phone leaves the link alone.
TEST(RemoteHostLoopback, RevokingTheConnectedPhoneEndsItsLinkBeforeTheCallReturns) {
    test::TempDir tmp;
    RemoteDeviceStore store({tmp.path() / "Vantor", {}, {}});
    // No encoder factory is set, as this test never begins a stream.
    RemoteHostCore::Deps deps;
    deps.clock = &platform::Clock::system();
    deps.store = &store;
    deps.postToMain = [](RemoteHostCore::Task) {};
    deps.hostID = "LOOPBACK-HOST";
    RemoteHostRuntime runtime(std::move(deps), {}, {});
    runtime.post([](RemoteHostCore& c) { c.startListening(); });
    const auto port = runtime.call<int>([](RemoteHostCore& c) { return int(c.port()); });
    ASSERT_TRUE(port && *port > 0);
    const auto window = runtime.call<RemoteHostCore::PairingWindow>(
        [](RemoteHostCore& c) { return c.newPairingToken(); });
    ASSERT_TRUE(window);
    // Written straight into the store, so this device is known but has no link.
    store.upsert({QStringLiteral("OTHER-PHONE"),
                  QStringLiteral("Other"),
                  {},
                  QStringLiteral("a2V5"),
                  QDateTime::currentDateTimeUtc(),
                  QDateTime::currentDateTimeUtc()});

    SocketPhone a;
    ASSERT_TRUE(a.connectTo(static_cast<std::uint16_t>(*port)));
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::challenge); }));
    a.phone.prove("pair", PhoneCrypto::pinSecret(window->pin.toLatin1()));
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::welcome); }));
    a.phone.report("Loop", {{1920, 1080, 60}});
    for (int i = 0; i < 100; ++i) {
        if (runtime
                .call<bool>([](RemoteHostCore& c) {
                    return c.phase().kind == RemoteLinkPhase::Kind::confirm;
                })
                .value_or(false)) {
            break;
        }
        QThread::msleep(20);
    }
    runtime.post([](RemoteHostCore& c) { c.confirmPairing(true); });
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::paired); }));
    const auto paired = a.phone.ofType(RemoteMsg::paired);
    const QString id = paired[0].json().value("device_id").toString();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(store.device(id));

    const auto revoke = [&](const QString& which) {
        // The id is copied into the task, which runs on the host's thread. The result tells three
        // cases apart: true when the removed device was the linked one, false when it was not,
        // empty when no answer came.
        return runtime.call<bool>([which](RemoteHostCore& c) { return c.revokeDevice(which); });
    };
    EXPECT_EQ(revoke(QStringLiteral("OTHER-PHONE")), std::optional<bool>(false));
    EXPECT_FALSE(store.device(QStringLiteral("OTHER-PHONE")));
    // Still linked (connected, or without glasses until they settle).
    EXPECT_TRUE(runtime
                    .call<bool>([](RemoteHostCore& c) {
                        const auto k = c.phase().kind;
                        return k == RemoteLinkPhase::Kind::connected ||
                               k == RemoteLinkPhase::Kind::noGlasses;
                    })
                    .value_or(false));

    EXPECT_EQ(revoke(id), std::optional<bool>(true));
    // Already true when the call is back, before anything is drawn.
    EXPECT_FALSE(store.device(id));
    // The phase goes to waiting and not to dropped, which is where a phone that vanishes without a
    // goodbye leaves it.
    EXPECT_TRUE(runtime
                    .call<bool>([](RemoteHostCore& c) {
                        return c.phase().kind == RemoteLinkPhase::Kind::waiting;
                    })
                    .value_or(false));
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::status); }));
    EXPECT_EQ(a.phone.ofType(RemoteMsg::status).back().json().value("code").toString(),
              "E_REVOKED");
    a.waitFor([&] { return a.socket.state() != QAbstractSocket::ConnectedState; });
    EXPECT_NE(a.socket.state(), QAbstractSocket::ConnectedState);
    runtime.stop(std::chrono::milliseconds(3000));
}

}  // namespace
}  // namespace ovistra::testing
