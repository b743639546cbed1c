#pragma once

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DisplayServices.h"
#include "platform/x11/Edid.h"
#include "platform/x11/RandrMode.h"
#include "platform/x11/WorkingScreenPlacement.h"
#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

struct OutputState {
    std::string name;
    bool connected = false;
    xcb_randr_crtc_t crtc = XCB_NONE;
    std::vector<xcb_randr_mode_t> modes;
    int preferred = 0;
};

struct CrtcState {
    DisplayRect rect;
    xcb_randr_mode_t mode = XCB_NONE;
    std::uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
    std::vector<xcb_randr_output_t> outputs;
};

struct MonitorState {
    DisplayId id = 0;
    std::string name;
    bool primary = false;
    DisplayRect rect;
    std::int64_t widthMillimeters = 0;
    std::int64_t heightMillimeters = 0;
    std::vector<xcb_randr_output_t> outputs;
};

// A display's modes: its output's list when its CRTC shows exactly the monitor, else its own size.
struct RandrModes {
    std::vector<DisplayMode> all;
    std::optional<DisplayMode> current;
};

// One consistent read of the server's arrangement: the monitors, the outputs and CRTCs behind
// them and the modes, with what the display services derive from them.
struct Snapshot {
    std::vector<MonitorState> monitors;
    std::map<xcb_randr_output_t, OutputState> outputs;  // in the server's order by XID
    std::vector<xcb_randr_output_t> outputOrder;
    std::map<xcb_randr_crtc_t, CrtcState> crtcs;
    std::map<xcb_randr_mode_t, RandrModeTiming> modes;

    // Reads it in one pipelined round; none when any reply was lost to an X error (an output
    // unplugged between two requests, a config timestamp gone stale): the caller reads again.
    static std::optional<Snapshot> read(xcb_connection_t* conn, xcb_window_t root);

    const MonitorState* find(DisplayId id) const;
    // The monitor that leads the desktop when none is primary.
    std::size_t mainFallback() const;
    RandrModes modesOf(const MonitorState& mon) const;
    std::set<xcb_randr_output_t> mirroredOutputs() const;
    std::vector<LitCrtc> litCrtcs() const;
};

// The identity in an output's EDID property (`edidAtom`); none without one.
std::optional<EdidIdentity> readEdid(xcb_connection_t* conn, xcb_atom_t edidAtom,
                                     xcb_randr_output_t output);

}  // namespace ovistra::platform::x11
