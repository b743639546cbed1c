#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "PairedTimes.h"
#include "fakes/ThreadedUnitEncoder.h"
#include "remote/RemoteCrypto.h"
#include "remote/RemoteDeviceStore.h"
#include "remote/RemoteHostRuntime.h"
#include "remote/RemoteMessages.h"
#include "remote/RemoteSecureChannel.h"

namespace {

using namespace ovistra;

// 40 Mbit/s at 60 frames a second.
constexpr std::size_t kUnitBytes = 40'000'000 / 8 / 60;
constexpr int kFramesPerRound = 60;  // one second of stream

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The calling thread's CPU time in the kernel (system calls, and the loopback delivery they run).
double threadSystemSeconds() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return double(r.ru_stime.tv_sec) + double(r.ru_stime.tv_usec) / 1e6;
}

// The CPU time (total, kernel) the encoder's thread spent inside the host's output callback:
// the host's work done there (sealing and sending a unit itself, or handing it over).
struct CallbackCpu {
    std::atomic<std::int64_t> totalNs{0}, kernelNs{0};
};

// The floor of any host: one thread sealing each frame and writing it to a plain loopback TCP
// connection, read whole by a reader thread before the next one goes (as the bench's phone
// does). On loopback the sender's system call also runs the receiving side's TCP work.
class PlainLink {
public:
    PlainLink() {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(server, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(server, 1);
        ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
        send_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ok_ = ::connect(send_, reinterpret_cast<sockaddr*>(&addr), len) == 0;
        recv_ = ::accept(server, nullptr, nullptr);
        ::close(server);
        const int one = 1;
        ::setsockopt(send_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reader_ = std::thread([this] {
            std::vector<char> buffer(256 * 1024);
            while (true) {
                const ssize_t n = ::recv(recv_, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    return;
                }
                received_.fetch_add(n);
                received_.notify_one();
            }
        });
    }
    ~PlainLink() {
        ::shutdown(send_, SHUT_RDWR);
        ::shutdown(recv_, SHUT_RDWR);
        reader_.join();
        ::close(send_);
        ::close(recv_);
    }
    bool ok() const { return ok_ && recv_ >= 0; }

    void send(const QByteArray& frame) {
        qsizetype sent = 0;
        while (sent < frame.size()) {
            const ssize_t n =
                ::send(send_, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += n;
        }
        target_ += frame.size();
    }
    // Until the reader has everything sent so far.
    void waitRead() {
        for (auto v = received_.load(); v < target_; v = received_.load()) {
            received_.wait(v);
        }
    }

private:
    int send_ = -1;
    int recv_ = -1;
    bool ok_ = false;
    std::int64_t target_ = 0;
    std::atomic<std::int64_t> received_{0};
    std::thread reader_;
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
                challenge = QByteArray::fromBase64(QJsonDocument::fromJson(f->payload)
                                                       .object()
                                                       .value("nonce")
                                                       .toString()
                                                       .toLatin1());
            }
        }
        return true;
    }
    QByteArray challenge;
};

