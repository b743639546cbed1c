#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "remote/RemoteProto.h"
#include "remote/RemoteSecureChannel.h"

namespace {

using namespace ovistra;
using Clock = std::chrono::steady_clock;

constexpr qsizetype frameBytes = 1 << 20;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Sealing and opening 1 MiB video frames through the secure channel (what the host does per
// frame: header, nonce, AES-256-GCM over time prefix and access unit, and tag into the link's
// reused frame buffer; and an open in the payload buffer the frame reader handed out), each against
// a bare EVP_EncryptUpdate / EVP_DecryptUpdate of the same bytes into a buffer allocated once,
// measured alternately in the same loop. `seal_ratio` and `open_ratio` are bare time / channel
// time, that is the channel's throughput as a share of the bare cipher's (target: 0.9 or more).
void BM_RemoteChannelSealOpen(benchmark::State& state) {
    const QByteArray key(32, '\x11');
    const unsigned char iv[12] = {0x53};
    QByteArray accessUnit(frameBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < accessUnit.size(); ++i) {
        accessUnit[i] = static_cast<char>(i * 131 + 7);
    }
    const QByteArray time(8, '\x01');

    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> enc(EVP_CIPHER_CTX_new());
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> dec(EVP_CIPHER_CTX_new());
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    if (EVP_EncryptInit_ex(enc.get(), EVP_aes_256_gcm(), nullptr, k, iv) != 1 ||
        EVP_DecryptInit_ex(dec.get(), EVP_aes_256_gcm(), nullptr, k, iv) != 1) {
        state.SkipWithError("EVP init failed");
        return;
    }
    QByteArray bareOut(frameBytes + 16, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(bareOut.data());
    const auto* in = reinterpret_cast<const unsigned char*>(accessUnit.constData());

    auto host = RemoteSecureChannel::host(key);
    auto phoneSender = RemoteSecureChannel::phone(key);
    auto hostReceiver = RemoteSecureChannel::host(key);

    // The host's per-link frame buffer (its transport copies what it writes).
    QByteArray frame;
    double bareSealSeconds = 0, sealSeconds = 0, bareOpenSeconds = 0, openSeconds = 0;
    std::int64_t bytes = 0;
    auto once = [&](bool timed) {
        int len = 0;
        auto t0 = Clock::now();
        EVP_EncryptUpdate(enc.get(), out, &len, in, static_cast<int>(frameBytes));
        benchmark::DoNotOptimize(out);
        auto t1 = Clock::now();
        const bool sealedOk = host.sealFrameInto(frame, RemoteMsg::video, RemoteProto::flagKeyframe,
                                                 1, time, accessUnit);
        benchmark::DoNotOptimize(frame.data());
        auto t2 = Clock::now();

        // What the phone sends is opened by the host in the payload buffer the frame reader handed
        // out (sealed outside the timing).
        auto sealed = phoneSender.seal(accessUnit);
        auto t3 = Clock::now();
        EVP_DecryptUpdate(dec.get(), out, &len, in, static_cast<int>(frameBytes));
        benchmark::DoNotOptimize(out);
        auto t4 = Clock::now();
        auto plain = hostReceiver.open(std::move(*sealed));
        benchmark::DoNotOptimize(plain);
        auto t5 = Clock::now();
        if (!sealedOk || !plain || plain->size() != frameBytes) {
            state.SkipWithError("seal or open failed");
        }
        if (timed) {
            bareSealSeconds += std::chrono::duration<double>(t1 - t0).count();
            sealSeconds += std::chrono::duration<double>(t2 - t1).count();
            bareOpenSeconds += std::chrono::duration<double>(t4 - t3).count();
            openSeconds += std::chrono::duration<double>(t5 - t4).count();
            bytes += 2 * frameBytes;
        }
    };
    for (int i = 0; i < 16; ++i) {
        once(false);  // warm-up: caches, the allocator's free lists, the CPU clock
    }
    for (auto _ : state) {
        once(true);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(bytes);
    state.counters["bare_seal_ms"] = bareSealSeconds / n * 1000.0;
    state.counters["seal_ms"] = sealSeconds / n * 1000.0;
    state.counters["bare_open_ms"] = bareOpenSeconds / n * 1000.0;
    state.counters["open_ms"] = openSeconds / n * 1000.0;
    state.counters["seal_ratio"] = sealSeconds > 0 ? bareSealSeconds / sealSeconds : 0;
    state.counters["open_ratio"] = openSeconds > 0 ? bareOpenSeconds / openSeconds : 0;
}
BENCHMARK(BM_RemoteChannelSealOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
