#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace ovistra::platform {

// What the desktop plays, as it plays it (interleaved float samples, 48 kHz, stereo), and the
// local mute that keeps that sound off this computer's own speakers while it streams. One object
// for the run; its operations are called from one thread (the Remote Screen host's) and return at
// once or after a short exchange with the sound server.
class SoundCapture {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    // Left, right, left, ...; the samples are valid during the call only.
    using SampleSink = std::function<void(std::span<const float> interleaved)>;

    virtual ~SoundCapture() = default;

    // Why no capture can start now (the sound server cannot be reached), or none.
    virtual std::optional<std::string> unavailable() const = 0;
    // Starts capturing; samples go to `sink` on the audio thread ("vantor.remote.audio"), asked
    // of the server in reads of about `framesPerRead` frames, until stopCapture(). A failed start
    // logs "remote audio: start failed — " + why and stays quiet. A second start replaces the
    // first.
    virtual void startCapture(SampleSink sink, int framesPerRead) = 0;
    // After it returns no sample is delivered any more, and the sink is let go.
    virtual void stopCapture() = 0;
    // Other programs' sound stops reaching the speakers (and is still captured); nothing when
    // already engaged.
    virtual void engageLocalMute() = 0;
    // Their sound goes back where it played before; nothing when not engaged.
    virtual void restoreLocalMute() = 0;
};

}  // namespace ovistra::platform
