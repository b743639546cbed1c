#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/VideoEncoder.h"

namespace ovistra::fakes {

// An encoder whose units come out on its own thread, as the real one's do: for each frame one
// unit of `unitBytes` bytes, each the low byte of the frame's sequence number, a key frame for
// sequence number 0.
class ThreadedUnitEncoder final : public platform::VideoEncoder {
public:
    // Wraps each call of the output callback (a bench times it there).
    using Around = std::function<void(const std::function<void()>& callOutput)>;

    ThreadedUnitEncoder(platform::VideoEncoderConfig c, std::size_t unitBytes, Around around = {})
        : config_(c),
          unitBytes_(unitBytes),
          around_(std::move(around)),
          worker_([this] { run(); }) {}
    ~ThreadedUnitEncoder() override {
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
    void encode(const platform::BgraView&, std::uint64_t seq,
                std::shared_ptr<const void>) override {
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
            platform::EncodedAccessUnit u;
            u.seq = pending_.front();
            pending_.pop_front();
            u.keyframe = u.seq == 0;
            u.bytes.assign(unitBytes_, static_cast<std::uint8_t>(u.seq));
            Output out = output_;
            lock.unlock();
            if (out) {
                const auto call = [&] { out(std::move(u)); };
                if (around_) {
                    around_(call);
                } else {
                    call();
                }
            }
            lock.lock();
        }
    }

    platform::VideoEncoderConfig config_;
    std::size_t unitBytes_;
    Around around_;
    std::mutex m_;  // guards pending_, quit_, output_
    std::condition_variable cv_;
    std::deque<std::uint64_t> pending_;
    bool quit_ = false;
    Output output_;
    std::thread worker_;
};

}  // namespace ovistra::fakes
