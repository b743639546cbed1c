/*
 * Runs a host core in one process with no real network, encoder, audio device or waiting. The
 * core's outgoing calls land in fakes that record them, and frames sent to a connection go
 * straight to the test phone registered under its id, whose own bytes come back through
 * dataReceived. Nothing moves by itself: the test advances the clock, runs the tasks posted to the
 * main thread, completes sends and makes the encoder or the audio capture deliver data. Pairing
 * needs that order, and a helper carries it out in full.
 */
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fakes/FakeClock.h"
#include "remote/RemoteDeviceStore.h"
#include "remote/RemoteHostCore.h"
#include "remote/RemoteMessages.h"
#include "remote/RemoteTestPhone.h"
#include "support/TestSupport.h"

namespace ovistra::testing {

// The network in memory: what the host sends goes straight to the phone of that connection;
// sends complete when the test says so.
class FakeHostIo final : public RemoteHostIo {
public:
    // Each attempt is recorded, refused ones included, so a test can check the order of ports
    // tried. Port 0 asks for any free port and gets the fixed 50123; the two flags refuse the
    // default port and port 0 separately.
    std::optional<std::uint16_t> listen(std::uint16_t port) override {
        listenCalls.push_back(port);
        if (port == RemoteHostCore::defaultPort && portTaken) {
            return std::nullopt;
        }
        if (port == 0 && noPorts) {
            return std::nullopt;
        }
        listening = true;
        return port == 0 ? std::uint16_t(50123) : port;
    }
    void stopListening() override { listening = false; }
    void send(ConnId conn, QByteArray frame) override {
        if (closed.count(conn)) {
            return;
        }
        // The phone gets the frame at once, but its bytes still count as queued until completeAll.
        // A test can therefore build up a backlog by not completing sends.
        queued[conn] += frame.size();
        pending.push_back({conn, frame.size()});
        if (auto it = phones.find(conn); it != phones.end()) {
            it->second->receive(frame);
        }
    }
    std::int64_t queuedBytes(ConnId conn) const override {
        auto it = queued.find(conn);
        return it == queued.end() ? 0 : it->second;
    }
    // Both ways of closing act alike here, because whatever was sent has already reached the
    // phone. Later sends are dropped, while earlier ones still await completion.
    void close(ConnId conn) override { closed.insert(conn); }
    void closeAfterSending(ConnId conn) override { closed.insert(conn); }
    // None unless the test asks for writes from other threads; then each write hands the phone
    // at most `directTake` bytes (all of them when negative).
    DirectWriter directWriter(ConnId conn) override {
        if (!directWrites) {
            return {};
        }
        return [this, conn](QByteArrayView bytes) -> std::int64_t {
            // With directTake at 100, a write of 250 bytes hands over the first 100 and returns
            // 100, leaving the caller with the other 150. These bytes are not added to the queued
            // count.
            const qsizetype n = directTake < 0 ? bytes.size() : std::min(directTake, bytes.size());
            ++directWritten;
            if (auto it = phones.find(conn); it != phones.end()) {
                it->second->receive(bytes.first(n));
            }
            return n;
        };
    }

    // Every send so far has left; the host (the core, or its streaming part) hears of each.
    template <class Host>
    void completeAll(Host& host) {
        while (!pending.empty()) {
            auto [conn, size] = pending.front();
            // Taken off the queue before the host is told, since the host may send again from
            // sendCompleted. Such new frames join the end and are completed by this same loop.
            pending.pop_front();
            queued[conn] -= size;
            host.sendCompleted(conn);
        }
    }

    bool portTaken = false;
    bool noPorts = false;
    bool directWrites = false;
    qsizetype directTake = -1;
    int directWritten = 0;
    bool listening = false;
    std::vector<std::uint16_t> listenCalls;
    // Not owned. A phone has to outlive every send to its connection, or its entry must be removed
    // first.
    std::map<ConnId, TestPhone*> phones;
    std::map<ConnId, std::int64_t> queued;
    std::set<ConnId> closed;
    std::deque<std::pair<ConnId, qsizetype>> pending;
};

class FakeVideoEncoder final : public platform::VideoEncoder {
public:
    explicit FakeVideoEncoder(platform::VideoEncoderConfig c) : config_(c) {}
    const platform::VideoEncoderConfig& config() const override { return config_; }
    void setOutput(Output output) override { output_ = std::move(output); }
    // Notes the sequence number only and produces no output; the test calls produce when the
    // encoded unit should appear.
    void encode(const platform::BgraView& frame, std::uint64_t seq,
                std::shared_ptr<const void>) override {
        encoded.push_back(seq);
        (void)frame;
    }
    // Only counts the request. The next unit becomes a keyframe only if the test sets forceKey.
    void requestKeyframe() override { ++keyframeRequests; }
    std::vector<std::uint8_t> parameterSets() const override {
        return {0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68};
    }
    int framesInFlight() const override { return 0; }

