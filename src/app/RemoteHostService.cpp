#include "app/RemoteHostService.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUuid>
#include <mutex>

#include "common/AppLog.h"
#include "engine/PixelBuffer.h"
#include "remote/RemoteDeviceStore.h"
#include "remote/RemoteHostInfo.h"
#include "remote/RemoteHostRuntime.h"

namespace ovistra {

namespace {

constexpr std::string_view kHostIDKey = "remoteHostID";
// Frames the render loop may hold at once: one being drawn, one being encoded, one spare.
constexpr int kStreamBuffers = 3;
// The user pressed "Remove" and waits for the row to go; the host's thread answers in far less.
constexpr std::chrono::milliseconds kRevokeBound{1000};

RemoteHost::Phase toPhase(const RemoteLinkPhase& p) {
    using K = RemoteLinkPhase::Kind;
    switch (p.kind) {
        case K::confirm:
            return RemoteHost::Phase::confirm(p.description);
        case K::connected:
            return RemoteHost::Phase::connected(p.description);
        case K::noGlasses:
            return RemoteHost::Phase::noGlasses(p.description);
        case K::off:
            return RemoteHost::Phase::off();
        case K::waiting:
            return RemoteHost::Phase::waiting();
        case K::dropped:
            return RemoteHost::Phase::dropped();
    }
    return RemoteHost::Phase::off();
}

}  // namespace

// The stream's buffers: a pool of the stream's size while a stream runs, none otherwise.
class RemoteHostService::StreamTarget final : public RenderLoop::RemoteTarget {
public:
    // The render loop may keep this target a little longer than the host lives.
    explicit StreamTarget(std::weak_ptr<RemoteVideoIntake> intake) : intake_(std::move(intake)) {}

    void setSize(int width, int height) {
        std::lock_guard lock(m_);
        pool_ = width > 0 && height > 0 ? PixelBufferPool::create(width, height, kStreamBuffers)
                                        : nullptr;
    }

    std::shared_ptr<PixelBuffer> dequeueRenderTarget() override {
        std::lock_guard lock(m_);
        return pool_ ? pool_->acquire() : nullptr;
    }

