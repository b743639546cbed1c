// The Remote Screen encode path (a BGRA frame handed over → its H.264 access unit out), against
// two baselines on the same frames in the same run:
// - BM_RemoteEncodePath: time of a plain libswscale + libavcodec loop with the same libx264
//   settings, on this thread, / time of the encoder, frame by frame (`pair_ratio`, the median of
//   the frames' own ratios; target ≥ 0.9: the encoder's own thread, hand-over and access-unit
//   assembly cost at most a tenth). `extra_ms` is the plain loop's time beyond the encoder's: it
//   is negative by what the encoder adds.
// - BM_FfmpegToolBaseline: the ffmpeg command-line tool encoding the same frames from a raw file
//   on tmpfs with the same settings (`ffmpeg_ms` per frame, and `ratio` to the encoder's time).
//   The tool pipelines its stages, so this is a throughput figure, not a per-frame latency.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "PairedTimes.h"
#include "platform/ffmpeg/X264VideoEncoder.h"

namespace {

using namespace ovistra;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 8;
constexpr int kFps = 60;
constexpr std::int64_t kBitrate = 40'000'000;

// Pictures with gradients, stripes and a moving block, so consecutive frames differ as a
// rendered desktop's do.
std::vector<std::vector<std::uint8_t>> makeFrames(int w, int h) {
    std::vector<std::vector<std::uint8_t>> frames(kFrames);
    for (int t = 0; t < kFrames; ++t) {
        auto& px = frames[t];
        px.resize(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
                const bool block = x >= 100 + 24 * t && x < 500 + 24 * t && y >= 200 && y < 600;
                p[0] = static_cast<std::uint8_t>(block ? 20 : (x + t) & 0xFF);
                p[1] = static_cast<std::uint8_t>(block ? 200 : (y * 255) / h);
                p[2] = static_cast<std::uint8_t>(((x / 3 + y / 5) % 2) ? 180 : 60);
                p[3] = 255;
            }
        }
    }
    return frames;
}

// The plain loop: convert and encode on the calling thread, with the encoder's settings.
class PlainLoop {
public:
    PlainLoop(int w, int h) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        ctx_ = avcodec_alloc_context3(codec);
        platform::ffmpeg::applyStreamSettings(ctx_, {w, h, kFps, kBitrate});
        ok_ = avcodec_open2(ctx_, codec, nullptr) == 0;
        frame_ = av_frame_alloc();
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = w;
        frame_->height = h;
        av_frame_get_buffer(frame_, 0);
        pkt_ = av_packet_alloc();
        sws_ = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    }
    ~PlainLoop() {
        sws_freeContext(sws_);
        av_packet_free(&pkt_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    bool ok() const { return ok_; }
    std::size_t encode(const std::uint8_t* bgra, int w, std::int64_t pts) {
        av_frame_make_writable(frame_);
        const std::uint8_t* src[1] = {bgra};
        const int stride[1] = {w * 4};
        sws_scale(sws_, src, stride, 0, frame_->height, frame_->data, frame_->linesize);
        frame_->pts = pts;
        avcodec_send_frame(ctx_, frame_);
        std::size_t bytes = 0;
        while (avcodec_receive_packet(ctx_, pkt_) == 0) {
            bytes += static_cast<std::size_t>(pkt_->size);
            av_packet_unref(pkt_);
        }
        return bytes;
    }

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    SwsContext* sws_ = nullptr;
    bool ok_ = false;
};

// Hands frames to the encoder one at a time and waits for each unit.
class EncoderPath {
public:
    EncoderPath(int w, int h) : w_(w), h_(h) {
        encoder_ = platform::ffmpeg::createX264Encoder({w, h, kFps, kBitrate}, {}, {});
        if (encoder_) {
            encoder_->setOutput([this](platform::EncodedAccessUnit unit) {
                std::lock_guard lock(mutex_);
                bytes_ += unit.bytes.size();
                ++done_;
                cv_.notify_one();
            });
        }
    }
    bool ok() const { return encoder_ != nullptr; }
    std::size_t encode(const std::uint8_t* bgra, std::uint64_t seq) {
        encoder_->encode({bgra, w_, h_, w_ * 4}, seq, nullptr);
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_ > seq; });
        return bytes_;
    }

private:
    int w_;
    int h_;
    std::unique_ptr<platform::VideoEncoder> encoder_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t done_ = 0;
    std::size_t bytes_ = 0;
};