    // The unit of the frame with that sequence number comes out.
    void produce(std::uint64_t seq, std::size_t bytes = 1000) {
        platform::EncodedAccessUnit u;
        // Each byte is the low eight bits of the sequence number, so units can be told apart by
        // content: 5 gives 5, and 257 gives 1.
        u.bytes.assign(bytes, static_cast<std::uint8_t>(seq));
        // Frame 0 is always a keyframe; forceKey makes one later unit a keyframe and is then
        // cleared.
        u.keyframe = seq == 0 || forceKey;
        forceKey = false;
        u.seq = seq;
        u.encodeMs = 4;
        if (output_) {
            output_(std::move(u));
        }
    }

    std::vector<std::uint64_t> encoded;
    int keyframeRequests = 0;
    bool forceKey = false;

private:
    platform::VideoEncoderConfig config_;
    Output output_;
};

// Writes the calls to one list, so a test can check their order, such as whether muting came
// before or after the start of capture.
class FakeSystemAudio final : public SystemAudio {
public:
    void startCapture(PacketSink sink) override {
        sink_ = std::move(sink);
        events.push_back("start");
    }
    void stopCapture() override {
        sink_ = nullptr;
        events.push_back("stop");
    }
    void engageLocalMute() override { events.push_back("mute"); }
    void restoreLocalMute() override { events.push_back("restore"); }
    void packet(std::uint8_t marker) {
        // Without a running capture there is no sink and the packet is dropped.
        if (sink_) {
            sink_(std::vector<std::uint8_t>(200, marker));
        }
    }
    std::vector<std::string> events;

private:
    PacketSink sink_;
};

// The lines of `logs` that begin with `prefix`, in order.
inline std::vector<std::string> linesStarting(const std::vector<std::string>& logs,
                                              const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : logs) {
        if (l.rfind(prefix, 0) == 0) {
            out.push_back(l);
        }
    }
    return out;
}

