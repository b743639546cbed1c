#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/SoundCapture.h"

namespace ovistra::fakes {

// Records the calls in order ("start", "stop", "mute", "restore"); the test plays samples into
// a running capture with `play` and says with `down` why none can start.
class FakeSoundCapture final : public platform::SoundCapture {
public:
    std::vector<std::string> calls;
    std::optional<std::string> down;
    int framesPerRead = 0;

    bool capturing() const { return static_cast<bool>(sink_); }
    // Hands samples to the capture's sink, as the audio thread would; false when not capturing.
    bool play(std::span<const float> samples) {
        if (!sink_) {
            return false;
        }
        sink_(samples);
        return true;
    }

    std::optional<std::string> unavailable() const override { return down; }
    void startCapture(SampleSink sink, int frames) override {
        calls.push_back("start");
        sink_ = std::move(sink);
        framesPerRead = frames;
    }
    void stopCapture() override {
        calls.push_back("stop");
        sink_ = nullptr;
    }
    void engageLocalMute() override { calls.push_back("mute"); }
    void restoreLocalMute() override { calls.push_back("restore"); }

private:
    SampleSink sink_;
};

}  // namespace ovistra::fakes
