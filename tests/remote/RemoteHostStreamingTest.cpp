/*
 * Drives the streaming side of the remote host through a fixture in which the test decides when
 * everything happens. A rendered frame goes in through frameReady, the encoder's output appears
 * when the test calls produce, sends finish at io.completeAll, and timers run when the clock is
 * advanced. The results are read from the phone's inbox, the collected log lines and the host's
 * own figures. The order of those calls is therefore part of each test: a send left uncompleted
 * keeps the host busy, and callbacks meant for the main thread are seen only after runMain.
 */
#include "remote/RemoteHostFixture.h"

namespace ovistra::testing {
namespace {

using namespace std::chrono_literals;

// Each test begins with connection 1 paired, allowed and idle. The sends of the pairing are
// completed, so the first frame does not meet a busy link, and its log lines are cleared, so log
// checks see only what the test caused.
class RemoteHostStreaming : public HostFixture {
protected:
    void SetUp() override {
        core->startListening();
        paired = pairAndAllow(1);
        io.completeAll(*core);
        logs.clear();
    }
    // One rendered frame of the stream's size handed to the host.
    void frame(int w = 3840, int h = 1080) {
        // The view has no pixels, only a size and a row length of four bytes per pixel, 15360 for
        // a width of 3840. It suits only an encoder that never reads the data.
        platform::BgraView v{nullptr, w, h, w * 4};
        core->frameReady(v, nullptr);
    }
    std::vector<TestPhone::Msg> videos() const { return paired.phone->ofType(RemoteMsg::video); }
    // Besides the phone it holds the device key and ID, with which later connections prove
    // themselves as the same device without pairing again.
    Paired paired;
};

// Reads the time in microseconds from the first 8 bytes of a video payload; the encoded data
// follows it.
std::uint64_t timeOf(const QByteArray& payload) {
    return RemoteProto::getU64(payload.constData());
}

TEST_F(RemoteHostStreaming, StreamStartKeyFrameFirstAndSequence) {
    core->beginStreaming(3840, 1080, 30, 40'000'000);
    EXPECT_TRUE(logged("remote: streaming 3840x1080@30 H.264 40000 kbps"));
    EXPECT_EQ(audio.events, (std::vector<std::string>{"start", "mute"}));
    // Both frames reach the encoder because handing one over sends nothing yet. The link becomes
    // busy only once produce yields output.
    frame();
    frame();
    EXPECT_EQ(encoder->encoded, (std::vector<std::uint64_t>{0, 1}));
    encoder->produce(0);
    // Ends the first video send before the second output appears. The second is left uncompleted,
    // yet the phone has it below: a message lands in the inbox when it is sent, not when the send
    // completes.
    io.completeAll(*core);
    encoder->produce(1);

    auto starts = paired.phone->ofType(RemoteMsg::streamStart);
    ASSERT_EQ(starts.size(), 1u);
    const QJsonObject s = starts[0].json();
    EXPECT_EQ(s.value("codec").toString(), "video/avc");
    EXPECT_EQ(s.value("width").toInt(), 3840);
    EXPECT_EQ(s.value("height").toInt(), 1080);
    EXPECT_EQ(s.value("fps").toInt(), 30);
    EXPECT_EQ(s.value("bitrate").toInteger(), 40'000'000);
    EXPECT_EQ(s.value("sbs").toString(), "full");
    EXPECT_EQ(s.value("av_base_ms").toInt(), 150);
    EXPECT_EQ(QByteArray::fromBase64(s.value("csd").toString().toLatin1()).toHex(),
              "0000000167640000000168");
    EXPECT_EQ(s.value("audio").toObject().value("rate").toInt(), 48000);

    auto v = videos();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].seq, 0u);
    EXPECT_EQ(v[0].flags, RemoteProto::flagSealed | RemoteProto::flagKeyframe);
    EXPECT_EQ(v[1].seq, 1u);
    EXPECT_EQ(v[1].flags, RemoteProto::flagSealed);
    // 8 bytes of time plus the 1000 bytes produce makes when no size is given.
    EXPECT_EQ(v[0].payload.size(), 8 + 1000);
    EXPECT_EQ(timeOf(v[0].payload),
              std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                clock.now().time_since_epoch())
                                .count()));
    // streamStart came right before the first video frame.
    auto& inbox = paired.phone->inbox;
    auto firstVideo = std::find_if(inbox.begin(), inbox.end(),
                                   [](auto& m) { return m.msg() == RemoteMsg::video; });
    EXPECT_EQ(std::prev(firstVideo)->msg(), RemoteMsg::streamStart);

    // A report hello during the stream: a new streamStart and a key frame follow.
    paired.phone->report("Pixel", {{1920, 1080, 60}});
    EXPECT_EQ(encoder->keyframeRequests, 1);
    paired.phone->sendSealed(RemoteMsg::keyframeRequest, {});
    EXPECT_EQ(encoder->keyframeRequests, 2);
    io.completeAll(*core);
    frame();
    encoder->produce(2);
    EXPECT_EQ(paired.phone->ofType(RemoteMsg::streamStart).size(), 2u);

    core->endStreaming(QStringLiteral("stopped"));
    EXPECT_TRUE(logged("remote: streaming stopped (stopped)"));
    auto stop = paired.phone->ofType(RemoteMsg::streamStop);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].json().value("reason").toString(), "stopped");
    EXPECT_EQ(audio.events.back(), "restore");
    const auto before = logs.size();
    // Ending a stream that has already ended must do nothing, not even log.
    core->endStreaming(std::nullopt);
    EXPECT_EQ(logs.size(), before);
}