    // On the render thread: the frame goes to the encoder from here.
    void frameReady(std::shared_ptr<PixelBuffer> buffer) override {
        auto intake = intake_.lock();
        if (!buffer || !intake) {
            return;
        }
        const platform::BgraView view{buffer->bytes().data(), buffer->width, buffer->height,
                                      buffer->bytesPerRow};
        intake->frameReady(view, std::move(buffer));
    }

private:
    std::weak_ptr<RemoteVideoIntake> intake_;
    std::mutex m_;
    std::shared_ptr<PixelBufferPool> pool_;
};

QString RemoteHostService::hostID(platform::SettingsStore& settings) {
    if (auto stored = settings.stringValue(kHostIDKey)) {
        return QString::fromStdString(*stored);
    }
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    settings.set(kHostIDKey, id.toStdString());
    return id;
}

RemoteHostService::RemoteHostService(platform::SettingsStore& settings,
                                     std::shared_ptr<RemoteDeviceStore> store, Backends backends)
    : store_(std::move(store)),
      backends_(std::move(backends)),
      alive_(std::make_shared<bool>(true)) {
    RemoteHostCore::Deps deps;
    deps.clock = &platform::Clock::system();
    deps.store = store_.get();
    deps.makeEncoder = backends_.makeEncoder;
    deps.audio = backends_.audio.get();
    deps.applyInput = backends_.applyInput;
    deps.postToMain = [](RemoteHostCore::Task task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    };
    deps.log = [](std::string_view line) { AppLog::write(line); };
    deps.hostName = [] { return RemoteHostInfo::computerName(); };
    deps.localIPv4s = [] { return RemoteHostInfo::localIPv4s(); };
    deps.hostID = hostID(settings);
    if (auto advertiser = backends_.advertiser) {
        // Called on the remote thread; the advertiser outlives the runtime (stopped first).
        deps.advertise = [advertiser](std::uint16_t port) {
            QString name = RemoteHostInfo::computerName();
            advertiser->publish(
                RemoteHostInfo::serviceName(name.isEmpty() ? QStringLiteral("Mac") : name)
                    .toStdString(),
                "_ovistra._tcp", port);
        };
        deps.withdraw = [advertiser] { advertiser->withdraw(); };
    }
    std::weak_ptr<bool> alive = alive_;
    // The callbacks run on the GUI thread, where this object is destroyed too.
    auto onPhase = [this, alive](const RemoteLinkPhase& p) {
        if (!alive.expired() && RemoteHost::onPhase) {
            RemoteHost::onPhase(toPhase(p));
        }
    };
    auto onGlasses = [this, alive](int w, int h, double hz) {
        if (!alive.expired() && onGlassesDisplay) {
            onGlassesDisplay(w, h, hz);
        }
    };
    runtime_ = std::make_shared<RemoteHostRuntime>(std::move(deps), std::move(onPhase),
                                                   std::move(onGlasses));
    target_ = std::make_shared<StreamTarget>(runtime_->videoIntake());
}

RemoteHostService::~RemoteHostService() {
    alive_.reset();
    target_->setSize(0, 0);
    runtime_->stop(std::chrono::milliseconds(1000));
}

std::optional<RemoteHost::GlassesSize> RemoteHostService::glassesSize() {
    auto size = runtime_->call<std::optional<std::pair<int, int>>>(
        [](RemoteHostCore& c) { return c.glassesSize(); });
    if (!size || !*size) {
        return std::nullopt;
    }
    return GlassesSize{(*size)->first, (*size)->second};
}

QString RemoteHostService::connectedDeviceDesc() {
    return runtime_->call<QString>([](RemoteHostCore& c) { return c.connectedDeviceDesc(); })
        .value_or(QStringLiteral("-"));
}

void RemoteHostService::setInputTarget(std::optional<std::uint32_t> displayId) {
    if (backends_.setInputTarget) {
        backends_.setInputTarget(displayId);
    }
}

void RemoteHostService::beginStreaming(int width, int height, int fps, std::int64_t bitrate) {
    target_->setSize(width, height);
    runtime_->post([=](RemoteHostCore& c) { c.beginStreaming(width, height, fps, bitrate); });
}

void RemoteHostService::endStreaming(std::optional<QString> reason) {
    target_->setSize(0, 0);
    runtime_->post([reason = std::move(reason)](RemoteHostCore& c) { c.endStreaming(reason); });
}

std::shared_ptr<RenderLoop::RemoteTarget> RemoteHostService::renderTarget() {
    return target_;
}

void RemoteHostService::startListening() {
    runtime_->post([](RemoteHostCore& c) { c.startListening(); });
}

void RemoteHostService::stopListening() {
    runtime_->post([](RemoteHostCore& c) { c.stopListening(); });
}

void RemoteHostService::shutdown(std::chrono::milliseconds bound) {
    target_->setSize(0, 0);
    runtime_->stop(bound);
}

bool RemoteHostService::threadRunning() const {
    return runtime_->threadRunning();
}

RemoteHost::PairingCode RemoteHostService::newPairingToken() {
    auto w = runtime_->call<RemoteHostCore::PairingWindow>(
        [](RemoteHostCore& c) { return c.newPairingToken(); });
    if (!w) {
        return {};
    }
    return {w->link, w->pin, w->generation};
}

QString RemoteHostService::currentPIN() {
    return runtime_->call<QString>([](RemoteHostCore& c) { return c.currentPIN(); })
        .value_or(QString());
}

void RemoteHostService::pairingWindowClosed(std::uint64_t generation) {
    runtime_->post([generation](RemoteHostCore& c) { c.pairingWindowClosed(generation); });
}

std::optional<std::uint64_t> RemoteHostService::livePairingGeneration() {
    return runtime_
        ->call<std::optional<std::uint64_t>>(
            [](RemoteHostCore& c) { return c.livePairingGeneration(); })
        .value_or(std::nullopt);
}

void RemoteHostService::confirmPairing(bool allow) {
    runtime_->post([allow](RemoteHostCore& c) { c.confirmPairing(allow); });
}

void RemoteHostService::revoke(const QString& deviceID) {
    // On the host's thread and waited for: the connected phone has its E_REVOKED and its link is
    // gone before the caller shows the list without it, and no proof of that id slips in
    // between the store's removal and the disconnect.
    const auto done = runtime_->call<bool>(
        [deviceID](RemoteHostCore& c) { return c.revokeDevice(deviceID); }, kRevokeBound);
    if (!done) {
        // The host is stopped (no link to end) or busy past the bound: the store forgets the
        // phone here, and the task still queued ends the link when it runs.
        store_->remove(deviceID);
    }
}

std::vector<RemoteDevice> RemoteHostService::pairedDevices() {
    return store_->all();
}

std::uint16_t RemoteHostService::port() {
    return static_cast<std::uint16_t>(
        runtime_->call<int>([](RemoteHostCore& c) { return int(c.port()); }).value_or(0));
}

QStringList RemoteHostService::localIPv4s() {
    return RemoteHostInfo::localIPv4s();
}

}  // namespace ovistra
