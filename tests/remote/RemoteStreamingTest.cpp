#include "remote/RemoteStreaming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/FakeClock.h"
#include "remote/RemoteHostFixture.h"
#include "remote/RemoteMessages.h"
#include "remote/RemoteTestPhone.h"

namespace ovistra::testing {
namespace {

using namespace std::chrono_literals;

// The streaming part alone, on links the test holds itself (each with its phone and a channel
// made from a known key), the in-memory network and a task queue for its own thread.
class RemoteStreamingTest : public ::testing::Test, public RemoteStreaming::Links {
protected:
    RemoteStreamingTest() {
        RemoteStreaming::Deps d;
        d.io = &io;
        d.clock = &clock;
        d.makeEncoder =
            [this](
                const platform::VideoEncoderConfig& c) -> std::unique_ptr<platform::VideoEncoder> {
            auto e = std::make_unique<FakeVideoEncoder>(c);
            encoder = e.get();
            return e;
        };
        d.audio = &audio;
        d.postToSelf = [this](RemoteStreaming::Task t) { tasks.push_back(std::move(t)); };
        d.log = [this](std::string_view l) { logs.emplace_back(l); };
        streaming = std::make_unique<RemoteStreaming>(std::move(d), *this);
        main = link(1, phone);
    }

    // ---- RemoteStreaming::Links ----
    RemoteHostLink* mainLink() override { return main.get(); }
    RemoteHostLink* auxLink() override { return aux.get(); }
    bool phoneAllowed() const override { return allowed; }
    void sendOn(RemoteHostLink& l, QByteArray frame) override { io.send(l.id, std::move(frame)); }

    std::unique_ptr<RemoteHostLink> link(RemoteHostIo::ConnId id, TestPhone& to,
                                         bool withChannel = true) {
        auto l = std::make_unique<RemoteHostLink>();
        l->id = id;
        if (withChannel) {
            openChannel(*l, to);
        }
        io.phones[id] = &to;
        return l;
    }
    static void openChannel(RemoteHostLink& l, TestPhone& to) {
        const QByteArray key(32, static_cast<char>('A' + l.id));
        l.channel = RemoteSecureChannel::host(key);
        to.channel = RemoteSecureChannel::phone(key);
    }

    // What the part posted to its own thread.
    void run() {
        while (!tasks.empty()) {
            auto t = std::move(tasks.front());
            tasks.erase(tasks.begin());
            t();
        }
    }
    void frame(int w = 1920, int h = 1080) {
        streaming->frameReady(platform::BgraView{nullptr, w, h, w * 4}, nullptr);
    }
    // One frame through the encoder, out on the core's thread.
    void frameOut(std::uint64_t seq, std::size_t bytes = 1000) {
        frame();
        encoder->produce(seq, bytes);
        run();
    }
    static std::vector<RemoteMsg> types(const std::vector<TestPhone::Msg>& msgs) {
        std::vector<RemoteMsg> out;
        for (const auto& m : msgs) {
            out.push_back(m.msg());
        }
        return out;
    }
    std::uint64_t nowMicros() const {
        return std::uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(clock.now().time_since_epoch())
                .count());
    }
    std::vector<std::string> logsStarting(const std::string& prefix) const {
        return linesStarting(logs, prefix);
    }

