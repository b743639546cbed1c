/*
 * Copies the server's display arrangement into plain maps and vectors, then answers questions from
 * that copy without further requests. read() first fetches the resources and the monitor list,
 * uses them to send a request for each output, CRTC and monitor name, and only then collects the
 * answers. The tables refer to each other by XID: a monitor names outputs, an output names its
 * CRTC and modes, and a CRTC names its mode. Lookups across them allow for a missing entry.
 * readEdid() stands apart and makes its own round trip for one output.
 */
#include "platform/x11/RandrSnapshot.h"

#include <algorithm>
#include <span>

namespace ovistra::platform::x11 {

namespace {

// An EDID base block plus three extensions, in 32-bit units.
constexpr std::uint32_t kEdidLongs = 128;

// The rotation field can carry reflection bits as well, so the quarter turns are tested by mask,
// not by equality.
bool rotatedQuarter(std::uint16_t rotation) {
    return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

RandrModeTiming timing(const xcb_randr_mode_info_t& m) {
    return {m.width, m.height, m.dot_clock, m.htotal, m.vtotal, m.mode_flags};
}

}  // namespace

std::optional<Snapshot> Snapshot::read(xcb_connection_t* conn, xcb_window_t root) {
    bool failed = false;
    auto res = take<xcb_randr_get_screen_resources_current_reply_t>(
        conn, xcb_randr_get_screen_resources_current(conn, root),
        xcb_randr_get_screen_resources_current_reply, failed);
    // The final 1 asks for active monitors only.
    auto mons = take<xcb_randr_get_monitors_reply_t>(conn, xcb_randr_get_monitors(conn, root, 1),
                                                     xcb_randr_get_monitors_reply, failed);
    // Has to come before the first use of either reply, since both are dereferenced from here on.
    if (failed) {
        return std::nullopt;
    }
    Snapshot s;
    const auto ts = res->config_timestamp;
    // This array, like the output and CRTC lists below, points into the reply, so `res` must stay
    // alive until the last loop that uses them.
    const auto* modeInfo = xcb_randr_get_screen_resources_current_modes(res.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(res.get()); ++i) {
        s.modes[modeInfo[i].id] = timing(modeInfo[i]);
    }

    // Pipeline every request, then collect the replies.
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
    const int nOutputs = xcb_randr_get_screen_resources_current_outputs_length(res.get());
    // Cookies are stored in the order of the output list, so cookie i belongs to outputs[i] when
    // the replies are collected. The CRTC cookies follow the same rule.
    std::vector<xcb_randr_get_output_info_cookie_t> outCookies;
    outCookies.reserve(static_cast<std::size_t>(std::max(0, nOutputs)));
    for (int i = 0; i < nOutputs; ++i) {
        outCookies.push_back(xcb_randr_get_output_info(conn, outputs[i], ts));
    }
    const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
    const int nCrtcs = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
    std::vector<xcb_randr_get_crtc_info_cookie_t> crtcCookies;
    crtcCookies.reserve(static_cast<std::size_t>(std::max(0, nCrtcs)));
    for (int i = 0; i < nCrtcs; ++i) {
        crtcCookies.push_back(xcb_randr_get_crtc_info(conn, crtcs[i], ts));
    }
    // The monitor list carries names only as atoms. Each monitor waits here beside the cookie for
    // its name and moves into the snapshot once that is collected, in the order the server listed
    // them.
    std::vector<std::pair<xcb_get_atom_name_cookie_t, MonitorState>> monCookies;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(mons.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        MonitorState m;
        m.primary = it.data->primary != 0;
        m.rect = {it.data->x, it.data->y, it.data->width, it.data->height};
        m.widthMillimeters = it.data->width_in_millimeters;
        m.heightMillimeters = it.data->height_in_millimeters;
        const auto* outs = xcb_randr_monitor_info_outputs(it.data);
        m.outputs.assign(outs, outs + xcb_randr_monitor_info_outputs_length(it.data));
        // A monitor with outputs is known by the XID of its first output, so its id does not
        // depend on its name. One without outputs has only its name atom, which
        // RandrRequests::replaceMonitor() relies on to delete it.
        m.id = m.outputs.empty() ? it.data->name : m.outputs.front();
        monCookies.emplace_back(xcb_get_atom_name(conn, it.data->name), std::move(m));
    }

    for (int i = 0; i < nOutputs; ++i) {
        auto info = take<xcb_randr_get_output_info_reply_t>(
            conn, outCookies[i], xcb_randr_get_output_info_reply, failed);
        // Goes on after a lost reply, so that the remaining cookies are still collected and their
        // replies do not pile up inside xcb. The shared flag rejects the snapshot at the end.
        if (!info) {
            continue;
        }
        OutputState o;
        const auto* name =
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        o.name.assign(name,
                      static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        o.connected = info->connection == XCB_RANDR_CONNECTION_CONNECTED;
        o.crtc = info->crtc;
        const auto* modes = xcb_randr_get_output_info_modes(info.get());
        o.modes.assign(modes, modes + xcb_randr_get_output_info_modes_length(info.get()));
        // A count, not an index: RandR puts the preferred modes first in the list, so a value of 2
        // means entries 0 and 1.
        o.preferred = info->num_preferred;
        s.outputs[outputs[i]] = std::move(o);
        // The map sorts by XID, so the server's own order is kept separately.
        s.outputOrder.push_back(outputs[i]);
    }
    for (int i = 0; i < nCrtcs; ++i) {
        auto info = take<xcb_randr_get_crtc_info_reply_t>(conn, crtcCookies[i],
                                                          xcb_randr_get_crtc_info_reply, failed);
        if (!info) {
            continue;
        }
        CrtcState c;
        c.rect = {info->x, info->y, info->width, info->height};
        c.mode = info->mode;
        c.rotation = info->rotation;
        const auto* outs = xcb_randr_get_crtc_info_outputs(info.get());
        c.outputs.assign(outs, outs + xcb_randr_get_crtc_info_outputs_length(info.get()));
        s.crtcs[crtcs[i]] = std::move(c);
    }
    for (auto& [cookie, m] : monCookies) {
        auto name = take<xcb_get_atom_name_reply_t>(conn, cookie, xcb_get_atom_name_reply, failed);
        if (name) {
            m.name.assign(xcb_get_atom_name_name(name.get()),
                          static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
        }
        s.monitors.push_back(std::move(m));
    }
    // A reply lost to an X error (an output unplugged between two requests, a config
    // timestamp gone stale) makes the whole read unreliable; the caller reads again.
    if (failed) {
        return std::nullopt;
    }
    return s;
}

// The pointer leads into `monitors` and holds only as long as that vector is neither changed nor
// destroyed. Null means no monitor has the id.
const MonitorState* Snapshot::find(DisplayId id) const {
    auto it = std::find_if(monitors.begin(), monitors.end(),
                           [id](const MonitorState& m) { return m.id == id; });
    return it == monitors.end() ? nullptr : &*it;
}

// Prefers the first monitor at the origin, else index 0. With no monitors the result is still 0,
// so the caller must check for an empty list before indexing.
std::size_t Snapshot::mainFallback() const {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].rect.x == 0 && monitors[i].rect.y == 0) {
            return i;
        }
    }
    return 0;
}

// An output's own mode list applies only when its CRTC shows exactly the monitor's area;
// a client-made monitor over part of a CRTC has its own size as its only mode.
RandrModes Snapshot::modesOf(const MonitorState& mon) const {
    // The first output whose lit CRTC covers exactly the monitor's rectangle decides, and later
    // outputs are not looked at.
    for (auto outId : mon.outputs) {
        auto o = outputs.find(outId);
        if (o == outputs.end() || o->second.crtc == XCB_NONE) {
            continue;
        }
        auto c = crtcs.find(o->second.crtc);
        if (c == crtcs.end() || c->second.rect != mon.rect || c->second.mode == XCB_NONE) {
            continue;
        }
        const bool rotated = rotatedQuarter(c->second.rotation);
        RandrModes result;
        const auto& list = o->second.modes;
        // The index counts positions in the output's list, including modes missing from the table,
        // because the preferred test depends on the position. With a preferred count of 1, only
        // entry 0 becomes native.
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto t = modes.find(list[i]);
            if (t != modes.end()) {
                result.all.push_back(
                    toDisplayMode(t->second, static_cast<int>(i) < o->second.preferred, rotated));
            }
        }
        // The CRTC's mode need not be in the output's list, and then it counts as not preferred.
        // If the mode table lacks it too, `current` stays empty.
        if (auto t = modes.find(c->second.mode); t != modes.end()) {
            const auto pos = std::find(list.begin(), list.end(), c->second.mode);
            const bool preferred = pos != list.end() && (pos - list.begin()) < o->second.preferred;
            result.current = toDisplayMode(t->second, preferred, rotated);
        }
        return result;
    }
    DisplayMode own;
    own.pixelWidth = own.pointWidth = mon.rect.width;
    own.pixelHeight = own.pointHeight = mon.rect.height;
    // No timing belongs to such an area, so rate and flags go in as 0 and the id depends on the
    // size alone: two areas of the same size share one id.
    own.id = stableModeId(static_cast<std::uint32_t>(mon.rect.width),
                          static_cast<std::uint32_t>(mon.rect.height), 0, 0);
    own.native = true;
    return RandrModes{{own}, own};
}

