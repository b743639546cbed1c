#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/LogSink.h"
#include "platform/AudioEncoder.h"
#include "platform/SoundCapture.h"
#include "remote/SystemAudio.h"

namespace ovistra {

// The system sound as the Remote Screen host takes it: the capture's samples encoded on the
// audio thread, one encoder a capture, so the sound backend and the encoder backend never meet.
// The local mute is the capture's.
class EncodedSystemAudio final : public SystemAudio {
public:
    // A new encoder for a capture; none, with the reason in `why`, when none can be made.
    using MakeEncoder = std::function<std::unique_ptr<platform::AudioEncoder>(std::string* why)>;

    EncodedSystemAudio(std::unique_ptr<platform::SoundCapture> capture, MakeEncoder makeEncoder,
                       LogSink log);

    // A capture that cannot start, or an encoder that cannot be made, logs "remote audio: start
    // failed — " + why and delivers nothing.
    void startCapture(PacketSink sink) override;
    void stopCapture() override { capture_->stopCapture(); }
    void engageLocalMute() override { capture_->engageLocalMute(); }
    void restoreLocalMute() override { capture_->restoreLocalMute(); }

private:
    std::unique_ptr<platform::SoundCapture> capture_;
    MakeEncoder makeEncoder_;
    LogSink log_;
};

}  // namespace ovistra
