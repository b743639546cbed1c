/*
 * Runs one screen stream to the phone: video, audio, pings and the statistics log. An encoded unit
 * takes one of two paths. While the lane is open, the encoder's thread seals and writes it
 * directly; otherwise it is posted to the core's thread, which sends it through sendVideo and
 * rawSend. Everything else sealed for the main link closes the lane first, and the lane reopens
 * only once the link is idle. The stream id and the alive flag let callbacks that arrive late
 * recognise that their stream or this object is gone.
 */
#include "remote/RemoteStreaming.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "remote/RemoteMessages.h"

namespace ovistra {

// Shared by this thread and the encoder's. While open, the encoder's thread seals each unit
// with the main link's channel and writes it straight to the connection; this thread closes it
// (waiting for a write under way) before it seals or sends anything on that link itself, so the
// channel's counter and the bytes on the wire keep one order.
struct RemoteStreaming::VideoLane {
    // Tells the encoder's callback what is left to do: nothing for sent, have the core's thread
    // flush the remainder for partial, and hand over the whole unit for closed.
    enum class Result { sent, partial, closed };

    std::mutex m;  // guards every field
    bool open = false;
    // The stream the lane was opened for. A unit from another stream does not match and takes the
    // posted path, where it is dropped.
    std::uint64_t stream = 0;
    RemoteSecureChannel* channel = nullptr;  // the main link's, while open
    RemoteHostIo::DirectWriter write;        // the main connection's, while open
    // Units handed to this thread and not handled yet: the lane stays shut until they are out,
    // so no later unit overtakes them.
    int posted = 0;
    // What the network did not take of the lane's last frame; it goes out before anything else.
    QByteArray remainder;
    QByteArray frame;  // reused
    // Figures of the frames sent here, taken into the statistics window by this thread.
    std::int64_t bytes = 0, maxFrameBytes = 0;
    double encMsTotal = 0, sendMsTotal = 0, sendMsMax = 0;
    int encMsCount = 0, sendMsCount = 0;

    // Encoder's thread, with `m` held and the lane open.
    Result send(const platform::EncodedAccessUnit& unit, platform::Clock& clock) {
        const auto micros = [&] {
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  clock.now().time_since_epoch())
                                                  .count());
        };
        char time[8];
        const std::uint64_t started = micros();
        // One reading serves twice: as the time prefix the phone receives and as the start of the
        // send measurement.
        RemoteProto::putU64(time, started);
        const QByteArrayView body(reinterpret_cast<const char*>(unit.bytes.data()),
                                  static_cast<qsizetype>(unit.bytes.size()));
        // A refusal leaves the channel's counter unchanged and nothing written, so the unit can
        // still be handed over whole.
        if (!channel->sealFrameInto(frame, RemoteMsg::video,
                                    unit.keyframe ? RemoteProto::flagKeyframe : 0, unit.seq,
                                    QByteArrayView(time, sizeof time), body)) {
            open = false;
            return Result::closed;  // this thread's own path meets the same refusal
        }
        const std::int64_t n = write(frame);
        encMsTotal += unit.encodeMs;
        encMsCount += 1;
        maxFrameBytes = std::max<std::int64_t>(maxFrameBytes, frame.size());
        if (n == frame.size()) {
            bytes += n;
            const double ms = static_cast<double>(micros() - started) / 1e3;
            sendMsTotal += ms;
            sendMsMax = std::max(sendMsMax, ms);
            sendMsCount += 1;
            return Result::sent;
        }
        // Any short write shuts the lane at once, so the next unit cannot be written into the
        // middle of this frame.
        open = false;
        if (n < 0) {
            return Result::sent;  // the connection is gone; the transport tells this thread
        }
        // Only the accepted part is counted here; rawSend counts the rest when it goes out. Of a
        // 10,000-byte frame with 4,000 taken, 4,000 are added now and 6,000 later. The send time
        // is likewise left to sendCompleted.
        bytes += n;
        remainder = QByteArray(frame.constData() + n, frame.size() - n);
        return Result::partial;
    }
};