    fakes::FakeClock clock;
    FakeHostIo io;
    FakeSystemAudio audio;
    FakeVideoEncoder* encoder = nullptr;
    std::vector<RemoteStreaming::Task> tasks;
    std::vector<std::string> logs;
    bool allowed = true;
    TestPhone phone{[](QByteArray) {}};
    TestPhone auxPhone{[](QByteArray) {}};
    std::unique_ptr<RemoteHostLink> main;
    std::unique_ptr<RemoteHostLink> aux;
    std::unique_ptr<RemoteStreaming> streaming;  // last: goes before the links it works on
};

// A stream announces itself right before its first video unit, which is a key frame with
// sequence 0; a phone that reports again gets a new announcement; the end says why.
TEST_F(RemoteStreamingTest, StreamStartKeyFrameAndStreamStop) {
    streaming->beginStreaming(1920, 1080, 30, 20'000'000);
    EXPECT_EQ(logs, (std::vector<std::string>{"remote: streaming 1920x1080@30 H.264 20000 kbps"}));
    EXPECT_EQ(audio.events, (std::vector<std::string>{"start", "mute"}));
    EXPECT_TRUE(streaming->streaming());
    frameOut(0);
    auto msgs = phone.take();
    ASSERT_EQ(types(msgs), (std::vector{RemoteMsg::streamStart, RemoteMsg::video}));
    EXPECT_EQ(msgs[0].json().value("sbs").toString(), "half");
    EXPECT_EQ(msgs[0].json().value("width").toInt(), 1920);
    EXPECT_EQ(msgs[1].seq, 0u);
    EXPECT_EQ(msgs[1].flags, RemoteProto::flagSealed | RemoteProto::flagKeyframe);
    EXPECT_EQ(RemoteProto::getU64(msgs[1].payload.constData()), nowMicros());
    EXPECT_EQ(msgs[1].payload.size(), 8 + 1000);

    io.completeAll(*streaming);
    frameOut(1);
    msgs = phone.take();
    ASSERT_EQ(types(msgs), (std::vector{RemoteMsg::video}));
    EXPECT_EQ(msgs[0].flags, RemoteProto::flagSealed);

    streaming->phoneReported();
    streaming->keyframeRequested();
    EXPECT_EQ(encoder->keyframeRequests, 2);
    io.completeAll(*streaming);
    frameOut(2);
    EXPECT_EQ(types(phone.take()), (std::vector{RemoteMsg::streamStart, RemoteMsg::video}));

    streaming->endStreaming(QStringLiteral("stopped"));
    msgs = phone.take();
    ASSERT_EQ(types(msgs), (std::vector{RemoteMsg::streamStop}));
    EXPECT_EQ(msgs[0].json().value("reason").toString(), "stopped");
    EXPECT_EQ(logs.back(), "remote: streaming stopped (stopped)");
    EXPECT_EQ(audio.events, (std::vector<std::string>{"start", "mute", "stop", "restore"}));
    EXPECT_FALSE(streaming->streaming());
    const auto before = logs.size();
    streaming->endStreaming(std::nullopt);
    streaming->keyframeRequested();
    EXPECT_EQ(logs.size(), before);
}

// Nothing of a stream reaches a phone the user has not allowed, or a link without a channel.
TEST_F(RemoteStreamingTest, NothingWithoutAnAllowedPhoneAndAChannel) {
    allowed = false;
    streaming->beginStreaming(1920, 1080, 60, 20'000'000);
    frameOut(0);
    audio.packet(1);
    run();
    EXPECT_TRUE(phone.inbox.empty());

    allowed = true;
    main->channel.reset();
    frameOut(1);
    streaming->sendSealed(RemoteMsg::status, RemoteMessages::status(RemoteStatus::busy));
    EXPECT_TRUE(phone.inbox.empty());
    EXPECT_TRUE(io.pending.empty());
    streaming->endStreaming(std::nullopt);
    EXPECT_TRUE(phone.inbox.empty());
}

// A frame that is ready while a send is in flight on the main link is dropped and counted; only
// the main link's completions open the gate again.
TEST_F(RemoteStreamingTest, BusyGate) {
    streaming->beginStreaming(1920, 1080, 60, 20'000'000);
    EXPECT_TRUE(streaming->rawSend(RemoteProto::encode(RemoteMsg::status, 0, 0, "{}"), false));
    frame();
    EXPECT_TRUE(encoder->encoded.empty());
    EXPECT_EQ(streaming->figures().dropped, 1);
    io.completeAll(*streaming);
    frame();
    EXPECT_EQ(encoder->encoded, (std::vector<std::uint64_t>{0}));

    streaming->rawSend(RemoteProto::encode(RemoteMsg::status, 0, 0, "{}"), false);
    streaming->sendCompleted(7);  // another connection's send
    frame();
    EXPECT_EQ(streaming->figures().dropped, 2);
    // A new main link has nothing in flight.
    streaming->mainLinkReset();
    frame();
    EXPECT_EQ(encoder->encoded.size(), 2u);

    main.reset();
    EXPECT_FALSE(streaming->rawSend(RemoteProto::encode(RemoteMsg::status, 0, 0, "{}"), false));
}

// A ping a second from the handshake on; while a stream runs every fifth one writes the
// statistics of the window, with the phone's own figures.
TEST_F(RemoteStreamingTest, PingFiguresAndStatisticsLine) {
    streaming->startPing();
    for (int i = 0; i < 5; ++i) {
        clock.advance(1s);
        io.completeAll(*streaming);
    }
    auto pings = phone.ofType(RemoteMsg::ping);
    ASSERT_EQ(pings.size(), 5u);
    EXPECT_EQ(RemoteProto::getU64(pings.back().payload.constData()), nowMicros());
    EXPECT_TRUE(logsStarting("remote: enc=").empty());  // no stream, no statistics

    streaming->beginStreaming(1920, 1080, 60, 20'000'000);
    frameOut(0, 2048);
    clock.advance(10ms);
    io.completeAll(*streaming);
    streaming->handlePong(RemoteMessages::time(nowMicros() - 40'000));
    streaming->handleStat(R"({"decode_ms":3.5,"dropped":2,"fps":58})");
    streaming->handleStat(QByteArray("{\"echo_us\":") +
                          QByteArray::number(qulonglong(nowMicros() - 100'000)) + "}");
    const auto f = streaming->figures();
    EXPECT_DOUBLE_EQ(f.lastRTTMs, 40);
    EXPECT_DOUBLE_EQ(f.lastE2EMs, 80);
    EXPECT_DOUBLE_EQ(f.lastDecodeMs, 3.5);
    EXPECT_EQ(f.clientDropped, 2);
    EXPECT_EQ(f.clientRecvFps, 58);
    streaming->handleStat("not json");
    EXPECT_DOUBLE_EQ(streaming->figures().lastE2EMs, 80);

    for (int i = 0; i < 5; ++i) {
        clock.advance(1s);
        io.completeAll(*streaming);
    }
    auto lines = logsStarting("remote: enc=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 17), "remote: enc=4.0ms");
    EXPECT_NE(lines[0].find(" drop=0/2 rtt=40ms recv=58fps dec=3.5ms e2e=80ms · write=10.0/10ms "
                            "n=1 maxframe=2KB"),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(logsStarting("remote audio src:").empty());

    streaming->handleStat(QByteArray("{\"echo_us\":") +
                          QByteArray::number(qulonglong(nowMicros() - 2'500'000)) + "}");
    for (int i = 0; i < 5; ++i) {
        clock.advance(1s);
        io.completeAll(*streaming);
    }
    lines = logsStarting("remote: enc=");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("e2e=STALLED ·"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("write=0.0/0ms n=0 maxframe=0KB"), std::string::npos) << lines[1];

    streaming->stopPing();
    const auto sent = phone.ofType(RemoteMsg::ping).size();
    clock.advance(5s);
    EXPECT_EQ(phone.ofType(RemoteMsg::ping).size(), sent);
}

// Sound waits for the stream's first video unit, prefers the aux link once that has its
// channel, and numbers its messages across streams.
TEST_F(RemoteStreamingTest, AudioRoutingAndNumbering) {
    streaming->beginStreaming(1920, 1080, 60, 20'000'000);
    audio.packet(1);
    run();
    EXPECT_TRUE(phone.ofType(RemoteMsg::audio).empty());
    frameOut(0);
    audio.packet(2);
    run();
    auto onMain = phone.ofType(RemoteMsg::audio);
    ASSERT_EQ(onMain.size(), 1u);
    EXPECT_EQ(onMain[0].seq, 1u);
    EXPECT_EQ(onMain[0].flags, RemoteProto::flagSealed);
    EXPECT_EQ(onMain[0].payload.size(), 8 + 200);

    aux = link(7, auxPhone, false);
    audio.packet(3);
    run();
    EXPECT_EQ(phone.ofType(RemoteMsg::audio).size(), 2u);
    openChannel(*aux, auxPhone);
    clock.advance(150ms);
    audio.packet(4);
    run();
    auto onAux = auxPhone.ofType(RemoteMsg::audio);
    ASSERT_EQ(onAux.size(), 1u);
    EXPECT_TRUE(onAux[0].opened);
    EXPECT_EQ(onAux[0].seq, 3u);
    // Audio does not wait behind the main link's sends, nor hold them up.
    EXPECT_EQ(streaming->figures().dropped, 0);

    aux.reset();
    audio.packet(5);
    run();
    EXPECT_EQ(phone.ofType(RemoteMsg::audio).back().seq, 4u);

    streaming->startPing();
    for (int i = 0; i < 5; ++i) {
        clock.advance(1s);
        io.completeAll(*streaming);
    }
    EXPECT_EQ(logsStarting("remote audio src:"),
              (std::vector<std::string>{"remote audio src: frames=4 maxgap=150ms gaps>100ms=1"}));

    streaming->endStreaming(std::nullopt);
    streaming->beginStreaming(1920, 1080, 60, 20'000'000);
    io.completeAll(*streaming);
    frameOut(0);
    audio.packet(6);
    run();
    EXPECT_EQ(phone.ofType(RemoteMsg::audio).back().seq, 5u);
}

// The lane: once the main link is idle the encoder's thread writes each unit straight to the
// connection; a write the network took only in part is finished from the core's thread before
// anything else, and anything the core's thread sends closes the lane first, so the phone reads
// one unbroken, ordered stream.
TEST_F(RemoteStreamingTest, LaneWritesFromTheEncodersThreadInOrder) {
    io.directWrites = true;
    streaming->beginStreaming(1920, 1080, 60, 20'000'000);
    frameOut(0);
    io.completeAll(*streaming);
    run();  // the lane opens
    phone.take();

    frame();
    encoder->produce(1);  // written at once, on the encoder's thread
    EXPECT_TRUE(tasks.empty());
    EXPECT_TRUE(io.pending.empty());
    EXPECT_EQ(io.directWritten, 1);
    auto msgs = phone.take();
    ASSERT_EQ(types(msgs), (std::vector{RemoteMsg::video}));
    EXPECT_EQ(msgs[0].seq, 1u);
    EXPECT_TRUE(msgs[0].opened);

    io.directTake = 100;
    frame();
    encoder->produce(2);
    EXPECT_TRUE(phone.inbox.empty());  // only part of the frame is out
    frame();                           // the rest is not: this frame is dropped
    EXPECT_EQ(streaming->figures().dropped, 1);
    run();  // the core's thread sends the rest
    msgs = phone.take();
    ASSERT_EQ(types(msgs), (std::vector{RemoteMsg::video}));
    EXPECT_EQ(msgs[0].seq, 2u);
    EXPECT_TRUE(msgs[0].opened);

    io.directTake = -1;
    io.completeAll(*streaming);
    run();  // open again
    streaming->sendSealed(RemoteMsg::status, RemoteMessages::status(RemoteStatus::busy));
    encoder->produce(3);  // the lane was closed by the status: the unit goes the core's way
    EXPECT_EQ(tasks.size(), 1u);
    run();
    msgs = phone.take();
    ASSERT_EQ(types(msgs), (std::vector{RemoteMsg::status, RemoteMsg::video}));
    EXPECT_TRUE(msgs[1].opened);
    EXPECT_EQ(msgs[1].seq, 3u);

    // The lane's unit counts in the statistics line with the three the core's thread sent.
    streaming->startPing();
    for (int i = 0; i < 5; ++i) {
        clock.advance(1s);
        io.completeAll(*streaming);
        run();
    }
    const auto lines = logsStarting("remote: enc=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" n=4 "), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace ovistra::testing
