#pragma once

#include <string>
#include <vector>

#include "platform/SystemAudio.h"

namespace ovistra::fakes {

// Records the calls in order ("start", "stop", "mute", "restore"; a second mute while muted and
// a restore while not muted record nothing, as the real route does nothing then). The test
// plays packets with `deliver`.
class FakeSystemAudio final : public platform::SystemAudio {
public:
    std::vector<std::string> calls;
    bool muted = false;

    bool capturing() const { return static_cast<bool>(sink_); }
    // Hands a packet to the capture's sink, as the audio thread would; false when not capturing.
    bool deliver(std::vector<std::uint8_t> packet) {
        if (!sink_) {
            return false;
        }
        sink_(std::move(packet));
        return true;
    }

    void startCapture(PacketSink sink) override {
        calls.push_back("start");
        sink_ = std::move(sink);
    }
    void stopCapture() override {
        calls.push_back("stop");
        sink_ = nullptr;
    }
    void engageLocalMute() override {
        if (!muted) {
            calls.push_back("mute");
            muted = true;
        }
    }
    void restoreLocalMute() override {
        if (muted) {
            calls.push_back("restore");
            muted = false;
        }
    }

private:
    PacketSink sink_;
};

}  // namespace ovistra::fakes