// The intake is taken from d_ because `deps` has already been moved from, so d_ must be declared
// ahead of intake_ in the class.
RemoteStreaming::RemoteStreaming(Deps deps, Links& links)
    : d_(std::move(deps)),
      links_(links),
      alive_(std::make_shared<bool>(true)),
      intake_(d_.videoIntake ? d_.videoIntake : std::make_shared<RemoteVideoIntake>()),
      lane_(std::make_shared<VideoLane>()) {}

RemoteStreaming::~RemoteStreaming() {
    *alive_ = false;
    // Waits for a write under way on the encoder's thread, then drops the lane's pointer to the
    // channel. The remainder is discarded, as nothing more is sent from here.
    closeLane(false);
    intake_->detach();
    intake_->setBusy(false);
    if (encoder_) {
        // The encoder may outlive this object elsewhere, so its callback is taken away.
        encoder_->setOutput({});
    }
    if (audioRunning_ && d_.audio) {
        d_.audio->stopCapture();
        d_.audio->restoreLocalMute();
    }
}

std::uint64_t RemoteStreaming::nowNanos() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(d_.clock->now().time_since_epoch())
            .count());
}

std::uint64_t RemoteStreaming::nowMicros() const {
    return nowNanos() / 1000;
}

RemoteStreaming::Figures RemoteStreaming::figures() const {
    return {lastRTTMs_,     lastE2EMs_,     lastDecodeMs_,
            clientDropped_, clientRecvFps_, intake_->dropped()};
}

// ---------------------------------------------------------------- sends on the main link

void RemoteStreaming::mainLinkReset() {
    // Completions for a connection that is no longer the main link are ignored by sendCompleted,
    // so a busy mark set for it would otherwise hold back new frames.
    intake_->setBusy(false);
}

// Completions are matched to frames purely by order: the front of inFlight is the oldest frame.
// Entries without a start time belong to non-video frames, which free the intake but do not count
// towards the write times.
void RemoteStreaming::sendCompleted(RemoteHostIo::ConnId conn) {
    RemoteHostLink* main = links_.mainLink();
    if (!main || main->id != conn || main->inFlight.empty()) {
        return;
    }
    const auto started = main->inFlight.front();
    main->inFlight.pop_front();
    intake_->setBusy(false);
    if (started) {
        const double ms = static_cast<double>(nowNanos() - *started) / 1e6;
        sendMsTotal_ += ms;
        sendMsCount_ += 1;
        sendMsMax_ = std::max(sendMsMax_, ms);
    }
    // The lane needs an empty queue, so this is the moment at which it may become possible to open
    // it again.
    if (main->inFlight.empty()) {
        scheduleLaneOpen();
    }
}

// The link is looked up after closing, not before, because closing may send the remainder and the
// link can be gone after a send.
RemoteHostLink* RemoteStreaming::mainWithLaneClosed() {
    closeLane(true);
    return links_.mainLink();
}

// Callers must get the link here before sealing, not after: a frame sealed while the lane is open
// could reach the wire behind one with a higher counter, and the phone would then refuse it. The
// channel is tested before the lane is touched, so a call that cannot seal leaves the lane open.
RemoteHostLink* RemoteStreaming::mainToSeal() {
    const RemoteHostLink* main = links_.mainLink();
    if (!main || !main->channel) {
        return nullptr;
    }
    return mainWithLaneClosed();
}

