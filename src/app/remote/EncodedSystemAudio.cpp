#include "app/remote/EncodedSystemAudio.h"

#include <utility>

namespace ovistra {

EncodedSystemAudio::EncodedSystemAudio(std::unique_ptr<platform::SoundCapture> capture,
                                       MakeEncoder makeEncoder, LogSink log)
    : capture_(std::move(capture)), makeEncoder_(std::move(makeEncoder)), log_(std::move(log)) {}

void EncodedSystemAudio::startCapture(PacketSink sink) {
    capture_->stopCapture();
    const auto fail = [this](const std::string& why) {
        if (log_) {
            log_("remote audio: start failed \u2014 " + why);
        }
    };
    // A sound server that cannot be reached is the reason given, also when no encoder could be
    // made either.
    if (auto why = capture_->unavailable()) {
        fail(*why);
        return;
    }
    std::string why;
    std::unique_ptr<platform::AudioEncoder> encoder = makeEncoder_ ? makeEncoder_(&why) : nullptr;
    if (!encoder) {
        fail(why);
        return;
    }
    // Each read asks the server for one encoder frame (1024 samples a channel, about 21 ms of
    // sound), so a packet leaves as soon as its samples are in. The encoder lives with the sink:
    // the capture lets both go when it stops.
    const int framesPerRead = encoder->frameSamples();
    capture_->startCapture(
        [encoder = std::shared_ptr<platform::AudioEncoder>(std::move(encoder)),
         sink = std::move(sink)](std::span<const float> samples) {
            for (auto& packet : encoder->encode(samples)) {
                if (sink) {
                    sink(std::move(packet));
                }
            }
        },
        framesPerRead);
}

}  // namespace ovistra
