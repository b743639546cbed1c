#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include "platform/ScreenCapture.h"
#include "platform/x11/X11Monitors.h"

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

// Grabs one monitor with its own X connection (so the capture thread never shares a request
// stream with the main thread). A grab reads the damage and RandR events that arrived since
// the previous one: a monitor that disappeared or a broken connection makes the source lost.
class X11CaptureSource final : public CaptureSource {
public:
    static std::unique_ptr<X11CaptureSource> open(std::uint32_t displayID, std::string* error);
    ~X11CaptureSource() override;

    std::unique_ptr<FrameMemory> allocateFrameMemory(std::size_t bytes) override;
    GrabResult grab(const GrabTarget& target) override;

private:
    X11CaptureSource() = default;
    bool refreshMonitor(std::string* error);
    void readEvents();
    bool damageTouchesRect();
    void readCursor(GrabResult& result, bool& changed);

    ConnectionPtr connection_;
    std::shared_ptr<ShmAttachments> attachments_;
    xcb_window_t root_ = 0;
    std::uint32_t displayID_ = 0;
    X11Monitor monitor_;
    ShmSegment shm_;  // grabs that have no target of the monitor's size land here
    std::uint8_t randrEventBase_ = 0;
    std::uint8_t damageEventBase_ = 0;
    bool haveDamage_ = false;
    bool haveCursor_ = false;
    xcb_damage_damage_t damage_ = 0;
    xcb_xfixes_region_t region_ = 0;
    bool monitorsDirty_ = false;
    bool damaged_ = true;
    bool first_ = true;
    // What the previous frame showed of the pointer, to notice a moved or changed pointer.
    bool cursorShown_ = false;
    int cursorX_ = 0;
    int cursorY_ = 0;
    std::uint32_t cursorSerial_ = 0;
};

}  // namespace ovistra::platform::x11