// One "vantor.remote" thread serving a known phone sealed video frames over loopback: the host's
// CPU time per second of 40 Mbit/s stream (its thread, and its output callback on the encoder's
// thread, where it seals and sends a unit itself while the link is idle), against one thread of
// this process sealing the same bytes and sending them on a plain loopback connection (the
// floor). `pair_ratio` = host / floor, the median of the rounds' own ratios (target: 1.5 or
// less). Over loopback the sender's system call also does the receiving side's TCP work, which
// no host code can remove, so the floor, not sealing alone, is what the host can be held to;
// `ratio_to_seal` gives the host against sealing alone, `floor_ratio` the floor against it.
void BM_RemoteHostStream(benchmark::State& state) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ovistra_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    const auto folder =
        std::filesystem::temp_directory_path() / ("ovistra-bench-" + std::to_string(::getpid()));
    auto store = std::make_unique<RemoteDeviceStore>(RemoteDeviceStore::Options{folder, {}, {}});
    const QByteArray deviceKey(32, '\x07');
    store->upsert({"BENCH", "Bench phone", {}, QString::fromLatin1(deviceKey.toBase64()), {}, {}});

    RemoteHostCore::Deps deps;
    deps.clock = &platform::Clock::system();
    deps.store = store.get();
    static CallbackCpu callbackCpu;
    deps.makeEncoder = [](const platform::VideoEncoderConfig& c) {
        return std::make_unique<fakes::ThreadedUnitEncoder>(
            c, kUnitBytes, [](const std::function<void()>& callOutput) {
                // The clock reads nearest the call, so little of their own cost is counted.
                const double k0 = threadSystemSeconds();
                const double t0 = threadCpuSeconds();
                callOutput();
                const double t1 = threadCpuSeconds();
                const double k1 = threadSystemSeconds();
                callbackCpu.totalNs += std::int64_t((t1 - t0) * 1e9);
                callbackCpu.kernelNs += std::int64_t((k1 - k0) * 1e9);
            });
    };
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
    const QJsonObject hello{
        {"mode", "auth"},
        {"device_id", "BENCH"},
        {"nonce", QString::fromLatin1(client.toBase64())},
        {"mac", QString::fromLatin1(
                    RemoteCrypto::proof(deviceKey, phone.challenge, client, "auth")->toBase64())}};
    phone.socket.write(RemoteProto::encode(RemoteMsg::hello, RemoteProto::flagJSON, 0,
                                           QJsonDocument(hello).toJson(QJsonDocument::Compact)));
    auto channel =
        RemoteSecureChannel::phone(*RemoteCrypto::sessionKey(deviceKey, phone.challenge, client));
    phone.socket.write(
        *channel.sealFrame(RemoteMsg::hello, RemoteProto::flagJSON, 0,
                           R"({"displays":[{"kind":"external","w":3840,"h":1080,"refresh":60}]})"));
    phone.socket.flush();
    runtime.post([](RemoteHostCore& c) { c.beginStreaming(3840, 1080, 60, 40'000'000); });

    // Sealing the same bytes alone: the baseline. Sealing and sending them on a plain
    // connection: the floor.
    auto sealer = RemoteSecureChannel::host(QByteArray(32, '\x05'));
    const std::vector<std::uint8_t> unit(kUnitBytes, 0x33);
    const QByteArrayView unitView(reinterpret_cast<const char*>(unit.data()),
                                  qsizetype(unit.size()));
    const QByteArray time = RemoteMessages::time(1);
    QByteArray frame;
    PlainLink plain;
    if (!plain.ok()) {
        state.SkipWithError("no plain loopback connection");
        return;
    }

    // One round of `frames` frames through the host; the frames the phone read.
    const auto intake = runtime.videoIntake();
    const auto hostRound = [&](int frames) {
        const int videosBefore = phone.videos;
        for (int i = 0; i < frames; ++i) {
            const int want = phone.videos + 1;
            // As the render thread does: the frame goes to the encoder from this thread. This
            // phone may read a frame before the host's thread is back from sending it; the
            // render thread's next frame would come 16 ms later, so a frame the gate turned away
            // is handed over again.
            for (int dropped = intake->dropped();;) {
                intake->frameReady({nullptr, 3840, 1080, 3840 * 4}, nullptr);
                if (intake->dropped() == dropped) {
                    break;
                }
                dropped = intake->dropped();
                std::this_thread::yield();
            }
            // A frame the host dropped (a ping was in flight) never comes: move on.
            while (phone.videos < want && phone.read(50)) {
            }
        }
        return phone.videos - videosBefore;
    };
    // The CPU seconds of sealing (and sending) `frames` frames. The wait for the reader is not
    // counted: it spins a while before it sleeps, so a preempted reader would inflate the floor.
    const auto sealRound = [&](int frames, bool send) {
        double cpu = 0;
        double t0 = threadCpuSeconds();
        for (int i = 0; i < frames; ++i) {
            sealer.sealFrameInto(frame, RemoteMsg::video, 0, static_cast<std::uint64_t>(i), time,
                                 unitView);
            benchmark::DoNotOptimize(frame.data());
            if (send) {
                plain.send(frame);
                cpu += threadCpuSeconds() - t0;
                plain.waitRead();
                t0 = threadCpuSeconds();
            }
        }
        return send ? cpu : threadCpuSeconds() - t0;
    };
    // Warm-up: the sockets' buffers, the host's frame buffer, the cipher's tables.
    hostRound(30);
    sealRound(30, true);

    // Per round, CPU milliseconds per second of stream: host, host in the kernel, seal alone,
    // seal and send. The host round and its baselines run back to back; the figures are the
    // medians over the rounds, since on a shared machine one preempted round moves a sum far
    // more than the code does.
    bench::PairedTimes hostVsFloor;
    std::vector<double> hostKernel, seal;
    std::int64_t framesSent = 0;
    for (auto _ : state) {
        // The host's thread plus the host's callback on the encoder's thread.
        const auto hostCpuNow = [&] {
            auto t = runtime
                         .call<std::pair<double, double>>([](RemoteHostCore&) {
                             return std::pair{threadCpuSeconds(), threadSystemSeconds()};
                         })
                         .value_or(std::pair{0.0, 0.0});
            t.first += double(callbackCpu.totalNs.load()) / 1e9;
            t.second += double(callbackCpu.kernelNs.load()) / 1e9;
            return t;
        };
        const auto before = hostCpuNow();
        const int sent = hostRound(kFramesPerRound);
        const auto after = hostCpuNow();
        if (sent == 0) {
            continue;
        }
        framesSent += sent;
        const double perSecond = 1000.0 * 60.0 / double(sent);
        const double hostRoundMs = (after.first - before.first) * perSecond;
        hostKernel.push_back((after.second - before.second) * perSecond);
        seal.push_back(sealRound(sent, false) * perSecond);
        hostVsFloor.addMs(hostRoundMs, sealRound(sent, true) * perSecond);
    }
    runtime.stop(std::chrono::milliseconds(2000));
    store.reset();
    std::filesystem::remove_all(folder);
    const double kernelMs = bench::PairedTimes::median(hostKernel);
    const double sealMs = bench::PairedTimes::median(seal);
    if (framesSent == 0 || sealMs <= 0) {
        state.SkipWithError("no frame reached the phone");
        return;
    }
    hostVsFloor.report(state, "host_cpu_ms_per_s", "seal_send_cpu_ms_per_s");
    const double hostMs = state.counters["host_cpu_ms_per_s"];
    const double floorMs = state.counters["seal_send_cpu_ms_per_s"];
    state.counters["frames"] = double(framesSent);
    state.counters["host_kernel_ms_per_s"] = kernelMs;
    state.counters["seal_cpu_ms_per_s"] = sealMs;
    // The host against sealing alone, and its own part without the kernel's loopback send.
    state.counters["ratio_to_seal"] = hostMs / sealMs;
    state.counters["ratio_user"] = (hostMs - kernelMs) / sealMs;
    // What the loopback send alone adds to sealing: the part of any host's figure no host code
    // can remove, since the sender's system call also runs the receiving side's TCP work.
    state.counters["floor_ratio"] = floorMs / sealMs;
    state.SetBytesProcessed(framesSent * std::int64_t(kUnitBytes));
    std::printf(
        "RemoteHostStream: %lld frames read by the phone; CPU ms per stream-second: host %.2f "
        "(kernel %.2f, tick-sampled), seal alone %.2f, seal+send floor %.2f\n"
        "RemoteHostStream: host/floor %.2f per round (target <= 1.5), host/seal %.2f, "
        "floor/seal %.2f, host user-space/seal %.2f\n",
        static_cast<long long>(framesSent), hostMs, kernelMs, sealMs, floorMs,
        double(state.counters["pair_ratio"]), hostMs / sealMs, floorMs / sealMs,
        (hostMs - kernelMs) / sealMs);
}
BENCHMARK(BM_RemoteHostStream)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

}  // namespace
