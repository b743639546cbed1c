#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include "platform/ScreenCapture.h"
#include "platform/x11/ShmSegment.h"
#include "platform/x11/X11Monitors.h"

namespace ovistra::platform::x11 {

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
