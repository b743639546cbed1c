#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "platform/x11/X11Monitors.h"

namespace ovistra::test {

// Monitors made with `xrandr --setmonitor` for the life of the object, removed again after.
// The screen must be large enough (scripts/run-tests.sh starts Xvfb at 5760x1080).
class TestMonitors {
public:
    struct Spec {
        std::string name;
        int x, y, width, height;
    };
    explicit TestMonitors(std::vector<Spec> specs);
    ~TestMonitors();
    TestMonitors(const TestMonitors&) = delete;
    TestMonitors& operator=(const TestMonitors&) = delete;

    // The id of a monitor made here (its name atom: it has no output).
    std::uint32_t id(const std::string& name) const;
    void remove(const std::string& name);

private:
    std::vector<Spec> specs_;
};

// A connection for the test's own drawing and queries.
class TestX {
public:
    TestX();
    xcb_connection_t* c() const { return connection_.get(); }
    xcb_window_t root() const { return root_; }
    // Fills a rectangle of the root window with a 0xRRGGBB colour and waits for the server.
    void fill(int x, int y, int w, int h, std::uint32_t rgb);
    void warpPointer(int x, int y);
    int screenWidth() const;
    int screenHeight() const;
    // The red ramp of the first CRTC (Xvfb has one spanning the framebuffer).
    xcb_randr_crtc_t firstCrtc() const;
    std::vector<std::uint16_t> redRamp(xcb_randr_crtc_t crtc) const;
    void setRamp(xcb_randr_crtc_t crtc, const std::vector<std::uint16_t>& ramp);

private:
    platform::x11::ConnectionPtr connection_;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
};

}  // namespace ovistra::test
