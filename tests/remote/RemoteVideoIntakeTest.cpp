#include "remote/RemoteVideoIntake.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace ovistra::testing {
namespace {

using namespace std::chrono_literals;

// Records what reaches it and whether anything came after the test said it was gone.
class RecordingEncoder final : public platform::VideoEncoder {
public:
    explicit RecordingEncoder(platform::VideoEncoderConfig c) : config_(c) {}
    const platform::VideoEncoderConfig& config() const override { return config_; }
    void setOutput(Output) override {}
    void encode(const platform::BgraView&, std::uint64_t seq,
                std::shared_ptr<const void> hold) override {
        hold.reset();
        if (gone) {
            ++callsAfterGone;
        }
        std::lock_guard lock(m_);
        seqs_.push_back(seq);
    }
    void requestKeyframe() override {}
    std::vector<std::uint8_t> parameterSets() const override { return {}; }
    int framesInFlight() const override { return 0; }

    std::vector<std::uint64_t> seqs() const {
        std::lock_guard lock(m_);
        return seqs_;
    }
    std::atomic<bool> gone{false};
    std::atomic<int> callsAfterGone{0};

private:
    platform::VideoEncoderConfig config_;
    mutable std::mutex m_;
    std::vector<std::uint64_t> seqs_;
};

template <typename Pred>
bool waitFor(Pred pred) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A render thread hands frames over without pause while the host's thread starts and stops
// streams, closing the link's gate now and then. Each stream's encoder sees its frames numbered
// from 0 without a gap (a dropped frame takes no number), nothing once detached (the host
// destroys it right after), and every frame's pixels are let go, encoded or not.
TEST(RemoteVideoIntake, RenderThreadAgainstStreamsStartingAndStopping) {
    RemoteVideoIntake intake;
    std::atomic<bool> stop{false};
    std::atomic<int> holdsMade{0}, holdsFreed{0};
    std::thread render([&] {
        int n = 0;
        while (!stop) {
            // Every fifth frame has the size of no stream: ignored, not counted as a drop.
            const int w = ++n % 5 == 0 ? 640 : 1920;
            ++holdsMade;
            std::shared_ptr<const void> hold(new int(0), [&](const int* p) {
                delete p;
                ++holdsFreed;
            });
            intake.frameReady({nullptr, w, 1080, w * 4}, std::move(hold));
        }
    });

    std::vector<std::unique_ptr<RecordingEncoder>> encoders;
    for (int stream = 0; stream < 20; ++stream) {
        auto& enc = encoders.emplace_back(
            std::make_unique<RecordingEncoder>(platform::VideoEncoderConfig{1920, 1080, 60, 1}));
        intake.attach(enc.get());
        EXPECT_EQ(intake.dropped(), 0) << "the drop count restarts with each stream";
        ASSERT_TRUE(waitFor([&] { return enc->seqs().size() >= 20; }));
        intake.setBusy(true);
        ASSERT_TRUE(waitFor([&] { return intake.dropped() >= 1; }));
        const auto whileBusy = enc->seqs().size();
        ASSERT_TRUE(waitFor([&] { return intake.dropped() >= 10; }));
        // Once the gate drops frames, none gets through (one may still have been landing).
        EXPECT_LE(enc->seqs().size(), whileBusy + 1);
        intake.setBusy(false);
        ASSERT_TRUE(waitFor([&] { return enc->seqs().size() >= whileBusy + 20; }));
        intake.detach();
        enc->gone = true;
    }
    stop = true;
    render.join();

    for (const auto& enc : encoders) {
        const auto seqs = enc->seqs();
        for (std::size_t i = 0; i < seqs.size(); ++i) {
            ASSERT_EQ(seqs[i], i);
        }
        EXPECT_EQ(enc->callsAfterGone, 0);
    }
    EXPECT_EQ(holdsFreed, holdsMade);
}

// An encoder that holds every call at a gate the test opens.
class GatedEncoder final : public platform::VideoEncoder {
public:
    explicit GatedEncoder(platform::VideoEncoderConfig c) : config_(c) {}
    const platform::VideoEncoderConfig& config() const override { return config_; }
    void setOutput(Output) override {}
    void encode(const platform::BgraView&, std::uint64_t, std::shared_ptr<const void>) override {
        if (detachReturned) {
            ++startedAfterDetach;
        }
        std::unique_lock lock(m_);
        ++inside_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
        --inside_;
    }
    void requestKeyframe() override {}
    std::vector<std::uint8_t> parameterSets() const override { return {}; }
    int framesInFlight() const override { return 0; }

    // Until a call waits at the gate.
    void waitForACall() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return inside_ > 0; });
    }
    int inside() const {
        std::lock_guard lock(m_);
        return inside_;
    }
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

    std::atomic<bool> detachReturned{false};
    std::atomic<int> startedAfterDetach{0};

private:
    platform::VideoEncoderConfig config_;
    mutable std::mutex m_;  // guards inside_ and open_
    std::condition_variable cv_;
    int inside_ = 0;
    bool open_ = false;
};

// The host destroys the encoder as soon as detach() returns, so detach() waits for a call that
// is running: with the render thread held inside encode(), detach() on the host's thread does not
// return (its thread is seen asleep, blocked, with the call still inside) until the gate opens,
// and of the frames handed over after it returned none reaches the encoder.
TEST(RemoteVideoIntake, DetachWaitsForTheRunningEncodeAndNoneStartsAfter) {
    RemoteVideoIntake intake;
    GatedEncoder encoder({1920, 1080, 60, 1});
    intake.attach(&encoder);
    std::atomic<bool> stop{false};
    std::atomic<int> handedAfterDetach{0};
    std::thread render([&] {
        while (!stop) {
            const bool after = encoder.detachReturned;
            intake.frameReady({nullptr, 1920, 1080, 1920 * 4}, nullptr);
            handedAfterDetach += after ? 1 : 0;
        }
    });
    encoder.waitForACall();

    std::atomic<pid_t> hostTid{0};
    int insideAtReturn = -1;
    std::thread host([&] {
        hostTid = ::gettid();
        intake.detach();
        insideAtReturn = encoder.inside();
        encoder.detachReturned = true;
    });
    // Either detach() returned, or the host's thread went to sleep inside it: a thread that is
    // still on its way into detach() neither sleeps nor has returned.
    EXPECT_TRUE(test::processEventsUntil([&] {
        const pid_t tid = hostTid;
        return encoder.detachReturned || (tid != 0 && test::threadSleeps(tid).asleep);
    }));
    EXPECT_FALSE(encoder.detachReturned) << "detach() returned while encode() ran";
    EXPECT_EQ(encoder.inside(), 1);

    encoder.open();
    host.join();
    EXPECT_EQ(insideAtReturn, 0) << "detach() returned while encode() ran";
    // Frames keep coming after detach(): they are let go.
    EXPECT_TRUE(test::processEventsUntil([&] { return handedAfterDetach >= 100; }));
    stop = true;
    render.join();
    EXPECT_EQ(encoder.startedAfterDetach, 0);
}

}  // namespace
}  // namespace ovistra::testing