// Takes a finished frame, which must have been sealed with the lane already closed. Closing the
// lane here can call back into this method with the remainder, but only one level deep, since
// closeLane empties the remainder before it sends it.
bool RemoteStreaming::rawSend(QByteArray frame, bool isVideo) {
    if (!links_.mainLink()) {
        return false;
    }
    RemoteHostLink* main = mainWithLaneClosed();
    if (!main) {
        return false;
    }
    intake_->setBusy(true);
    // Read now because the frame is moved away below.
    const auto size = static_cast<std::int64_t>(frame.size());
    sentBytesThisWindow_ += size;
    if (isVideo) {
        maxFrameBytesThisWindow_ = std::max(maxFrameBytesThisWindow_, size);
    }
    // Queued ahead of the send, so the entry exists whenever the completion is reported.
    main->inFlight.push_back(isVideo ? std::optional(nowNanos()) : std::nullopt);
    links_.sendOn(*main, std::move(frame));
    // False tells the caller that the link did not survive the send.
    return links_.mainLink() != nullptr;
}

void RemoteStreaming::sendSealed(RemoteMsg type, const QByteArray& json) {
    RemoteHostLink* main = mainToSeal();
    if (!main) {
        return;
    }
    auto frame = main->channel->sealFrame(type, RemoteProto::flagJSON, 0, json);
    if (frame) {
        rawSend(std::move(*frame), false);
    }
}

// ---------------------------------------------------------------- the stream

void RemoteStreaming::beginStreaming(int width, int height, int fps, std::int64_t bitrate) {
    // A running stream is fully ended first, so two encoders never feed one link. With no stream
    // running this does nothing.
    endStreaming(std::nullopt);
    const platform::VideoEncoderConfig config{width, height, fps, bitrate};
    auto enc = d_.makeEncoder ? d_.makeEncoder(config) : nullptr;
    if (!enc) {
        log(QStringLiteral("remote: encoder create FAILED %1x%2").arg(width).arg(height));
        return;
    }
    // The id moves on both here and in endStreaming: if stream 5 ends the id becomes 6, and the
    // next stream is 7. Callbacks that captured 5 can therefore never match again.
    const std::uint64_t stream = ++streamId_;
    std::weak_ptr<bool> alive = alive_;
    auto post = d_.postToSelf;
    // Runs on the encoder's thread (which may outlive this part): `this` only behind `alive` on
    // the core's thread.
    enc->setOutput([this, alive, post, stream, lane = lane_, intake = intake_,
                    clock = d_.clock](platform::EncodedAccessUnit unit) {
        // Starts as closed, so a shut lane or another stream's unit falls through to the posted
        // path.
        auto result = VideoLane::Result::closed;
        {
            std::lock_guard lock(lane->m);
            if (lane->open && lane->stream == stream) {
                result = lane->send(unit, *clock);
            }
            if (result == VideoLane::Result::closed) {
                // Counted under the same lock that found the lane shut. Otherwise the lane could
                // open between the two steps and let a later unit overtake this one.
                ++lane->posted;
            } else if (result == VideoLane::Result::partial) {
                // New frames wait until the rest is out. Set before the lock goes, so the
                // host's thread, which sends the rest under it, clears the gate after this.
                intake->setBusy(true);
            }
        }
        if (result == VideoLane::Result::sent) {
            return;
        }
        if (result == VideoLane::Result::partial) {
            // The rest goes out from the core's thread.
            if (post) {
                post([this, alive] {
                    if (auto a = alive.lock(); a && *a) {
                        // Closing is what sends the remainder. If the core's thread has already
                        // closed the lane for another reason, there is nothing left and this does
                        // nothing.
                        closeLane(true);
                    }
                });
            }
            return;
        }
        auto deliver = [this, alive, stream, lane, unit = std::move(unit)]() mutable {
            {
                std::lock_guard lock(lane->m);
                // Done before the alive check, so every handed-over unit is counted down once,
                // even if it is then dropped. The closure shares ownership of the lane, so the
                // lane still exists here.
                --lane->posted;
            }
            auto a = alive.lock();
            if (!a || !*a) {
                return;
            }
            if (stream == streamId_ && encoder_) {
                sendVideo(std::move(unit));
            } else {
                // A stale unit is dropped, but it may have been the last one keeping the lane
                // shut, so opening has to be tried again.
                scheduleLaneOpen();
            }
        };
        if (post) {
            post(std::move(deliver));
        } else {
            deliver();
        }
    });
    encoder_ = std::move(enc);
    // Attached only now, when the encoder has its output callback and encoder_ is set. The intake
    // gets a plain pointer, which is why it must be detached before the encoder is released.
    intake_->attach(encoder_.get());
    // Keeps the lane shut for the start of the stream: the first units must pass through
    // sendVideo, which sends streamStart ahead of them.
    streamStartSent_ = false;
    clientRecvFps_ = 0;
    audioLastSendNs_ = 0;
    audioGapMaxMs_ = 0;
    audioGaps100_ = 0;
    audioFramesThisWindow_ = 0;
    if (d_.audio) {
        // Audio does not use the lane. Each packet goes to the core's thread and is dropped there
        // if its stream has ended in the meantime.
        d_.audio->startCapture([this, alive, post, stream](std::vector<std::uint8_t> packet) {
            auto deliver = [this, alive, stream, packet = std::move(packet)] {
                auto a = alive.lock();
                if (a && *a && stream == streamId_ && encoder_) {
                    sendAudio(packet);
                }
            };
            if (post) {
                post(std::move(deliver));
            } else {
                deliver();
            }
        });
        d_.audio->engageLocalMute();
        audioRunning_ = true;
    }
    log(QStringLiteral("remote: streaming %1x%2@%3 H.264 %4 kbps")
            .arg(width)
            .arg(height)
            .arg(fps)
            .arg(bitrate / 1000));
}

