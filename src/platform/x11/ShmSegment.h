#pragma once

#include <xcb/shm.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

    // Whether the server takes memory as a file descriptor (MIT-SHM 1.2); asked once.
    bool takesDescriptors();
    // Attaches the segment `shmid` as `*seg`; false when the server refuses or it is closed.
    bool attach(int shmid, xcb_shm_seg_t* seg);
    // Attaches the memory `fd` holds as `*seg`. The descriptor is the connection's from here on,
    // whatever the outcome: it is closed once sent.
    bool attachDescriptor(int fd, xcb_shm_seg_t* seg);
    void detach(xcb_shm_seg_t seg);
    void close();

private:
    std::mutex mutex_;  // guards connection_ and takesDescriptors_
    xcb_connection_t* connection_;
    std::optional<bool> takesDescriptors_;
};

// Memory shared with the server (it writes grabs into it, or reads pictures from it); detached
// and freed with the object. Where the server takes a file descriptor it is an anonymous memory
// file, which the kernel frees with the last process that maps it, so nothing can outlive a
// killed process. Elsewhere it is a System V segment, marked for removal as soon as it is mapped.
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
    bool createFromDescriptor(ShmAttachments& attachments, std::size_t bytes, std::string* error);
    bool createSystemV(ShmAttachments& attachments, std::size_t bytes, std::string* error);

    std::shared_ptr<ShmAttachments> attachments_;
    bool mappedFile_ = false;  // munmap, not shmdt
    xcb_shm_seg_t seg_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace ovistra::platform::x11
