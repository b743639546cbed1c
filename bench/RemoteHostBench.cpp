#include <time.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "remote/RemoteCrypto.h"
#include "remote/RemoteDeviceStore.h"
#include "remote/RemoteHostRuntime.h"
#include "remote/RemoteMessages.h"
#include "remote/RemoteSecureChannel.h"

namespace {

using namespace ovistra;

// 40 Mbit/s at 60 frames a second.
constexpr std::size_t kUnitBytes = 40'000'000 / 8 / 60;
constexpr int kFramesPerRound = 120;  // two seconds of stream

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// An encoder with its own output thread, as the real one has: the unit is made there and posted
// to the host, so the host thread's CPU time holds the host's work only.
class UnitEncoder final : public platform::VideoEncoder {
public:
    explicit UnitEncoder(platform::VideoEncoderConfig c) : config_(c), worker_([this] { run(); }) {}
    ~UnitEncoder() override {
        {
            std::lock_guard lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }
    const platform::VideoEncoderConfig& config() const override { return config_; }
    void setOutput(Output o) override {
        std::lock_guard lock(m_);
        output_ = std::move(o);
    }
    void encode(const platform::BgraView&, std::uint64_t seq, std::shared_ptr<const void>) override {
        {
            std::lock_guard lock(m_);
            pending_.push_back(seq);
        }
        cv_.notify_all();
    }
    void requestKeyframe() override {}
    std::vector<std::uint8_t> parameterSets() const override { return {0, 0, 0, 1, 0x67}; }
    int framesInFlight() const override { return 0; }

private:
    void run() {
        std::unique_lock lock(m_);
        while (true) {
            cv_.wait(lock, [&] { return quit_ || !pending_.empty(); });
            if (quit_) {
                return;
            }
            const std::uint64_t seq = pending_.front();
            pending_.erase(pending_.begin());
            platform::EncodedAccessUnit u;
            u.bytes.assign(kUnitBytes, static_cast<std::uint8_t>(seq * 31));
            u.keyframe = seq == 0;
            u.seq = seq;
            if (output_) {
                output_(std::move(u));
            }
        }
    }

    platform::VideoEncoderConfig config_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::uint64_t> pending_;
    bool quit_ = false;
    Output output_;
    std::thread worker_;
};

// A known phone on a real loopback socket that reads every frame and counts the video ones.
struct BenchPhone {
    QTcpSocket socket;
    RemoteFrameParser parser;
    int videos = 0;

    bool read(int ms) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(ms)) {
            return false;
        }
        parser.append(socket.readAll());
        while (auto f = parser.next()) {
            if (f->msg() == RemoteMsg::video) {
                ++videos;
            }
            if (f->msg() == RemoteMsg::challenge) {
                challenge = QByteArray::fromBase64(
                    QJsonDocument::fromJson(f->payload).object().value("nonce").toString().toLatin1());
            }
        }
        return true;
    }
    QByteArray challenge;
};

