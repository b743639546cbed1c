#pragma once

#include <memory>

#include "platform/ServiceAdvertiser.h"
#include "platform/SettingsStore.h"
#include "remote/RemoteHostCore.h"
#include "session/RemoteHost.h"

namespace ovistra {

class RemoteHostRuntime;

// The Remote Screen host the session speaks to: the host core on its "vantor.remote" thread
// (RemoteHostRuntime), the render loop's stream buffers, the paired-device store and the
// announcement on the local network.
class RemoteHostService final : public RemoteHost {
public:
    struct Backends {
        // Called on the remote thread; none: every stream start logs its failure.
        std::function<std::unique_ptr<platform::VideoEncoder>(const platform::VideoEncoderConfig&)>
            makeEncoder;
        // None: streams without sound. Owned here so that it outlives the host core, which
        // holds it by a raw pointer and stops its capture when it is destroyed.
        std::shared_ptr<SystemAudio> audio;
        // Called on the remote thread; none: the phone's input is dropped.
        std::function<void(QByteArrayView)> applyInput;
        // Called on the GUI thread (a session's start).
        std::function<void(std::optional<std::uint32_t>)> setInputTarget;
        // Announces the listener on the local network; none: not announced.
        std::shared_ptr<platform::ServiceAdvertiser> advertiser;
    };

    // The stable id of this computer as a host: the stored "remoteHostID", made once.
    static QString hostID(platform::SettingsStore& settings);

    RemoteHostService(platform::SettingsStore& settings, std::shared_ptr<RemoteDeviceStore> store,
                      Backends backends);
    ~RemoteHostService() override;

    std::optional<GlassesSize> glassesSize() override;
    QString connectedDeviceDesc() override;
    void setInputTarget(std::optional<std::uint32_t> displayId) override;
    void beginStreaming(int width, int height, int fps, std::int64_t bitrate) override;
    void endStreaming(std::optional<QString> reason) override;
    std::shared_ptr<RenderLoop::RemoteTarget> renderTarget() override;
    void startListening() override;
    void stopListening() override;
    void shutdown(std::chrono::milliseconds bound) override;
    // After shutdown(): its thread did not end within the bound and still runs.
    bool threadRunning() const;
    PairingCode newPairingToken() override;
    QString currentPIN() override;
    void pairingWindowClosed(std::uint64_t generation) override;
    std::optional<std::uint64_t> livePairingGeneration() override;
    void confirmPairing(bool allow) override;
    void revoke(const QString& deviceID) override;
    std::vector<RemoteDevice> pairedDevices() override;
    std::uint16_t port() override;
    QStringList localIPv4s() override;

private:
    class StreamTarget;

    std::shared_ptr<RemoteDeviceStore> store_;
    // Declared before the runtime: the backends (system audio above all) are destroyed after
    // the runtime has stopped and destroyed its core.
    Backends backends_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<StreamTarget> target_;
    std::shared_ptr<RemoteHostRuntime> runtime_;
};

}  // namespace ovistra