// Outputs that show the same picture as another connected output: two outputs on one CRTC,
// or two lit CRTCs over the same area.
std::set<xcb_randr_output_t> Snapshot::mirroredOutputs() const {
    std::set<xcb_randr_output_t> out;
    // Groups connected outputs by the exact rectangle their CRTC shows. Outputs 1 and 2 on
    // separate CRTCs, both 1920×1080 at 0,0, land in one group and are both returned. If one
    // showed 1280×720 at 0,0 instead, they would form two groups of one and neither would count as
    // mirrored.
    std::vector<std::pair<DisplayRect, std::vector<xcb_randr_output_t>>> areas;
    for (const auto& [id, crtc] : crtcs) {
        if (crtc.mode == XCB_NONE) {
            continue;
        }
        std::vector<xcb_randr_output_t> lit;
        for (auto o : crtc.outputs) {
            auto it = outputs.find(o);
            if (it != outputs.end() && it->second.connected) {
                lit.push_back(o);
            }
        }
        auto area = std::find_if(areas.begin(), areas.end(),
                                 [&rect = crtc.rect](const auto& a) { return a.first == rect; });
        if (area == areas.end()) {
            areas.emplace_back(crtc.rect, lit);
        } else {
            area->second.insert(area->second.end(), lit.begin(), lit.end());
        }
    }
    for (const auto& [rect, lit] : areas) {
        // Disconnected outputs were left out above, so a CRTC driving one connected and one
        // disconnected output does not count as a mirror.
        if (lit.size() > 1) {
            out.insert(lit.begin(), lit.end());
        }
    }
    return out;
}