void RemoteStreaming::endStreaming(const std::optional<QString>& reason) {
    if (!encoder_) {
        return;
    }
    // Must come first: the rest of a half-written frame has to go out before streamStop, or the
    // phone would read the new header as payload.
    closeLane(true);
    intake_->detach();
    encoder_->setOutput({});
    encoder_.reset();
    // Makes units and packets that are already posted stale.
    ++streamId_;
    if (audioRunning_ && d_.audio) {
        d_.audio->stopCapture();
        d_.audio->restoreLocalMute();
    }
    audioRunning_ = false;
    streamStartSent_ = false;
    // Sent last, when no more video can follow it. The lane cannot reopen behind it either, as
    // scheduleLaneOpen refuses without an encoder.
    if (const RemoteHostLink* main = links_.mainLink(); main && main->channel) {
        sendSealed(RemoteMsg::streamStop, RemoteMessages::streamStop(reason));
    }
    log(QStringLiteral("remote: streaming stopped") +
        (reason ? QStringLiteral(" (") + *reason + QStringLiteral(")") : QString()));
}

void RemoteStreaming::frameReady(const platform::BgraView& frame,
                                 std::shared_ptr<const void> hold) {
    intake_->frameReady(frame, std::move(hold));
}

void RemoteStreaming::closeLane(bool flushRemainder) {
    QByteArray rest;
    {
        // Taking the lock waits for a send in progress on the encoder's thread; after this block
        // that thread can no longer reach the channel or the writer.
        std::lock_guard lock(lane_->m);
        lane_->open = false;
        lane_->channel = nullptr;
        lane_->write = {};
        rest.swap(lane_->remainder);
    }
    // Sent outside the lock because rawSend calls closeLane again, and locking this mutex twice on
    // one thread would deadlock.
    if (flushRemainder && !rest.isEmpty() && links_.mainLink()) {
        rawSend(std::move(rest), true);
    }
}

// At most one attempt is pending at a time. It is posted, not run on the spot, so the caller
// finishes its own work on the link first.
void RemoteStreaming::scheduleLaneOpen() {
    if (laneOpenPosted_ || !d_.postToSelf || !encoder_ || !streamStartSent_) {
        return;
    }
    laneOpenPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    d_.postToSelf([this, alive] {
        if (auto a = alive.lock(); a && *a) {
            laneOpenPosted_ = false;
            openLaneIfIdle();
        }
    });
}

