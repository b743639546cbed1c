#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/RenderLoop.h"

namespace ovistra {

// The Remote Screen host as the session controller uses it: the phone's link phase and glasses,
// the stream's start and end, the input target and the buffers the render loop draws into.
// The host itself (listener, pairing, secure channel, encoder) lives behind this interface.
class RemoteHost {
public:
    // The link as the user sees it.
    struct Phase {
        enum class Kind { confirm, connected, noGlasses, off, waiting, dropped };
        Kind kind = Kind::off;
        QString description;  // confirm, connected, noGlasses: the phone's description

        static Phase off() { return {Kind::off, {}}; }
        static Phase connected(QString d) { return {Kind::connected, std::move(d)}; }
        static Phase noGlasses(QString d) { return {Kind::noGlasses, std::move(d)}; }
        static Phase waiting() { return {Kind::waiting, {}}; }
        static Phase dropped() { return {Kind::dropped, {}}; }
        static Phase confirm(QString d) { return {Kind::confirm, std::move(d)}; }
        bool operator==(const Phase&) const = default;
    };

    struct GlassesSize {
        int width = 0;
        int height = 0;
        bool operator==(const GlassesSize&) const = default;
    };

    virtual ~RemoteHost() = default;

    // Delivered on the GUI thread whenever the phase changes.
    std::function<void(const Phase&)> onPhase;
    // The phone's glasses (all 0 when it lost them), on the GUI thread.
    std::function<void(int width, int height, double refreshHz)> onGlassesDisplay;

    // The glasses the phone last reported; none when none (a width of 0 or less).
    virtual std::optional<GlassesSize> glassesSize() = 0;
    virtual QString connectedDeviceDesc() = 0;
    // The display the phone's pointer and keys act on.
    virtual void setInputTarget(std::optional<std::uint32_t> displayId) = 0;
    // Returns at once; the host starts the encoder and the audio on its own queue.
    virtual void beginStreaming(int width, int height, int fps, std::int64_t bitrate) = 0;
    // Returns at once; nothing happens when it is not streaming.
    virtual void endStreaming(std::optional<QString> reason) = 0;
    // The buffers of the stream, for the render loop.
    virtual std::shared_ptr<RenderLoop::RemoteTarget> renderTarget() = 0;
};

}  // namespace ovistra
