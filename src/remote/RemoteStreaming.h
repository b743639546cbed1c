#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/LogSink.h"
#include "platform/BgraView.h"
#include "platform/Clock.h"
#include "platform/VideoEncoder.h"
#include "remote/RemoteHostIo.h"
#include "remote/RemoteProto.h"
#include "remote/RemoteVideoIntake.h"
#include "remote/SystemAudio.h"

namespace ovistra {

// The streaming half of the Remote Screen host: the stream's encoder and its video lane, the
// system sound, every send on the main link with the busy gate that drops frames while one is in
// flight, the ping, and the statistics of both sides. It works on the links the host core holds
// (`Links`) and is called on the core's thread; the encoder's output callback reaches further
// (see the lane below).
class RemoteStreaming {
public:
    using Task = std::function<void()>;

    // What this part sees of the core's links.
    class Links {
    public:
        virtual RemoteHostLink* mainLink() = 0;
        virtual RemoteHostLink* auxLink() = 0;
        // The phone on the main link is one the user allowed (a known or a newly paired one).
        virtual bool phoneAllowed() const = 0;
        // Queues a frame on the link; a phone that stops reading loses its link in there.
        virtual void sendOn(RemoteHostLink& link, QByteArray frame) = 0;

    protected:
        ~Links() = default;
    };

    struct Deps {
        RemoteHostIo* io = nullptr;
        platform::Clock* clock = nullptr;
        // A stream's encoder; null when it cannot be made.
        std::function<std::unique_ptr<platform::VideoEncoder>(const platform::VideoEncoderConfig&)>
            makeEncoder;
        SystemAudio* audio = nullptr;  // none: streams without sound
        // Runs a task on the core's thread later (encoder and audio output, from their threads).
        std::function<void(Task)> postToSelf;
        LogSink log;
        RemoteHostTimings timings;
        // Where rendered frames come in from other threads; made here when none.
        std::shared_ptr<RemoteVideoIntake> videoIntake;
    };

    RemoteStreaming(Deps deps, Links& links);
    ~RemoteStreaming();
    RemoteStreaming(const RemoteStreaming&) = delete;
    RemoteStreaming& operator=(const RemoteStreaming&) = delete;

    // ---- the stream ----
    void beginStreaming(int width, int height, int fps, std::int64_t bitrate);
    // The phone gets a streamStop when its channel is up; nothing without a stream.
    void endStreaming(const std::optional<QString>& reason);
    // A rendered frame of the stream; `hold` keeps its pixels alive until the encoder let go.
    void frameReady(const platform::BgraView& frame, std::shared_ptr<const void> hold);
    const std::shared_ptr<RemoteVideoIntake>& videoIntake() const { return intake_; }
    bool streaming() const { return encoder_ != nullptr; }

    // ---- sends on the main link ----
    // Queues a frame on the main link, through the busy gate; false when the link is gone.
    bool rawSend(QByteArray frame, bool isVideo);
    void sendSealed(RemoteMsg type, const QByteArray& json);
    // A send of that connection has left.
    void sendCompleted(RemoteHostIo::ConnId conn);
    // The lane: while it is open the encoder's thread seals and sends each unit itself (no
    // wake-up of this thread per frame). Closed before this thread seals or sends anything on
    // the main link; opened again, as a task of its own, once nothing is in flight or queued.
    void closeLane(bool flushRemainder);
    // A main link came or went: nothing is in flight on it.
    void mainLinkReset();

    // ---- what the phone says ----
    // The phone reported again during a stream: a new streamStart and a key frame follow.
    void phoneReported();
    void keyframeRequested();
    void handlePong(const QByteArray& payload);
    void handleStat(const QByteArray& payload);

    // ---- ping, from the handshake until the main link goes ----
    void startPing();
    void stopPing();

    struct Figures {
        double lastRTTMs = 0, lastE2EMs = 0, lastDecodeMs = 0;
        int clientDropped = 0, clientRecvFps = 0, dropped = 0;
    };
    Figures figures() const;

private:
    struct VideoLane;

    std::uint64_t nowMicros() const;
    std::uint64_t nowNanos() const;
    void log(const QString& line) const { writeLog(d_.log, line); }

    // Closes the lane before this thread seals anything on the main link itself; the rest of
    // the lane's last frame goes out first, which may end a link that stopped reading. The main
    // link when it is still there.
    RemoteHostLink* mainWithLaneClosed();
    // The same for a main link whose channel is up; null when there is none.
    RemoteHostLink* mainToSeal();
    void scheduleLaneOpen();
    void openLaneIfIdle();
    void takeLaneFigures();
    void sendVideo(platform::EncodedAccessUnit unit);
    void sendAudio(const std::vector<std::uint8_t>& packet);
    void pingTick();
    void writeStatLines();

    Deps d_;
    Links& links_;
    std::shared_ptr<bool> alive_;
    // The busy gate and drop count of the stream's frames live there.
    std::shared_ptr<RemoteVideoIntake> intake_;
    std::shared_ptr<VideoLane> lane_;
    bool laneOpenPosted_ = false;

    std::unique_ptr<platform::VideoEncoder> encoder_;
    std::uint64_t streamId_ = 0;
    bool streamStartSent_ = false;
    bool audioRunning_ = false;
    std::uint64_t audioSeq_ = 0;
    std::unique_ptr<platform::Timer> pingTimer_;
    QByteArray videoFrame_;  // reused frame buffer (the transport copies what it sends)

    // statistics
    double lastE2EMs_ = 0, lastDecodeMs_ = 0, lastRTTMs_ = 0;
    int clientDropped_ = 0, clientRecvFps_ = 0;
    std::uint64_t audioLastSendNs_ = 0;
    double audioGapMaxMs_ = 0;
    int audioGaps100_ = 0, audioFramesThisWindow_ = 0;
    std::int64_t sentBytesThisWindow_ = 0, maxFrameBytesThisWindow_ = 0;
    int statTick_ = 0;
    double encMsTotal_ = 0;
    int encMsCount_ = 0;
    double sendMsTotal_ = 0, sendMsMax_ = 0;
    int sendMsCount_ = 0;
};

}  // namespace ovistra