// The pairing token a phone reads from the QR code's link.
inline QByteArray pairingToken(const QString& link) {
    // Takes everything after the first "&t=", so the token has to be the link's last parameter. A
    // link without it gives an empty token.
    const QString t = link.section(QStringLiteral("&t="), 1);
    return QByteArray::fromBase64(t.toLatin1(),
                                  QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// One host core on a fake clock and an in-memory network, with its log, phase reports and the
// phones that talk to it.
class HostFixture : public ::testing::Test {
protected:
    HostFixture() { makeCore(); }

    // Can be called again to replace the core, for example after changing the timings, which are
    // handed over only here. The new core uses the same store, network and clock, and the new one
    // is built before the old one is destroyed.
    void makeCore() {
        RemoteHostCore::Deps d;
        d.io = &io;
        d.clock = &clock;
        d.store = &store;
        d.makeEncoder =
            [this](
                const platform::VideoEncoderConfig& c) -> std::unique_ptr<platform::VideoEncoder> {
            if (failEncoder) {
                return nullptr;
            }
            auto e = std::make_unique<FakeVideoEncoder>(c);
            // The core owns the encoder; this pointer refers to the latest one made and is valid
            // only while the core keeps it.
            encoder = e.get();
            return e;
        };
        d.audio = &audio;
        d.applyInput = [this](QByteArrayView p) { inputs.push_back(p.toByteArray()); };
        // Tasks are held back until runMain, so a test can look at the state between posting and
        // running.
        d.postToMain = [this](RemoteHostCore::Task t) { mainTasks.push_back(std::move(t)); };
        d.log = [this](std::string_view l) { logs.emplace_back(l); };
        d.hostName = [] { return QStringLiteral("Desk"); };
        d.localIPv4s = [] { return QStringList{"192.168.1.20", "10.0.0.5"}; };
        d.advertise = [this](std::uint16_t p) { advertised.push_back(p); };
        d.withdraw = [this] { ++withdrawn; };
        d.hostID = QStringLiteral("HOST-ID-1");
        d.timings = timings;
        core = std::make_unique<RemoteHostCore>(std::move(d));
        core->onPhase = [this](const RemoteLinkPhase& p) {
            phases.push_back(p.text().toStdString());
        };
        core->onGlassesDisplay = [this](int w, int h, double hz) {
            glasses.push_back(std::to_string(w) + "x" + std::to_string(h) + "@" +
                              std::to_string(int(hz)));
        };
    }

    // Runs what the core posted to the main thread.
    void runMain() {
        // Each task is removed before it runs, because it may post more; those are run in the same
        // call.
        while (!mainTasks.empty()) {
            auto t = std::move(mainTasks.front());
            mainTasks.erase(mainTasks.begin());
            t();
        }
    }

    std::unique_ptr<TestPhone> connect(RemoteHostIo::ConnId id) {
        auto phone =
            std::make_unique<TestPhone>([this, id](QByteArray b) { core->dataReceived(id, b); });
        // Registered before the core hears of the connection, so that anything the core sends on
        // opening reaches the phone. The caller keeps the phone alive.
        io.phones[id] = phone.get();
        core->connectionOpened(id);
        return phone;
    }

    // A phone that paired by QR code and was allowed; its stored id and key.
    struct Paired {
        std::unique_ptr<TestPhone> phone;
        QString deviceID;
        QByteArray deviceKey;
    };
    Paired pairAndAllow(RemoteHostIo::ConnId id,
                        std::optional<std::tuple<int, int, double>> g = {{3840, 1080, 60}}) {
        // The order matters: the token must exist before the phone can prove it, and the phone
        // reports itself before the user's consent is given. The clock then passes the settling
        // time and the posted tasks run, after which exactly one paired message is expected.
        auto window = core->newPairingToken();
        const QByteArray token = tokenOf(window.link);
        auto phone = connect(id);
        phone->prove("pair", token);
        phone->report("Pixel", g);
        core->confirmPairing(true);
        clock.advance(timings.glassesSettle);
        runMain();
        const auto paired = phone->ofType(RemoteMsg::paired);
        EXPECT_EQ(paired.size(), 1u);
        // Without a paired message the check above has failed, and the empty object gives an empty
        // id and key instead of reading past the list.
        const QJsonObject o = paired.empty() ? QJsonObject() : paired.front().json();
        return {std::move(phone), o.value("device_id").toString(),
                QByteArray::fromBase64(o.value("device_key").toString().toLatin1())};
    }

    static QByteArray tokenOf(const QString& link) { return pairingToken(link); }

    bool logged(const std::string& line) const {
        return std::find(logs.begin(), logs.end(), line) != logs.end();
    }
    std::vector<std::string> logsStarting(const std::string& prefix) const {
        return linesStarting(logs, prefix);
    }
    static std::string statusOf(const TestPhone& phone) {
        // The latest status counts; a phone that has received none gives an empty string.
        auto s = phone.ofType(RemoteMsg::status);
        return s.empty() ? std::string() : s.back().json().value("code").toString().toStdString();
    }

    RemoteHostTimings timings;
    fakes::FakeClock clock;
    FakeHostIo io;
    test::TempDir tmp;
    RemoteDeviceStore store{{tmp.path() / "Vantor", {}, {}}};
    FakeSystemAudio audio;
    FakeVideoEncoder* encoder = nullptr;
    bool failEncoder = false;
    std::vector<QByteArray> inputs;
    std::vector<RemoteHostCore::Task> mainTasks;
    std::vector<std::string> logs;
    std::vector<std::string> phases;
    std::vector<std::string> glasses;
    std::vector<std::uint16_t> advertised;
    int withdrawn = 0;
    // Declared last and so destroyed first, while the network, clock, store and audio it points to
    // still exist.
    std::unique_ptr<RemoteHostCore> core;
};

}  // namespace ovistra::testing