TEST_F(RemoteHostStreaming, HalfOrFullByWidthAndEncoderFailure) {
    // The side-by-side layout is chosen by width alone, with the border at 3000: 2999 is still
    // half, 3000 is full. Only the first element names std::pair, since the list's type is deduced
    // from it.
    for (auto [w, sbs] : {std::pair{1920, "half"}, {2999, "half"}, {3000, "full"}}) {
        core->beginStreaming(w, 1080, 60, 20'000'000);
        io.completeAll(*core);
        frame(w, 1080);
        encoder->produce(0);
        // The inbox keeps the streamStart messages of earlier rounds, so only the last one belongs
        // to this width.
        EXPECT_EQ(
            paired.phone->ofType(RemoteMsg::streamStart).back().json().value("sbs").toString(), sbs)
            << w;
        // Frees the link, otherwise the next round's frame could be dropped as busy.
        io.completeAll(*core);
    }
    failEncoder = true;
    core->beginStreaming(1920, 1080, 60, 20'000'000);
    EXPECT_TRUE(logged("remote: encoder create FAILED 1920x1080"));
    EXPECT_FALSE(core->streaming());
}

// A frame that is ready while a send is in flight is dropped and counted; a frame of the old
// size is dropped silently. The statistics line shows the drop.
TEST_F(RemoteHostStreaming, BusyGateAndStatisticsLine) {
    core->beginStreaming(1920, 1080, 60, 20'000'000);
    io.completeAll(*core);
    clock.advance(1s);  // a ping goes out and stays in flight
    // Matches the stream's size but meets the ping in flight, so it raises the drop count to 1.
    // The next one has the wrong size and leaves the count alone.
    frame(1920, 1080);
    frame(3840, 1080);
    EXPECT_TRUE(encoder->encoded.empty());
    EXPECT_EQ(core->figures().dropped, 1);
    io.completeAll(*core);
    frame(1920, 1080);
    encoder->produce(0, 2048);
    // The video send takes exactly this 1 ms, which the statistics line shows as write=1.0/1ms.
    clock.advance(1ms);
    io.completeAll(*core);

    // The phone answers the ping and reports its figures.
    auto pings = paired.phone->ofType(RemoteMsg::ping);
    ASSERT_FALSE(pings.empty());
    clock.advance(40ms);
    paired.phone->sendSealed(RemoteMsg::pong, pings.back().payload);
    // That ping left 400 ms before this test's first second ended (the pairing's glasses settle
    // took the rest), so 441 ms have passed since.
    EXPECT_NEAR(core->figures().lastRTTMs, 441, 0.01);
    paired.phone->sendSealed(RemoteMsg::stat, R"({"decode_ms":3.5,"dropped":2,"fps":58})");
    clock.advance(3s);
    io.completeAll(*core);
    clock.advance(1s);
    auto line = logsStarting("remote: enc=");
    ASSERT_EQ(line.size(), 1u);
    // drop=1/2 is the host's own drop followed by the two the phone reported. n=1 counts the video
    // send and not the pings, and maxframe=2KB is the 2048 bytes produced above. One frame in
    // about 5 s is some 0.003 Mbps, which prints as 0.0.
    EXPECT_EQ(line[0],
              "remote: enc=4.0ms sent=0.0Mbps drop=1/2 rtt=441ms recv=58fps dec=3.5ms e2e=0ms · "
              "write=1.0/1ms n=1 maxframe=2KB");
    EXPECT_TRUE(logsStarting("remote audio src:").empty());
}