void BM_RemoteEncodePath(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const auto frames = makeFrames(w, h);
    PlainLoop plain(w, h);
    EncoderPath path(w, h);
    if (!plain.ok() || !path.ok()) {
        state.SkipWithError("libx264 cannot be opened");
        return;
    }
    // Warm-up: the first frames (key frame, rate control settling) are not counted.
    std::uint64_t seq = 0;
    std::size_t plainBytes = 0;  // both count every frame's bytes, warm-up included
    std::size_t pathBytes = 0;
    for (; seq < 4; ++seq) {
        plainBytes += plain.encode(frames[seq % kFrames].data(), w, static_cast<std::int64_t>(seq));
        pathBytes = path.encode(frames[seq % kFrames].data(), seq);
    }
    // One pair a frame, so a frame that a busy machine slowed moves its own pair, not the sum.
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto* frame = frames[seq % kFrames].data();
        Clock::duration plainTime{};
        Clock::duration pathTime{};
        const auto runPlain = [&] {
            const auto t0 = Clock::now();
            plainBytes += plain.encode(frame, w, static_cast<std::int64_t>(seq));
            plainTime = Clock::now() - t0;
        };
        const auto runPath = [&] {
            const auto t0 = Clock::now();
            pathBytes = path.encode(frame, seq);
            pathTime = Clock::now() - t0;
        };
        // Turn about, so neither always meets the caches the other left.
        if (seq % 2 == 0) {
            runPlain();
            runPath();
        } else {
            runPath();
            runPlain();
        }
        times.add(plainTime, pathTime);
        ++seq;
    }
    // The plain loop is the "path" of the pair: the goal's ratio reads plain ÷ encoder.
    times.report(state, "plain_ms", "encoder_ms");
    // Equal sizes show that both encode alike.
    state.counters["plain_kB"] =
        static_cast<double>(plainBytes) / static_cast<double>(seq) / 1000.0;
    state.counters["encoder_kB"] =
        static_cast<double>(pathBytes) / static_cast<double>(seq) / 1000.0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoteEncodePath)
    ->Args({1920, 1080})
    ->Args({3840, 1080})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);

void BM_FfmpegToolBaseline(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const auto frames = makeFrames(w, h);
    const std::filesystem::path file = std::filesystem::path("/dev/shm") /
                                       ("ovistra-bench-" + std::to_string(::getpid()) + ".bgra");
    {
        std::ofstream out(file, std::ios::binary);
        for (const auto& f : frames) {
            out.write(reinterpret_cast<const char*>(f.data()),
                      static_cast<std::streamsize>(f.size()));
        }
    }
    constexpr int kLoops = 15;  // 8 frames × 16 passes = 128 frames a run
    const std::int64_t cap = static_cast<std::int64_t>(kBitrate * 1.3);
    const std::string command =
        "ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt bgra -s " + std::to_string(w) + "x" +
        std::to_string(h) + " -r " + std::to_string(kFps) + " -stream_loop " +
        std::to_string(kLoops) + " -i " + file.string() +
        " -c:v libx264 -preset ultrafast -tune zerolatency -profile:v high -x264-params "
        "cabac=1:8x8dct=1 -pix_fmt yuv420p -b:v " +
        std::to_string(kBitrate) + " -maxrate " + std::to_string(cap) + " -bufsize " +
        std::to_string(cap) + " -g " + std::to_string(kFps * 30) + " -bf 0 -f h264 -y /dev/null";
    EncoderPath path(w, h);
    if (!path.ok()) {
        state.SkipWithError("libx264 cannot be opened");
        std::filesystem::remove(file);
        return;
    }
    const int framesPerRun = kFrames * (kLoops + 1);
    double toolSeconds = 0;
    double pathSeconds = 0;
    std::uint64_t seq = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the ffmpeg tool failed (is it installed?)");
            break;
        }
        toolSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        for (int i = 0; i < framesPerRun; ++i, ++seq) {
            path.encode(frames[seq % kFrames].data(), seq);
        }
        pathSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    std::filesystem::remove(file);
    const double n = static_cast<double>(state.iterations()) * framesPerRun;
    state.counters["ffmpeg_ms"] = toolSeconds / n * 1000.0;
    state.counters["encoder_ms"] = pathSeconds / n * 1000.0;
    state.counters["ratio"] = pathSeconds > 0 ? toolSeconds / pathSeconds : 0;
}
BENCHMARK(BM_FfmpegToolBaseline)
    ->Args({1920, 1080})
    ->Args({3840, 1080})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