// The lane writes past the transport's queue, so it may open only when nothing is in flight or
// queued; otherwise its bytes could land ahead of, or inside, an earlier frame.
void RemoteStreaming::openLaneIfIdle() {
    RemoteHostLink* main = links_.mainLink();
    if (!encoder_ || !streamStartSent_ || !main || !main->channel || !links_.phoneAllowed() ||
        !main->inFlight.empty() || d_.io->queuedBytes(main->id) != 0) {
        return;
    }
    auto write = d_.io->directWriter(main->id);
    if (!write) {
        return;
    }
    std::lock_guard lock(lane_->m);
    // Tested under the lock because the encoder's thread changes both. Giving up is not final: the
    // next completed send schedules another attempt.
    if (lane_->posted != 0 || !lane_->remainder.isEmpty()) {
        return;
    }
    lane_->open = true;
    lane_->stream = streamId_;
    // Points into the link itself, so the lane must be closed before the main link or its channel
    // goes away.
    lane_->channel = &*main->channel;
    lane_->write = std::move(write);
}

// Adds the lane's sums to the window and keeps the larger of the maxima, then zeroes them under
// the same lock, so no frame is counted twice or lost between windows.
void RemoteStreaming::takeLaneFigures() {
    std::lock_guard lock(lane_->m);
    VideoLane& l = *lane_;
    sentBytesThisWindow_ += l.bytes;
    maxFrameBytesThisWindow_ = std::max(maxFrameBytesThisWindow_, l.maxFrameBytes);
    encMsTotal_ += l.encMsTotal;
    encMsCount_ += l.encMsCount;
    sendMsTotal_ += l.sendMsTotal;
    sendMsCount_ += l.sendMsCount;
    sendMsMax_ = std::max(sendMsMax_, l.sendMsMax);
    l.bytes = l.maxFrameBytes = 0;
    l.encMsTotal = l.sendMsTotal = l.sendMsMax = 0;
    l.encMsCount = l.sendMsCount = 0;
}

void RemoteStreaming::sendVideo(platform::EncodedAccessUnit unit) {
    // Sends any remainder ahead of this unit and takes the channel back before it is used for
    // sealing.
    closeLane(true);
    encMsTotal_ += unit.encodeMs;
    encMsCount_ += 1;
    RemoteHostLink* main = links_.mainLink();
    // Nothing of the stream reaches a phone the user has not allowed.
    if (!main || !main->channel || !encoder_ || !links_.phoneAllowed()) {
        return;
    }
    // The phone gets the picture size, rate and parameter sets ahead of the first unit. This
    // repeats whenever phoneReported has cleared the flag.
    if (!streamStartSent_) {
        streamStartSent_ = true;
        const auto& c = encoder_->config();
        const auto csd = encoder_->parameterSets();
        sendSealed(
            RemoteMsg::streamStart,
            RemoteMessages::streamStart({c.width, c.height, c.fps, c.bitrate,
                                         QByteArray(reinterpret_cast<const char*>(csd.data()),
                                                    static_cast<qsizetype>(csd.size()))}));
        // Looked up again because the link may have been lost while streamStart was being sent.
        main = links_.mainLink();
        if (!main || !main->channel) {
            return;
        }
    }
    // The time prefix lives on the stack and one frame buffer serves every frame (the transport
    // copies only what the kernel does not take at once): sealing a frame allocates nothing.
    char time[8];
    RemoteProto::putU64(time, nowMicros());
    const QByteArrayView body(reinterpret_cast<const char*>(unit.bytes.data()),
                              static_cast<qsizetype>(unit.bytes.size()));
    if (!main->channel->sealFrameInto(videoFrame_, RemoteMsg::video,
                                      unit.keyframe ? RemoteProto::flagKeyframe : 0, unit.seq,
                                      QByteArrayView(time, sizeof time), body)) {
        return;
    }
    // Passed by value, which only shares the buffer. If the transport still holds it at the next
    // frame, QByteArray detaches and the bytes in its hands stay unchanged.
    rawSend(videoFrame_, true);
}

