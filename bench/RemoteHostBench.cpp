#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include "BenchApplication.h"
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
// Thirty seconds of stream a round: a round of one second held a few milliseconds of CPU time,
// which one preempted or migrated moment moved by half (three runs read 1.09 to 1.92 against the
// floor); with these, six runs on a loaded machine read 1.00 to 1.10.
constexpr int kFramesPerRound = 1800;
constexpr int kRounds = 9;

std::int64_t cpuNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t threadCpuNs() {
    return cpuNs(CLOCK_THREAD_CPUTIME_ID);
}

// The CPU clock of another thread of this process: exact to the nanosecond, read without a hop
// to that thread (a hop would cost it CPU time of its own). None when it cannot be had: the
// calling thread's clock in its place would measure the bench, not that thread.
std::optional<clockid_t> cpuClockOf(pthread_t thread) {
    clockid_t clock{};
    if (pthread_getcpuclockid(thread, &clock) != 0) {
        return std::nullopt;
    }
    return clock;
}

// Writes all of `bytes` to the socket; false when the connection ends first.
bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += n;
    }
    return true;
}

// The CPU time the encoder's thread spent inside the host's output callback: the host's work
// done there (sealing and sending a unit itself, or handing it over).
std::atomic<std::int64_t> gCallbackNs{0};

// The receiving end of a loopback TCP connection, as a phone reads it: one thread reading what
// comes, parsing the frames and counting the video ones. The host's phone and the floor's
// receiver are both this, so both senders meet the same reader: on loopback the sender's system
// call also runs the receiving side's TCP work whenever the reader is not inside its own.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~FrameReader() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    int videos() const {
        std::lock_guard lock(m_);
        return videos_;
    }
    // Until `n` video frames have come, at most `bound`.
    bool waitVideos(int n, std::chrono::milliseconds bound) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, bound, [&] { return videos_ >= n; });
    }
    // The payload of the first challenge, once it came.
    QByteArray waitChallenge(std::chrono::milliseconds bound) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, bound, [&] { return !challenge_.isEmpty(); });
        return challenge_;
    }
    bool send(const QByteArray& bytes) { return sendAll(fd_, bytes); }
    // Whether the reading thread's CPU time can be read.
    bool hasCpuClock() const { return clock_.has_value(); }
    // The reading thread's CPU time; only where hasCpuClock().
    std::int64_t cpuTimeNs() const { return cpuNs(*clock_); }

private:
    void run() {
        std::vector<char> buffer(256 * 1024);
        RemoteFrameParser parser;
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                return;
            }
            parser.append(QByteArrayView(buffer.data(), n));
            while (auto f = parser.next()) {
                std::lock_guard lock(m_);
                if (f->msg() == RemoteMsg::video) {
                    ++videos_;
                } else if (f->msg() == RemoteMsg::challenge && challenge_.isEmpty()) {
                    challenge_ = f->payload;
                }
                cv_.notify_all();
            }
        }
    }

    int fd_;
    mutable std::mutex m_;  // guards videos_ and challenge_
    std::condition_variable cv_;
    int videos_ = 0;
    QByteArray challenge_;
    std::thread thread_;
    const std::optional<clockid_t> clock_ = cpuClockOf(thread_.native_handle());
};

