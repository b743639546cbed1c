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
    deps.makeEncoder = [](const platform::VideoEncoderConfig& c) { return std::make_unique<ImmediateEncoder>(c); };
    deps.postToMain = [](RemoteHostCore::Task) {};
    deps.log = [&](std::string_view l) {
        std::lock_guard lock(m);
        logs.emplace_back(l);
    };
    deps.hostID = "LOOPBACK-HOST";
    RemoteHostRuntime runtime(std::move(deps), {}, {});
    runtime.post([](RemoteHostCore& c) { c.startListening(); });
    const auto port = runtime.call<int>([](RemoteHostCore& c) { return int(c.port()); });
    ASSERT_TRUE(port && *port > 0);
    const auto window =
        runtime.call<RemoteHostCore::PairingWindow>([](RemoteHostCore& c) { return c.newPairingToken(); });
    ASSERT_TRUE(window);

    SocketPhone a;
    ASSERT_TRUE(a.connectTo(static_cast<std::uint16_t>(*port)));
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::challenge); }));
    a.phone.prove("pair", PhoneCrypto::pinSecret(window->pin.toLatin1()));
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::welcome); }));
    a.phone.report("Loop", {{1920, 1080, 60}});
    const auto inConfirm = [&] {
        for (int i = 0; i < 100; ++i) {
            if (runtime.call<bool>([](RemoteHostCore& c) { return c.phase().kind == RemoteLinkPhase::Kind::confirm; })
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
    for (int i = 0; i < 3; ++i) {
        runtime.post([](RemoteHostCore& c) { c.frameReady({nullptr, 1920, 1080, 1920 * 4}, nullptr); });
    }
    ASSERT_TRUE(a.waitFor([&] { return a.has(RemoteMsg::video); }));
    const auto video = a.phone.ofType(RemoteMsg::video);
    EXPECT_EQ(video[0].seq, 0u);
    EXPECT_TRUE(video[0].opened);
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

}  // namespace
}  // namespace ovistra::testing