void RemoteStreaming::sendAudio(const std::vector<std::uint8_t>& packet) {
    RemoteHostLink* main = links_.mainLink();
    if (!main || !main->channel || !streamStartSent_ || !links_.phoneAllowed()) {
        return;
    }
    const std::uint64_t now = nowNanos();
    // Zero means that no packet has been sent in this stream yet, so there is no gap to measure. A
    // packet 130 ms after the last one raises the maximum to at least 130 and counts as one gap
    // over 100 ms.
    if (audioLastSendNs_ != 0) {
        const double gap = static_cast<double>(now - audioLastSendNs_) / 1e6;
        audioGapMaxMs_ = std::max(audioGapMaxMs_, gap);
        if (gap > 100) {
            ++audioGaps100_;
        }
    }
    audioLastSendNs_ = now;
    ++audioFramesThisWindow_;
    const QByteArray time = RemoteMessages::time(nowMicros());
    const QByteArrayView body(reinterpret_cast<const char*>(packet.data()),
                              static_cast<qsizetype>(packet.size()));
    // Advanced before a link is chosen, so a packet that cannot be sent leaves a hole in the
    // sequence.
    ++audioSeq_;
    RemoteHostLink* aux = links_.auxLink();
    // The aux link has its own channel and counter, so the video lane can stay open while audio
    // uses it. Only the fallback to the main link has to close the lane.
    RemoteHostLink* link = aux && aux->channel ? aux : mainWithLaneClosed();
    if (!link) {
        return;
    }
    auto frame = link->channel->sealFrame(RemoteMsg::audio, 0, audioSeq_, time, body);
    if (!frame) {
        return;
    }
    sentBytesThisWindow_ += frame->size();
    links_.sendOn(*link, std::move(*frame));
}

// ---------------------------------------------------------------- what the phone says

void RemoteStreaming::phoneReported() {
    if (encoder_) {
        // The next unit through sendVideo is preceded by a fresh streamStart, and the keyframe
        // gives the phone a picture that it can decode without earlier ones.
        streamStartSent_ = false;
        encoder_->requestKeyframe();
    }
}

void RemoteStreaming::keyframeRequested() {
    if (encoder_) {
        encoder_->requestKeyframe();
    }
}

void RemoteStreaming::handlePong(const QByteArray& payload) {
    if (auto sent = RemoteMessages::parsePong(payload)) {
        // The pong returns the time that the ping carried, read from this same clock, so the
        // phone's clock plays no part. Sent at 5,000,000 µs and back at 5,042,000 µs gives 42 ms.
        lastRTTMs_ = static_cast<double>(nowMicros() - *sent) / 1000.0;
    }
}

void RemoteStreaming::handleStat(const QByteArray& payload) {
    const auto stat = RemoteMessages::parseStat(payload);
    if (!stat) {
        return;
    }
    if (stat->echoMicros) {
        const double ageMs = static_cast<double>(nowMicros() - *stat->echoMicros) / 1000.0;
        // Half the round trip is taken off for the report's way back: an age of 180 ms with a
        // round trip of 40 ms gives 160 ms. Above 2,000 ms the value becomes -1, which the log
        // prints as STALLED.
        lastE2EMs_ = ageMs > 2000 ? -1.0 : std::max(0.0, ageMs - lastRTTMs_ / 2);
    }
    // A field missing from the report keeps its last value.
    if (stat->decodeMs) {
        lastDecodeMs_ = *stat->decodeMs;
    }
    if (stat->dropped) {
        clientDropped_ = static_cast<int>(*stat->dropped);
    }
    if (stat->fps) {
        clientRecvFps_ = static_cast<int>(*stat->fps);
    }
}