// A connected loopback TCP socket to `port`; -1 when none.
int connectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The floor of any host: one thread sealing each frame and writing it to a plain loopback TCP
// connection, read whole by a FrameReader before the next one goes (as the host's phone does).
class PlainLink {
public:
    PlainLink() {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(server, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(server, 1);
        ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
        send_ = connectLoopback(ntohs(addr.sin_port));
        const int received = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(server);
        if (send_ < 0 || received < 0) {
            return;
        }
        const int one = 1;
        ::setsockopt(send_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reader_ = std::make_unique<FrameReader>(received);
    }
    ~PlainLink() {
        reader_.reset();
        if (send_ >= 0) {
            ::close(send_);
        }
    }
    bool ok() const { return reader_ != nullptr; }

    bool send(const QByteArray& frame) { return sendAll(send_, frame); }
    FrameReader& reader() { return *reader_; }

private:
    int send_ = -1;
    std::unique_ptr<FrameReader> reader_;
};

// Nanoseconds per second of stream, in milliseconds, for `frames` frames at 60 a second.
double msPerStreamSecond(std::int64_t ns, int frames) {
    return double(ns) / 1e6 * 60.0 / double(frames);
}

// One "vantor.remote" thread serving a known phone sealed video frames over loopback: the host's
// CPU time per second of 40 Mbit/s stream (its thread, and its output callback on the encoder's
// thread, where it seals and sends a unit itself while the link is idle), against one thread of
// this process sealing the same bytes and sending them on a plain loopback connection (the
// floor). Every CPU time is the thread's own clock in nanoseconds; a round is thirty seconds of
// stream, the host's and the floor's alternating. `pair_ratio` = host / floor, the median of the
// rounds' own ratios (target: 1.5 or less). Over loopback the sender's system call also does
// the receiving side's TCP work, which no host code can remove, so the floor, not sealing alone,
// is what the host can be held to; `ratio_to_seal` gives the host against sealing alone,
// `floor_ratio` the floor against it. Where the host's time goes: `host_thread_ms_per_s` (the
// "vantor.remote" thread) and `host_callback_ms_per_s` (its callback on the encoder's thread);
// the two readers' CPU time (`phone_reader_ms_per_s`, `floor_reader_ms_per_s`) shows that both
// senders met the same receiving side.
void BM_RemoteHostStream(benchmark::State& state) {
    (void)bench::application();
    const auto folder =
        std::filesystem::temp_directory_path() / ("ovistra-bench-" + std::to_string(::getpid()));
    auto store = std::make_unique<RemoteDeviceStore>(RemoteDeviceStore::Options{folder, {}, {}});
    const QByteArray deviceKey(32, '\x07');
    store->upsert({"BENCH", "Bench phone", {}, QString::fromLatin1(deviceKey.toBase64()), {}, {}});

    RemoteHostCore::Deps deps;
    deps.clock = &platform::Clock::system();
    deps.store = store.get();
    deps.makeEncoder = [](const platform::VideoEncoderConfig& c) {
        return std::make_unique<fakes::ThreadedUnitEncoder>(
            c, kUnitBytes, [](const std::function<void()>& callOutput) {
                const std::int64_t t0 = threadCpuNs();
                callOutput();
                gCallbackNs += threadCpuNs() - t0;
            });
    };
    deps.postToMain = [](RemoteHostCore::Task) {};
    deps.hostID = "BENCH-HOST";
    RemoteHostRuntime runtime(std::move(deps), {}, {});
    runtime.post([](RemoteHostCore& c) { c.startListening(); });
    const int port = runtime.call<int>([](RemoteHostCore& c) { return int(c.port()); }).value_or(0);
    const auto hostThread = runtime.call<pthread_t>([](RemoteHostCore&) { return pthread_self(); });
    const int phoneFd = port == 0 ? -1 : connectLoopback(static_cast<std::uint16_t>(port));
    if (phoneFd < 0 || !hostThread) {
        state.SkipWithError("no listener");
        return;
    }

    FrameReader phone(phoneFd);
    const QByteArray challenge =
        QByteArray::fromBase64(QJsonDocument::fromJson(phone.waitChallenge(std::chrono::seconds(3)))
                                   .object()
                                   .value("nonce")
                                   .toString()
                                   .toLatin1());
    const QByteArray client(16, '\x09');
    const QJsonObject hello{
        {"mode", "auth"},
        {"device_id", "BENCH"},
        {"nonce", QString::fromLatin1(client.toBase64())},
        {"mac", QString::fromLatin1(
                    RemoteCrypto::proof(deviceKey, challenge, client, "auth")->toBase64())}};
    phone.send(RemoteProto::encode(RemoteMsg::hello, RemoteProto::flagJSON, 0,
                                   QJsonDocument(hello).toJson(QJsonDocument::Compact)));
    auto channel =
        RemoteSecureChannel::phone(*RemoteCrypto::sessionKey(deviceKey, challenge, client));
    phone.send(
        *channel.sealFrame(RemoteMsg::hello, RemoteProto::flagJSON, 0,
                           R"({"displays":[{"kind":"external","w":3840,"h":1080,"refresh":60}]})"));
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
    const std::optional<clockid_t> hostClock = cpuClockOf(*hostThread);
    if (!hostClock || !phone.hasCpuClock() || !plain.reader().hasCpuClock()) {
        state.SkipWithError("no CPU clock for the host's or a reader's thread");
        return;
    }

    // One round of `frames` frames through the host; the frames the phone read.
    const auto intake = runtime.videoIntake();
    const auto hostRound = [&](int frames) {
        const int videosBefore = phone.videos();
        for (int i = 0; i < frames; ++i) {
            const int want = phone.videos() + 1;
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
            phone.waitVideos(want, std::chrono::milliseconds(50));
        }
        return phone.videos() - videosBefore;
    };
    // The CPU nanoseconds of sealing (and sending) `frames` frames. The wait for the reader is
    // not counted.
    const auto sealRound = [&](int frames, bool send) {
        std::int64_t cpu = 0;
        for (int i = 0; i < frames; ++i) {
            const int want = plain.reader().videos() + 1;
            const std::int64_t t0 = threadCpuNs();
            sealer.sealFrameInto(frame, RemoteMsg::video, 0, static_cast<std::uint64_t>(i), time,
                                 unitView);
            benchmark::DoNotOptimize(frame.data());
            if (send) {
                plain.send(frame);
            }
            cpu += threadCpuNs() - t0;
            if (send) {
                plain.reader().waitVideos(want, std::chrono::seconds(5));
            }
        }
        return cpu;
    };
    // Warm-up: the sockets' buffers, the host's frame buffer, the cipher's tables.
    hostRound(60);
    sealRound(60, true);

    // Per round, CPU milliseconds per second of stream. The host round and its baselines run
    // back to back; the figures are the medians over the rounds.
    bench::PairedTimes hostVsFloor;
    std::vector<double> hostThreadMs, callbackMs, seal, phoneReaderMs, floorReaderMs;
    std::int64_t framesSent = 0;
    for (auto _ : state) {
        const std::int64_t thread0 = cpuNs(*hostClock), callback0 = gCallbackNs.load(),
                           phone0 = phone.cpuTimeNs();
        const int sent = hostRound(kFramesPerRound);
        const std::int64_t threadNs = cpuNs(*hostClock) - thread0,
                           callbackNs = gCallbackNs.load() - callback0,
                           phoneNs = phone.cpuTimeNs() - phone0;
        if (sent == 0) {
            continue;
        }
        framesSent += sent;
        hostThreadMs.push_back(msPerStreamSecond(threadNs, sent));
        callbackMs.push_back(msPerStreamSecond(callbackNs, sent));
        phoneReaderMs.push_back(msPerStreamSecond(phoneNs, sent));
        seal.push_back(msPerStreamSecond(sealRound(sent, false), sent));
        const std::int64_t reader0 = plain.reader().cpuTimeNs();
        const double floorMs = msPerStreamSecond(sealRound(sent, true), sent);
        floorReaderMs.push_back(msPerStreamSecond(plain.reader().cpuTimeNs() - reader0, sent));
        hostVsFloor.addMs(msPerStreamSecond(threadNs + callbackNs, sent), floorMs);
    }
    runtime.stop(std::chrono::milliseconds(2000));
    store.reset();
    std::filesystem::remove_all(folder);
    const double sealMs = bench::PairedTimes::median(seal);
    if (framesSent == 0 || sealMs <= 0) {
        state.SkipWithError("no frame reached the phone");
        return;
    }
    hostVsFloor.report(state, "host_cpu_ms_per_s", "seal_send_cpu_ms_per_s");
    const double hostMs = state.counters["host_cpu_ms_per_s"];
    const double floorMs = state.counters["seal_send_cpu_ms_per_s"];
    const double threadMs = bench::PairedTimes::median(hostThreadMs);
    const double inCallbackMs = bench::PairedTimes::median(callbackMs);
    const double phoneMs = bench::PairedTimes::median(phoneReaderMs);
    const double floorReadMs = bench::PairedTimes::median(floorReaderMs);
    state.counters["frames"] = double(framesSent);
    state.counters["host_thread_ms_per_s"] = threadMs;
    state.counters["host_callback_ms_per_s"] = inCallbackMs;
    state.counters["seal_cpu_ms_per_s"] = sealMs;
    state.counters["phone_reader_ms_per_s"] = phoneMs;
    state.counters["floor_reader_ms_per_s"] = floorReadMs;
    state.counters["ratio_to_seal"] = hostMs / sealMs;
    // What the loopback send alone adds to sealing: the part of any host's figure no host code
    // can remove, since the sender's system call also runs the receiving side's TCP work.
    state.counters["floor_ratio"] = floorMs / sealMs;
    state.SetBytesProcessed(framesSent * std::int64_t(kUnitBytes));
    std::printf(
        "RemoteHostStream: %lld frames read by the phone; CPU ms per stream-second (medians of %zu "
        "rounds): host %.3f (its thread %.4f, its callback on the encoder's thread %.3f), seal "
        "alone %.3f, seal+send floor %.3f; readers: phone %.3f, floor %.3f\n"
        "RemoteHostStream: host/floor %.3f per round (target <= 1.5), host/seal %.3f, "
        "floor/seal %.3f\n",
        static_cast<long long>(framesSent), hostVsFloor.count(), hostMs, threadMs, inCallbackMs,
        sealMs, floorMs, phoneMs, floorReadMs, double(state.counters["pair_ratio"]),
        hostMs / sealMs, floorMs / sealMs);
}
BENCHMARK(BM_RemoteHostStream)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseRealTime();

}  // namespace