// One "vantor.remote" thread serving a known phone sealed video frames over loopback: the host
// thread's CPU time per second of 40 Mbit/s stream, against sealing the same bytes alone in one
// thread of this process. `ratio` = host / seal-alone (target: 1.5 or less).
void BM_RemoteHostStream(benchmark::State& state) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ovistra_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    const auto folder = std::filesystem::temp_directory_path() / ("ovistra-bench-" + std::to_string(::getpid()));
    auto store = std::make_unique<RemoteDeviceStore>(RemoteDeviceStore::Options{folder, {}, {}});
    const QByteArray deviceKey(32, '\x07');
    store->upsert({"BENCH", "Bench phone", {}, QString::fromLatin1(deviceKey.toBase64()), {}, {}});

    RemoteHostCore::Deps deps;
    deps.clock = &platform::Clock::system();
    deps.store = store.get();
    deps.makeEncoder = [](const platform::VideoEncoderConfig& c) { return std::make_unique<UnitEncoder>(c); };
    deps.postToMain = [](RemoteHostCore::Task) {};
    deps.hostID = "BENCH-HOST";
    RemoteHostRuntime runtime(std::move(deps), {}, {});
    runtime.post([](RemoteHostCore& c) { c.startListening(); });
    const int port = runtime.call<int>([](RemoteHostCore& c) { return int(c.port()); }).value_or(0);

    BenchPhone phone;
    phone.socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (port == 0 || !phone.socket.waitForConnected(3000)) {
        state.SkipWithError("no listener");
        return;
    }
    while (phone.challenge.isEmpty() && phone.read(3000)) {
    }
    const QByteArray client(16, '\x09');
    const QJsonObject hello{{"mode", "auth"},
                            {"device_id", "BENCH"},
                            {"nonce", QString::fromLatin1(client.toBase64())},
                            {"mac", QString::fromLatin1(RemoteCrypto::proof(deviceKey, phone.challenge, client, "auth")
                                                            ->toBase64())}};
    phone.socket.write(RemoteProto::encode(RemoteMsg::hello, RemoteProto::flagJSON, 0,
                                           QJsonDocument(hello).toJson(QJsonDocument::Compact)));
    auto channel = RemoteSecureChannel::phone(*RemoteCrypto::sessionKey(deviceKey, phone.challenge, client));
    phone.socket.write(*channel.sealFrame(RemoteMsg::hello, RemoteProto::flagJSON, 0,
                                          R"({"displays":[{"kind":"external","w":3840,"h":1080,"refresh":60}]})"));
    phone.socket.flush();
    runtime.post([](RemoteHostCore& c) { c.beginStreaming(3840, 1080, 60, 40'000'000); });

    // Sealing the same bytes alone: the baseline.
    auto sealer = RemoteSecureChannel::host(QByteArray(32, '\x05'));
    const std::vector<std::uint8_t> unit(kUnitBytes, 0x33);
    const QByteArray time = RemoteMessages::time(1);
    QByteArray frame;

    double hostCpu = 0, sealCpu = 0;
    std::int64_t framesSent = 0;
    for (auto _ : state) {
        const double hostBefore = runtime.call<double>([](RemoteHostCore&) { return threadCpuSeconds(); }).value_or(0);
        const int videosBefore = phone.videos;
        for (int i = 0; i < kFramesPerRound; ++i) {
            const int want = phone.videos + 1;
            runtime.post([](RemoteHostCore& c) { c.frameReady({nullptr, 3840, 1080, 3840 * 4}, nullptr); });
            // A frame the host dropped (a ping was in flight) never comes: move on.
            while (phone.videos < want && phone.read(50)) {
            }
        }
        const double hostAfter = runtime.call<double>([](RemoteHostCore&) { return threadCpuSeconds(); }).value_or(0);
        const int sent = phone.videos - videosBefore;
        hostCpu += hostAfter - hostBefore;
        framesSent += sent;

        const double s0 = threadCpuSeconds();
        for (int i = 0; i < sent; ++i) {
            sealer.sealFrameInto(frame, RemoteMsg::video, 0, static_cast<std::uint64_t>(i), time,
                                 QByteArrayView(reinterpret_cast<const char*>(unit.data()), qsizetype(unit.size())));
            benchmark::DoNotOptimize(frame.data());
        }
        sealCpu += threadCpuSeconds() - s0;
    }
    runtime.stop(std::chrono::milliseconds(2000));
    store.reset();
    std::filesystem::remove_all(folder);
    if (framesSent == 0 || sealCpu <= 0) {
        state.SkipWithError("no frame reached the phone");
        return;
    }
    const double streamSeconds = double(framesSent) / 60.0;
    state.counters["frames"] = double(framesSent);
    state.counters["host_cpu_ms_per_s"] = hostCpu * 1000 / streamSeconds;
    state.counters["seal_cpu_ms_per_s"] = sealCpu * 1000 / streamSeconds;
    state.counters["ratio"] = hostCpu / sealCpu;
    state.SetBytesProcessed(framesSent * std::int64_t(kUnitBytes));
}
BENCHMARK(BM_RemoteHostStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
