#pragma once

#include <mutex>
#include <vector>

#include "platform/AnnexB.h"
#include "platform/VideoEncoder.h"

namespace ovistra::fakes {

// An encoder that encodes nothing: each frame handed over comes out at once, on the caller's
// thread, as one unit: the parameter sets for a key frame (sequence number 0 or after a
// request), then one slice NAL unit (type 5 for a key frame, else 1) that carries the sequence
// number. Frames of the wrong size are dropped, as by the real one.
class FakeVideoEncoder final : public platform::VideoEncoder {
public:
    struct Frame {
        std::uint64_t seq = 0;
        bool keyframe = false;
        int width = 0;
        int height = 0;
    };

    explicit FakeVideoEncoder(platform::VideoEncoderConfig config,
                              std::vector<std::uint8_t> csd = {0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1,
                                                               0x68, 0xEE})
        : config_(config), csdToUse_(std::move(csd)) {}

    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

    const platform::VideoEncoderConfig& config() const override { return config_; }
    void setOutput(Output output) override { output_ = std::move(output); }
    void encode(const platform::BgraView& frame, std::uint64_t seq,
                std::shared_ptr<const void> hold) override {
        hold.reset();
        if (frame.width != config_.width || frame.height != config_.height) {
            return;
        }
        platform::EncodedAccessUnit unit;
        unit.seq = seq;
        {
            std::lock_guard lock(mutex_);
            unit.keyframe = forceKey_ || seq == 0;
            forceKey_ = false;
            frames_.push_back({seq, unit.keyframe, frame.width, frame.height});
            if (unit.keyframe) {
                csd_ = csdToUse_;
                unit.bytes = csd_;
            }
        }
        const std::vector<std::uint8_t> slice = {
            static_cast<std::uint8_t>(unit.keyframe ? 0x65 : 0x41),
            static_cast<std::uint8_t>(seq & 0xFF), 0x80};
        platform::annexb::append(unit.bytes, slice);
        if (output_) {
            output_(std::move(unit));
        }
    }
    void requestKeyframe() override {
        std::lock_guard lock(mutex_);
        forceKey_ = true;
    }
    std::vector<std::uint8_t> parameterSets() const override {
        std::lock_guard lock(mutex_);
        return csd_;
    }
    int framesInFlight() const override { return 0; }

private:
    platform::VideoEncoderConfig config_;
    std::vector<std::uint8_t> csdToUse_;
    Output output_;
    mutable std::mutex mutex_;  // guards frames_, forceKey_, csd_
    std::vector<Frame> frames_;
    bool forceKey_ = false;
    std::vector<std::uint8_t> csd_;
};

}  // namespace ovistra::fakes