// ---------------------------------------------------------------- ping, statistics

void RemoteStreaming::startPing() {
    pingTimer_ = d_.clock->createTimer();
    // The raw `this` relies on the timer being stopped before this object is gone.
    pingTimer_->setCallback([this] { pingTick(); });
    pingTimer_->start(d_.timings.ping, true);
}

void RemoteStreaming::stopPing() {
    pingTimer_.reset();
}

void RemoteStreaming::pingTick() {
    // Closes the lane, because the ping shares the channel's counter with video. The completed
    // ping then schedules its reopening.
    RemoteHostLink* main = mainToSeal();
    if (!main) {
        return;
    }
    auto frame = main->channel->sealFrame(RemoteMsg::ping, 0, 0, RemoteMessages::time(nowMicros()));
    if (!frame) {
        return;
    }
    rawSend(std::move(*frame), false);
    if (!encoder_) {
        return;
    }
    // Pings also pace the log: with a ping every 2 s and 5 pings per line, one line is written
    // every 10 s. Ticks without a link or an encoder are not counted.
    if (++statTick_ >= d_.timings.pingsPerStatLine) {
        statTick_ = 0;
        writeStatLines();
    }
}

void RemoteStreaming::writeStatLines() {
    // Must come before the figures are printed, or frames sent through the lane would be missing
    // from this window.
    takeLaneFigures();
    // The nominal length of the window, not a measured one.
    const double windowSeconds =
        std::chrono::duration<double>(d_.timings.ping).count() * d_.timings.pingsPerStatLine;
    char e2e[32];
    if (lastE2EMs_ < 0) {
        std::snprintf(e2e, sizeof e2e, "STALLED");
    } else {
        std::snprintf(e2e, sizeof e2e, "%.0fms", lastE2EMs_);
    }
    char line[320];
    // The rate is bytes times 8 over the window: 5,000,000 bytes in 10 s print as 4.0 Mbps. The
    // averages print 0 when nothing was counted, which avoids a division by zero.
    std::snprintf(line, sizeof line,
                  "remote: enc=%.1fms sent=%.1fMbps drop=%d/%d rtt=%.0fms recv=%dfps dec=%.1fms "
                  "e2e=%s · write=%.1f/%.0fms n=%d maxframe=%" PRId64 "KB",
                  encMsCount_ >= 1 ? encMsTotal_ / encMsCount_ : 0.0,
                  static_cast<double>(sentBytesThisWindow_) * 8 / (windowSeconds * 1e6),
                  intake_->dropped(), clientDropped_, lastRTTMs_, clientRecvFps_, lastDecodeMs_,
                  e2e, sendMsCount_ >= 1 ? sendMsTotal_ / sendMsCount_ : 0.0, sendMsMax_,
                  sendMsCount_, maxFrameBytesThisWindow_ / 1024);
    log(QString::fromUtf8(line));
    if (audioFramesThisWindow_ >= 1) {
        std::snprintf(line, sizeof line, "remote audio src: frames=%d maxgap=%.0fms gaps>100ms=%d",
                      audioFramesThisWindow_, audioGapMaxMs_, audioGaps100_);
        log(QString::fromUtf8(line));
    }
    // Only the window's own figures start again. The round trip, delay and phone figures keep
    // their last values, and audioLastSendNs_ stays, so a gap that spans two windows is counted in
    // the second.
    sentBytesThisWindow_ = 0;
    encMsTotal_ = 0;
    encMsCount_ = 0;
    sendMsTotal_ = 0;
    sendMsCount_ = 0;
    sendMsMax_ = 0;
    maxFrameBytesThisWindow_ = 0;
    audioGapMaxMs_ = 0;
    audioGaps100_ = 0;
    audioFramesThisWindow_ = 0;
}

}  // namespace ovistra
