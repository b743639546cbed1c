#pragma once

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DisplayServices.h"
#include "support/AppRun.h"

namespace ovistra::test {

// The real Xorg with the dummy video driver that `make test` starts for the cases that need
// several CRTCs ($OVISTRA_XORG_DISPLAY): 16 outputs DUMMY0…DUMMY15 with a CRTC each. Each
// object starts from a bare desk (every CRTC off, no EDID, no client monitor, no primary
// output) and builds the displays a case needs through RandR, as a real desk would report them.
class DummyDesk {
public:
    // The server's display name; null where there is none (the cases skip).
    static const char* display();
    // The application started on this server, on its X11 platform plug-in.
    static Launch appLaunch();

    DummyDesk();
    ~DummyDesk();
    DummyDesk(const DummyDesk&) = delete;
    DummyDesk& operator=(const DummyDesk&) = delete;

    bool ok() const { return ok_; }
    xcb_connection_t* c() const { return c_; }
    xcb_window_t root() const { return root_; }

    // A 60 Hz mode of that size (made once), added to the output's list.
    void addMode(const std::string& output, int width, int height);
    // Lights the output in a mode of that size at (x, y), adding the mode first; the framebuffer
    // grows to hold it. An EDID, when given, makes it a monitor with that identity.
    bool light(const std::string& output, int width, int height, int x, int y);
    void setEdid(const std::string& output, const std::vector<std::uint8_t>& edid);
    // Unplugged: CRTC off and EDID removed (a dummy output stays "connected" otherwise).
    void unplug(const std::string& output);
    void setPrimary(const std::string& output);
    // The primary output's name; empty when none.
    std::string primaryOutput();
    // Fits the framebuffer to the lit CRTCs.
    void fitFramebuffer();

    struct Monitor {
        std::string name;
        bool primary = false;
        platform::DisplayRect rect;
    };
    std::vector<Monitor> monitors();
    std::optional<platform::DisplayRect> crtcOf(const std::string& output);
    std::pair<int, int> framebuffer();
    // The current mode's size of a lit output.
    std::pair<int, int> modeOf(const std::string& output);
    xcb_randr_crtc_t crtcId(const std::string& output);
    // The gamma ramp of the output's CRTC: red, then green, then blue; empty when it has none.
    std::vector<std::uint16_t> gammaRamp(const std::string& output);

    // The pointer, moved as a mouse would move it (XTest relative motion).
    void movePointerBy(int dx, int dy);
    void warpPointer(int x, int y);
    std::pair<int, int> pointer();
    // Presses the keys (X keysyms) in order and releases them in reverse, through XTest.
    void pressChord(const std::vector<std::uint32_t>& keysyms);

    // An EDID base block: three-letter manufacturer, product, serial and monitor name.
    static std::vector<std::uint8_t> edid(const char* manufacturer, std::uint16_t product,
                                          std::uint32_t serial, const std::string& name);

private:
    xcb_randr_output_t outputId(const std::string& name);
    xcb_atom_t atom(const char* name);
    bool xrandr(const std::vector<std::string>& args);

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool ok_ = false;
};

// A client that `DISPLAY` would not reach: the cases that need one skip without the server.
#define OVISTRA_NEED_DUMMY_XORG()                                                              \
    do {                                                                                       \
        if (::ovistra::test::DummyDesk::display() == nullptr) {                                \
            GTEST_SKIP() << "no Xorg with the dummy driver ($OVISTRA_XORG_DISPLAY unset; "     \
                            "scripts/run-tests.sh starts one where Xorg and its dummy driver " \
                            "are installed)";                                                  \
        }                                                                                      \
    } while (0)

}  // namespace ovistra::test