// A CRTC is lit when it has a mode. The result follows the map, so it is sorted by XID.
std::vector<LitCrtc> Snapshot::litCrtcs() const {
    std::vector<LitCrtc> out;
    for (const auto& [id, c] : crtcs) {
        if (c.mode != XCB_NONE) out.push_back({id, c.rect});
    }
    return out;
}

std::optional<EdidIdentity> readEdid(xcb_connection_t* conn, xcb_atom_t edidAtom,
                                     xcb_randr_output_t output) {
    if (edidAtom == XCB_NONE) {
        return std::nullopt;
    }
    xcb_generic_error_t* error = nullptr;
    // Offset and length count 32-bit units, so this reads at most 512 bytes from the start. The
    // last two zeros leave the property in place and do not ask for a pending value.
    Reply<xcb_randr_get_output_property_reply_t> prop(xcb_randr_get_output_property_reply(
        conn,
        xcb_randr_get_output_property(conn, output, edidAtom, XCB_ATOM_ANY, 0, kEdidLongs, 0, 0),
        &error));
    // An X error is treated like a missing EDID. The error is ours to free, and free() accepts the
    // null of a successful request.
    std::free(error);
    // A property the output does not have comes back with format 0, so this test covers that case
    // as well as data that is not made of bytes.
    if (!prop || prop->format != 8) {
        return std::nullopt;
    }
    const auto* data = xcb_randr_get_output_property_data(prop.get());
    const auto len =
        static_cast<std::size_t>(xcb_randr_get_output_property_data_length(prop.get()));
    // The span points into `prop`, which stays alive until parseEdid() has returned.
    return parseEdid(std::span<const std::uint8_t>(data, len));
}

}  // namespace ovistra::platform::x11