TEST_F(RemoteHostStreaming, EndToEndLatencyAndStall) {
    core->beginStreaming(1920, 1080, 60, 20'000'000);
    const auto nowUs = [this] {
        return std::uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(clock.now().time_since_epoch())
                .count());
    };
    // The times built below reach back as far as 2.5 s and are subtracted unsigned, so the clock
    // must be well past that.
    clock.advance(10s);
    // The round trip is worked out from the time inside the pong, so a pong dated 40 ms back sets
    // it to 40 ms.
    paired.phone->sendSealed(RemoteMsg::pong, RemoteMessages::time(nowUs() - 40'000));
    const auto echo = [&](std::uint64_t ageUs) {
        paired.phone->sendSealed(
            RemoteMsg::stat,
            QByteArray("{\"echo_us\":") + QByteArray::number(qulonglong(nowUs() - ageUs)) + "}");
        return core->figures().lastE2EMs;
    };
    // Latency is the age of the echoed frame less half the round trip: 100 - 20 = 80 ms. An age of
    // 10 ms would give -10 and is held at 0, while 2.5 s counts as a stall and gives -1.
    EXPECT_DOUBLE_EQ(echo(100'000), 80);
    EXPECT_DOUBLE_EQ(echo(10'000), 0);
    EXPECT_DOUBLE_EQ(echo(2'500'000), -1);
    // A report that cannot be parsed leaves the last figure standing, so the stall is still there
    // for the statistics line.
    paired.phone->sendSealed(RemoteMsg::stat, "not json");
    EXPECT_DOUBLE_EQ(core->figures().lastE2EMs, -1);
    io.completeAll(*core);
    clock.advance(5s);
    auto line = logsStarting("remote: enc=");
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.back().find("e2e=STALLED ·"), std::string::npos);
}

// Audio waits for the first video frame, prefers the aux link once its channel is up, and
// falls back to the main link when the aux link goes.
TEST_F(RemoteHostStreaming, AudioRouting) {
    core->beginStreaming(1920, 1080, 60, 20'000'000);
    audio.packet(1);
    EXPECT_TRUE(paired.phone->ofType(RemoteMsg::audio).empty());
    frame(1920, 1080);
    encoder->produce(0);
    // Goes out although the video send is not yet complete: the busy gate that drops frames does
    // not hold audio back.
    audio.packet(2);
    auto onMain = paired.phone->ofType(RemoteMsg::audio);
    ASSERT_EQ(onMain.size(), 1u);
    EXPECT_EQ(onMain[0].seq, 1u);
    EXPECT_EQ(onMain[0].flags, RemoteProto::flagSealed);
    EXPECT_EQ(onMain[0].payload.size(), 8 + 200);

    auto aux = connect(7);
    audio.packet(3);  // aux connected, not yet proved: still the main link
    EXPECT_EQ(paired.phone->ofType(RemoteMsg::audio).size(), 2u);
    aux->prove("aux", paired.deviceKey, paired.deviceID);
    // Makes the one long gap between packets 3 and 4 that the audio statistics report further
    // down.
    clock.advance(150ms);
    audio.packet(4);
    auto onAux = aux->ofType(RemoteMsg::audio);
    ASSERT_EQ(onAux.size(), 1u);
    EXPECT_TRUE(onAux[0].opened);
    EXPECT_EQ(onAux[0].seq, 3u);  // packet 1 was never sent

    core->connectionClosed(7);
    audio.packet(5);
    EXPECT_EQ(paired.phone->ofType(RemoteMsg::audio).back().seq, 4u);

    io.completeAll(*core);
    clock.advance(5s);
    // Five packets were fed, but packet 1 came before the first video frame and is not counted.
    EXPECT_TRUE(logged("remote audio src: frames=4 maxgap=150ms gaps>100ms=1"));

    // Sequence numbers keep rising across streams.
    core->beginStreaming(1920, 1080, 60, 20'000'000);
    io.completeAll(*core);
    frame(1920, 1080);
    encoder->produce(0);
    audio.packet(6);
    // Packets 2 to 6 carry the numbers 1 to 5. The count runs on over both links and both streams,
    // and the video frame just sent takes no number from it.
    EXPECT_EQ(paired.phone->ofType(RemoteMsg::audio).back().seq, 5u);
}

// Mend: nothing of a stream reaches a phone that is still waiting for the user's Allow.
TEST_F(RemoteHostStreaming, NothingStreamedToAPairingPhone) {
    // The paired phone leaves first, so that the stranger is the only phone a stream could go to.
    paired.phone->sendSealed(RemoteMsg::bye, {});
    auto window = core->newPairingToken();
    auto phone = connect(9);
    phone->prove("pair", tokenOf(window.link));
    phone->report("Stranger", {{1920, 1080, 60}});
    // Without this the empty inbox checks below could pass merely because the phone never got as
    // far as waiting for Allow.
    ASSERT_EQ(core->phase().kind, RemoteLinkPhase::Kind::confirm);
    core->beginStreaming(1920, 1080, 60, 20'000'000);
    io.completeAll(*core);
    frame(1920, 1080);
    encoder->produce(0);
    audio.packet(1);
    EXPECT_TRUE(phone->ofType(RemoteMsg::streamStart).empty());
    EXPECT_TRUE(phone->ofType(RemoteMsg::video).empty());
    EXPECT_TRUE(phone->ofType(RemoteMsg::audio).empty());
}

TEST_F(RemoteHostStreaming, StopListeningMidStream) {
    auto aux = connect(7);
    aux->prove("aux", paired.deviceKey, paired.deviceID);
    core->beginStreaming(1920, 1080, 60, 20'000'000);
    // Cleared after the stream has begun, because the whole log is compared below, including the
    // order of the shutdown lines.
    logs.clear();
    core->stopListening();
    EXPECT_EQ(paired.phone->inbox.back().msg(), RemoteMsg::streamStop);
    EXPECT_TRUE(io.closed.count(1));
    EXPECT_TRUE(io.closed.count(7));
    // No reason is given here, so the first line lacks the bracketed part that
    // endStreaming("stopped") adds.
    EXPECT_EQ(logs, (std::vector<std::string>{
                        "remote: streaming stopped",
                        "remote: aux audio link down — audio falls back to the main link",
                        "remote: phase → off", "remote: listener stopped"}));
    EXPECT_FALSE(core->glassesSize());
}

// Tells three endings apart: a phone that says bye leads to waiting, a proved phone whose
// connection just closes leads to dropped, and one that closes before proving itself leads back to
// waiting.
TEST_F(RemoteHostStreaming, ByeAndAbruptClose) {
    paired.phone->sendSealed(RemoteMsg::bye, {});
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::waiting);
    EXPECT_FALSE(logged("remote: phone disconnected"));

    auto again = connect(2);
    again->prove("auth", paired.deviceKey, paired.deviceID);
    again->report("Pixel", {{3840, 1080, 60}});
    core->connectionClosed(2);
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::dropped);
    // A phone that never got that far turns dropped into waiting.
    auto shy = connect(3);
    core->connectionClosed(3);
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::waiting);
}

using RemoteHostGlasses = RemoteHostStreaming;

// The alias gives these tests their own suite name while they share the streaming fixture. runMain
// comes before the clear so that callbacks still queued from the pairing do not land in the list
// afterwards.
TEST_F(RemoteHostGlasses, DebounceAndChanges) {
    runMain();
    glasses.clear();
    // The refresh rate alone is not reported.
    paired.phone->report("Pixel", {{3840, 1080, 72}});
    clock.advance(1s);
    runMain();
    EXPECT_TRUE(glasses.empty());
    // Mend: a height-only change is reported like a width change.
    paired.phone->report("Pixel", {{3840, 2160, 60}});
    clock.advance(400ms);
    runMain();
    EXPECT_EQ(glasses, (std::vector<std::string>{"3840x2160@60"}));
    EXPECT_EQ(core->glassesSize(), (std::pair{3840, 2160}));

    // Lost, then back within 5 s: no callback at all.
    paired.phone->report("Pixel", std::nullopt);
    clock.advance(3s);
    paired.phone->report("Pixel", {{3840, 2160, 60}});
    // Runs past the end of the 5 s allowed for a loss, so a loss timer still running after the
    // glasses came back would show up as a second entry.
    clock.advance(6s);
    runMain();
    EXPECT_EQ(glasses.size(), 1u);

    // Mend: sizes beyond 7680 x 4320 (or below 1) count as no glasses.
    paired.phone->report("Pixel", {{7681, 1080, 60}});
    clock.advance(5s);
    runMain();
    EXPECT_EQ(glasses.back(), "0x0@0");
    EXPECT_EQ(core->phase().kind, RemoteLinkPhase::Kind::noGlasses);
    paired.phone->report("Pixel", {{1920, 0, 60}});
    clock.advance(5s);
    runMain();
    // The height of 0 also means no glasses, but that state was already reported, so nothing is
    // added.
    EXPECT_EQ(glasses.size(), 2u);

    // A report followed within 0.4 s by none lands nowhere.
    paired.phone->report("Pixel", {{1920, 1080, 60}});
    clock.advance(200ms);
    paired.phone->report("Pixel", std::nullopt);
    // Long enough for both the 0.4 s and the 5 s delay to run out. The 1920x1080 report was
    // withdrawn after 0.2 s, so neither it nor a second loss is called back.
    clock.advance(6s);
    runMain();
    EXPECT_EQ(glasses.size(), 2u);
    EXPECT_EQ(phases.back(), "noGlasses(\"Acme Pixel · Android 14\")");
}

TEST_F(RemoteHostGlasses, PhaseLogAndCallbackOncePerChange) {
    runMain();
    const auto n = phases.size();
    paired.phone->report("Pixel", {{3840, 1080, 60}});
    paired.phone->report("Pixel", {{3840, 1080, 60}});
    runMain();
    EXPECT_EQ(phases.size(), n);
    // The phone's name is part of the phase, so a new name with the same glasses still counts as a
    // change, unlike the two identical reports above.
    paired.phone->report("Other", {{3840, 1080, 60}});
    runMain();
    EXPECT_EQ(phases.back(), "connected(\"Acme Other · Android 14\")");
    EXPECT_TRUE(logged("remote: phase → connected(\"Acme Other · Android 14\")"));
}

}  // namespace
}  // namespace ovistra::testing
