#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/RenderLoop.h"
#include "remote/RemoteDeviceStore.h"
#include "session/RemotePhase.h"

namespace ovistra {

// The Remote Screen host as the session controller uses it: the phone's link phase and glasses,
// the stream's start and end, the input target and the buffers the render loop draws into.
// The host itself (listener, pairing, secure channel, encoder) lives behind this interface.
// Every member is called on the GUI thread; the reads wait a bounded time for the host's own
// thread and the rest return at once.
class RemoteHost {
public:
    using Phase = RemotePhase;

    struct GlassesSize {
        int width = 0;
        int height = 0;
        bool operator==(const GlassesSize&) const = default;
    };

    // Glasses at least this wide take Full-SBS, narrower ones Half-SBS: a 32:9 pair is 3840
    // wide, the widest 16:9 panels stay below.
    static constexpr int fullSBSMinWidth = 3000;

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

    // Listening for phones (and announcing the computer on the local network).
    virtual void startListening() = 0;
    virtual void stopListening() = 0;
    // Quitting: stops listening (a running stream gets its stop message) and ends the links,
    // waiting at most `bound`.
    virtual void shutdown(std::chrono::milliseconds bound) = 0;

    // A pairing window: the QR code's link and the PIN, usable for 120 s. Each window has its
    // own generation, so a window that was replaced never shows a stale code or closes the
    // newer one.
    struct PairingCode {
        QString link;  // empty when no window could be opened
        QString pin;
        std::uint64_t generation = 0;
    };
    virtual PairingCode newPairingToken() = 0;
    // The PIN of the open pairing window, "" when none.
    virtual QString currentPIN() = 0;
    virtual void pairingWindowClosed(std::uint64_t generation) = 0;
    // The generation whose code can still pair: not used by a phone, not replaced by a newer
    // window, not expired. None when no code can.
    virtual std::optional<std::uint64_t> livePairingGeneration() = 0;
    // The user's answer to a phone waiting in the confirm phase.
    virtual void confirmPairing(bool allow) = 0;
    // Forgets a paired phone; disconnects it when it is the one connected.
    virtual void revoke(const QString& deviceID) = 0;
    virtual std::vector<RemoteDevice> pairedDevices() = 0;
    // The listener's port (0 while not listening) and this computer's IPv4 addresses, for
    // entering them by hand.
    virtual std::uint16_t port() = 0;
    virtual QStringList localIPv4s() = 0;
};

}  // namespace ovistra
