#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ovistra {

// What the desktop plays, as a stream of AAC-LC packets (48 kHz, stereo, 160 kbit/s, 1024
// samples a channel each, raw: no transport header), and the local mute that keeps that sound
// off this computer's own speakers while it streams: the sound the Remote Screen host streams,
// made by the application from a platform::SoundCapture and a platform::AudioEncoder. One object
// for the run; its operations are called from one thread (the Remote Screen host's) and return at
// once or after a short exchange with the sound server.
class SystemAudio {
public:
    using PacketSink = std::function<void(std::vector<std::uint8_t> packet)>;

    virtual ~SystemAudio() = default;

    // Starts capturing; packets go to `sink` on the audio thread ("vantor.remote.audio") until
    // stopCapture(). A failed start logs "remote audio: start failed — " + why and stays quiet.
    // A second start replaces the first.
    virtual void startCapture(PacketSink sink) = 0;
    // After it returns no packet is delivered any more.
    virtual void stopCapture() = 0;
    // Other programs' sound stops reaching the speakers (and is still captured); nothing when
    // already engaged.
    virtual void engageLocalMute() = 0;
    // Their sound goes back where it played before; nothing when not engaged.
    virtual void restoreLocalMute() = 0;
};

}  // namespace ovistra
