/*
 * Assembles the set of backends that RemoteHostService runs on, and keeps the phone's input chain
 * alive behind two callbacks. A payload goes through the injector and its backend to XTest, and
 * the backend asks the chain for the current monitors when it needs them. Encoders are made later,
 * one per call, while the sound, input and advertiser objects are built at once.
 */
#include "app/RemoteHostBackends.h"

#include "app/remote/EncodedSystemAudio.h"
#include "app/remote/RemoteHostAdapters.h"
#include "platform/avahi/AvahiServiceAdvertiser.h"
#include "platform/ffmpeg/AacEncoder.h"
#include "platform/ffmpeg/X264VideoEncoder.h"
#include "platform/pulse/PulseSoundCapture.h"
#include "platform/x11/X11Monitors.h"
#include "platform/x11/XTestInputInjector.h"

namespace ovistra {

namespace {

// The phone's input from the decoded message down to XTest. Made on the GUI thread; `apply`
// runs on the remote thread only, the target is one atomic value the GUI thread sets.
struct RemoteInputChain {
    std::unique_ptr<platform::InputInjector> xtest;
    // The monitors are read on the remote thread, over a connection only it uses.
    platform::x11::ConnectionPtr monitors;
    // Members are destroyed in reverse order, so the injector goes before this backend, and this
    // before the XTest object it was built on.
    std::unique_ptr<InjectorInputBackend> backend;
    std::unique_ptr<RemoteInputInjector> injector;

    // The backend's callback captures `this`; a copied or moved chain would leave it pointing at
    // the old object.
    RemoteInputChain(const RemoteInputChain&) = delete;
    RemoteInputChain& operator=(const RemoteInputChain&) = delete;
    RemoteInputChain(bool waylandSession, const LogSink& log)
        : xtest(platform::x11::createXTestInputInjector(nullptr, waylandSession)) {
        backend = std::make_unique<InjectorInputBackend>(
            *xtest, [this] { return displays(); }, log);
        injector = std::make_unique<RemoteInputInjector>(*backend, log);
    }

    std::vector<RemoteInputDisplay> displays() {
        // Opened on first use, so the connection is made on the calling thread. A failed attempt
        // leaves it null: the list is empty and the next call tries again.
        if (!monitors) {
            monitors = platform::x11::connectToDisplay(nullptr);
            if (!monitors) {
                return {};
            }
        }
        std::vector<RemoteInputDisplay> out;
        for (const auto& m : platform::x11::queryMonitors(
                 monitors.get(), platform::x11::firstScreen(monitors.get())->root)) {
            out.push_back({m.id, m.primary, QRect(m.x, m.y, m.width, m.height)});
        }
        return out;
    }
};

}  // namespace

RemoteHostService::Backends makeRemoteHostBackends(bool waylandSession, const LogSink& log) {
    RemoteHostService::Backends b;
    // `log` is captured by value, since this runs long after the caller's reference may have
    // ended.
    b.makeEncoder = [log](const platform::VideoEncoderConfig& config) {
        return platform::ffmpeg::createX264Encoder(config, remoteParameterSetRewriter(), log);
    };
    b.audio = std::make_unique<EncodedSystemAudio>(
        platform::pulse::createPulseSoundCapture(nullptr, platform::pulse::defaultRouteStatePath(),
                                                 log),
        [](std::string* why) -> std::unique_ptr<platform::AudioEncoder> {
            auto aac = platform::ffmpeg::AacEncoder::create();
            if (!aac && why != nullptr) {
                *why = "no AAC encoder in libavcodec";
            }
            return aac;
        },
        log);
    // Shared by both callbacks below: std::function needs copyable captures, and the chain lives
    // until the last copy of either is gone.
    auto input = std::make_shared<RemoteInputChain>(waylandSession, log);
    b.applyInput = [input](QByteArrayView payload) { input->injector->apply(payload); };
    b.setInputTarget = [input](std::optional<std::uint32_t> id) {
        input->injector->setTargetDisplay(id);
    };
    b.advertiser =
        std::shared_ptr<platform::ServiceAdvertiser>(platform::makeAvahiServiceAdvertiser(log));
    return b;
}

}  // namespace ovistra
