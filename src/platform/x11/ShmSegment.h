#pragma once

#include <xcb/shm.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/FrameMemory.h"

namespace ovistra::platform::x11 {

// The connection shared-memory segments are attached through. Segments handed out as frame
// memory can outlive their source (a frame still held downstream) and be freed on any thread:
// they detach through the connection only while it is open, and the owner of the connection
// closes this before it disconnects.
class ShmAttachments {
public:
    explicit ShmAttachments(xcb_connection_t* connection) : connection_(connection) {}

    // Attaches the segment `shmid` as `*seg`; false when the server refuses or it is closed.
    bool attach(int shmid, xcb_shm_seg_t* seg);
    void detach(xcb_shm_seg_t seg);
    void close();

private:
    std::mutex mutex_;  // guards connection_
    xcb_connection_t* connection_;
};

// A shared-memory segment the server writes grabs into; detached and removed with the object.
class ShmSegment final : public FrameMemory {
public:
    ShmSegment() = default;
    ~ShmSegment() override;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    bool create(std::shared_ptr<ShmAttachments> attachments, std::size_t bytes, std::string* error);
    void release();
    xcb_shm_seg_t seg() const { return seg_; }
    bool attachedThrough(const ShmAttachments& attachments) const {
        return attachments_.get() == &attachments;
    }

    std::uint8_t* data() override { return data_; }
    const std::uint8_t* data() const override { return data_; }
    std::size_t size() const override { return size_; }

private:
    std::shared_ptr<ShmAttachments> attachments_;
    xcb_shm_seg_t seg_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace ovistra::platform::x11
