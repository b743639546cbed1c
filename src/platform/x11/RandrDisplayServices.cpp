#include "platform/x11/RandrDisplayServices.h"

#include <QSocketNotifier>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/x11/Edid.h"
#include "platform/x11/RandrMode.h"
#include "platform/x11/WorkingScreenPlacement.h"

namespace ovistra::platform::x11 {

namespace {

// The working screen of single-glasses mode is a RandR monitor of this name; it reports the
// vendor and product ids our own virtual display is known by.
constexpr const char* kOwnScreenName = "Ovistra Screen";
constexpr std::uint32_t kOwnVendor = 55792;
constexpr std::uint32_t kOwnModel = 1;
// An EDID base block plus three extensions, in 32-bit units.
constexpr std::uint32_t kEdidLongs = 128;

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Reads a reply; an X error or a lost connection gives null and marks the read as failed.
template <typename T, typename Cookie, typename Fn>
Reply<T> take(xcb_connection_t* c, Cookie cookie, Fn fn, bool& failed) {
    xcb_generic_error_t* error = nullptr;
    Reply<T> reply(fn(c, cookie, &error));
    if (error != nullptr) {
        std::free(error);
        reply.reset();
    }
    if (!reply) {
        failed = true;
    }
    return reply;
}

bool builtinOutputName(const std::string& name) {
    for (const char* prefix : {"eDP", "LVDS", "DSI"}) {
        if (strncasecmp(name.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

bool rotatedQuarter(std::uint16_t rotation) {
    return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

RandrModeTiming timing(const xcb_randr_mode_info_t& m) {
    return {m.width, m.height, m.dot_clock, m.htotal, m.vtotal, m.mode_flags};
}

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

// One consistent read of the server's arrangement.
struct Snapshot {
    std::vector<MonitorState> monitors;
    std::map<xcb_randr_output_t, OutputState> outputs;  // in the server's order by XID
    std::vector<xcb_randr_output_t> outputOrder;
    std::map<xcb_randr_crtc_t, CrtcState> crtcs;
    std::map<xcb_randr_mode_t, RandrModeTiming> modes;
};

class RandrDisplayServices final : public DisplayServices {
public:
    explicit RandrDisplayServices(const char* displayName) {
        int screenNumber = 0;
        conn_ = xcb_connect(displayName, &screenNumber);
        if (xcb_connection_has_error(conn_)) {
            return;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
            xcb_screen_next(&it);
        }
        if (it.rem == 0) {
            return;
        }
        root_ = it.data->root;
        const auto* ext = xcb_get_extension_data(conn_, &xcb_randr_id);
        if (ext == nullptr || !ext->present) {
            return;
        }
        randrEventBase_ = ext->first_event;
        bool failed = false;
        auto version = take<xcb_randr_query_version_reply_t>(
            conn_, xcb_randr_query_version(conn_, 1, 5), xcb_randr_query_version_reply, failed);
        if (!version || version->major_version < 1 ||
            (version->major_version == 1 && version->minor_version < 5)) {
            return;
        }
        auto atom = take<xcb_intern_atom_reply_t>(conn_, xcb_intern_atom(conn_, 0, 4, "EDID"),
                                                  xcb_intern_atom_reply, failed);
        edidAtom_ = atom ? atom->atom : XCB_NONE;

        xcb_randr_select_input(
            conn_, root_,
            XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
        // A monitor added or removed without touching any output (xrandr --setmonitor) is
        // announced only as a configure notify on the root window.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_);
        usable_ = true;

        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn_),
                                                      QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                         [this] { readEvents(false); });
    }

    ~RandrDisplayServices() override {
        notifier_.reset();
        xcb_disconnect(conn_);
    }

    std::optional<std::vector<DisplayDescription>> activeDisplays(std::size_t maxCount) override {
        auto snap = snapshot();
        if (!snap) {
            readEvents(true);
            return std::nullopt;
        }
        const auto mirrored = mirroredOutputs(*snap);
        std::vector<DisplayDescription> out;
        const bool anyPrimary = std::any_of(snap->monitors.begin(), snap->monitors.end(),
                                            [](const MonitorState& m) { return m.primary; });
        for (std::size_t i = 0; i < snap->monitors.size() && out.size() < maxCount; ++i) {
            const auto& mon = snap->monitors[i];
            DisplayDescription d;
            d.id = mon.id;
            d.bounds = mon.rect;
            // Without a primary monitor the one at the origin leads the desktop (the first
            // listed when none is there), so some display is always the main one.
            d.isMain = anyPrimary ? mon.primary : i == mainFallback(*snap);
            d.name = mon.name;
            if (!mon.outputs.empty()) {
                const auto first = mon.outputs.front();
                if (auto edid = readEdid(first)) {
                    d.vendor = edid->vendor;
                    d.model = edid->model;
                    d.serial = edid->serial;
                    if (!edid->name.empty()) {
                        d.name = edid->name;
                    }
                }
                if (auto o = snap->outputs.find(first); o != snap->outputs.end()) {
                    d.isBuiltin = builtinOutputName(o->second.name);
                }
            } else if (mon.name == kOwnScreenName) {
                d.vendor = kOwnVendor;
                d.model = kOwnModel;
            }
            d.isMirrored =
                std::any_of(mon.outputs.begin(), mon.outputs.end(),
                            [&](xcb_randr_output_t o) { return mirrored.count(o) != 0; });
            d.currentMode = modesOf(*snap, mon).current;
            out.push_back(std::move(d));
        }
        readEvents(true);
        return out;
    }

    std::optional<std::vector<DisplayMode>> allModes(DisplayId id) override {
        auto modes = modesFor(id);
        return modes ? std::optional(std::move(modes->all)) : std::nullopt;
    }

    std::optional<DisplayMode> currentMode(DisplayId id) override {
        auto modes = modesFor(id);
        return modes ? modes->current : std::nullopt;
    }

    std::vector<DisplayId> onlineDisplays(std::size_t maxCount) override {
        auto snap = snapshot();
        readEvents(true);
        std::vector<DisplayId> out;
        if (!snap) {
            return out;
        }
        for (auto o : snap->outputOrder) {
            if (snap->outputs[o].connected && out.size() < maxCount) {
                out.push_back(o);
            }
        }
        // Monitors without an output (made by a client) are online while they exist.
        for (const auto& mon : snap->monitors) {
            if (mon.outputs.empty() && out.size() < maxCount) {
                out.push_back(mon.id);
            }
        }
        return out;
    }

    bool mirroringPresent(std::size_t maxCount) override {
        auto snap = snapshot();
        readEvents(true);
        if (!snap) {
            return false;
        }
        const auto mirrored = mirroredOutputs(*snap);
        std::size_t seen = 0;
        for (auto o : snap->outputOrder) {
            if (!snap->outputs[o].connected) {
                continue;
            }
            if (seen++ == maxCount) {
                break;
            }
            if (mirrored.count(o) != 0) {
                return true;
            }
        }
        return false;
    }

    void setReconfigurationCallback(std::function<void()> callback) override {
        callback_ = std::move(callback);
    }

    std::optional<DisplayRect> displayBounds(DisplayId id) override {
        auto snap = snapshot();
        readEvents(true);
        if (!snap) {
            return std::nullopt;
        }
        if (const auto* mon = find(*snap, id)) {
            return mon->rect;
        }
        // An online output that leads no monitor of its own (mirrored, or off).
        auto o = snap->outputs.find(id);
        if (o == snap->outputs.end() || !o->second.connected) {
            return std::nullopt;
        }
        auto c = snap->crtcs.find(o->second.crtc);
        return c == snap->crtcs.end() ? DisplayRect{} : c->second.rect;
    }

    bool isActive(DisplayId id) override {
        auto snap = snapshot();
        readEvents(true);
        return snap && find(*snap, id) != nullptr;
    }

    bool setDisplayMode(DisplayId id, const DisplayMode& mode, std::string* error) override {
        DisplayConfiguration config;
        config.placements.push_back({id, mode, std::nullopt, false});
        return applyConfiguration(config, error);
    }

    ConfigureResult configure(const DisplayConfiguration& config, std::string* error) override {
        if (!usable_) {
            if (error) *error = "no X server with RandR 1.5";
            return ConfigureResult::notBegun;
        }
        return applyConfiguration(config, error) ? ConfigureResult::applied
                                                 : ConfigureResult::failed;
    }

    std::optional<DisplayId> createWorkingScreen(const WorkingScreenSpec& spec,
                                                 std::string* error) override {
        auto snap = snapshot();
        if (!snap) {
            if (error) *error = "no X server with RandR 1.5";
            return std::nullopt;
        }
        const auto name = internAtom(spec.name);
        if (find(*snap, name) != nullptr) {
            removeWorkingScreen(name);
            snap = snapshot();
            if (!snap) {
                if (error) *error = "the display arrangement could not be read";
                return std::nullopt;
            }
        }
        // Screens that show part of the framebuffer besides the CRTCs: client-made monitors,
        // also those a client laid over an output (Xvfb's only CRTC split into monitors).
        std::vector<DisplayRect> clients;
        for (const auto& m : snap->monitors) {
            if (m.name == spec.name) {
                continue;
            }
            const auto o =
                m.outputs.empty() ? snap->outputs.end() : snap->outputs.find(m.outputs.front());
            const auto c =
                o == snap->outputs.end() ? snap->crtcs.end() : snap->crtcs.find(o->second.crtc);
            if (c == snap->crtcs.end() || c->second.rect != m.rect) {
                clients.push_back(m.rect);
            }
        }
        const auto fbNow = framebufferSize();
        const FramebufferSize fb{fbNow.first, fbNow.second};
        std::optional<FramebufferSize> max;
        if (auto range = sizeRange()) max = FramebufferSize{range->first, range->second};
        std::string reason;
        const auto plan =
            planWorkingScreen(fb, max, litCrtcs(*snap), clients, spec.width, spec.height, &reason);
        if (!plan) {
            if (error) *error = reason;
            return std::nullopt;
        }

        xcb_grab_server(conn_);
        bool ok = true;
        if (plan->framebuffer != fb) {
            ok = setFramebuffer(plan->framebuffer.width, plan->framebuffer.height, error);
            if (ok) grewFrom_ = grewFrom_.value_or(fbNow);
        }
        std::vector<std::pair<xcb_randr_crtc_t, std::int64_t>> moved;
        for (const auto& [crtc, x] : plan->moves) {
            if (!ok) break;
            ok = moveCrtc(*snap, crtc, x, error);
            if (ok) moved.emplace_back(crtc, snap->crtcs[crtc].rect.x);
        }
        if (ok) {
            ok = check(setMonitor(name, plan->screen.x, plan->screen.y, spec.width, spec.height,
                                  spec.widthMillimeters, spec.heightMillimeters, false),
                       "the X server refused the monitor " + std::to_string(spec.width) + "\u00d7" +
                           std::to_string(spec.height) + "+" + std::to_string(plan->screen.x) +
                           "+" + std::to_string(plan->screen.y),
                       error);
        }
        if (!ok) {
            // Nothing is kept: the CRTCs go back to where they were.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                moveCrtc(*snapshot(), it->first, it->second, nullptr);
            }
        }
        xcb_ungrab_server(conn_);
        xcb_flush(conn_);
        if (!ok) {
            shrinkFramebuffer();
            readEvents(true);
            return std::nullopt;
        }
        if (!isActive(name)) {
            if (error) *error = "the X server did not list the monitor";
            return std::nullopt;
        }
        return name;
    }

    void removeWorkingScreen(DisplayId id) override {
        if (!usable_) {
            return;
        }
        xcb_grab_server(conn_);
        if (auto snap = snapshot()) {
            if (const auto* mon = find(*snap, id); mon != nullptr && mon->outputs.empty()) {
                const auto rect = mon->rect;
                check(xcb_randr_delete_monitor_checked(conn_, root_, id), "", nullptr);
                // The CRTCs that moved apart for it close the gap again.
                for (const auto& [crtc, x] : closeWorkingScreenGap(litCrtcs(*snap), rect)) {
                    moveCrtc(*snap, crtc, x, nullptr);
                }
            }
        }
        xcb_ungrab_server(conn_);
        // Give back the space the screen took: down to what the rest of the desktop uses,
        // never below the size before it grew.
        shrinkFramebuffer(true);
        xcb_flush(conn_);
        readEvents(true);
    }

    std::optional<std::string> mainDisplayRecord() override {
        auto snap = snapshot();
        readEvents(true);
        if (!snap) {
            return std::nullopt;
        }
        bool failed = false;
        auto primary = take<xcb_randr_get_output_primary_reply_t>(
            conn_, xcb_randr_get_output_primary(conn_, root_), xcb_randr_get_output_primary_reply,
            failed);
        if (!primary) {
            return std::nullopt;
        }
        auto o = snap->outputs.find(primary->output);
        return o == snap->outputs.end() ? std::string() : o->second.name;
    }

    bool restoreMainDisplay(const std::string& record, std::string* error) override {
        auto snap = snapshot();
        if (!snap) {
            if (error) *error = "the display arrangement could not be read";
            return false;
        }
        xcb_randr_output_t output = XCB_NONE;
        if (!record.empty()) {
            for (const auto& [id, o] : snap->outputs) {
                if (o.name == record && o.connected) output = id;
            }
            if (output == XCB_NONE) {
                if (error) *error = "the output " + record + " is not connected";
                return false;
            }
        }
        bool ok = check(xcb_randr_set_output_primary_checked(conn_, root_, output),
                        "the X server refused the primary output", error);
        // A client screen still marked primary would stay main beside it.
        for (const auto& m : snap->monitors) {
            if (ok && m.outputs.empty() && m.primary) {
                xcb_grab_server(conn_);
                ok = replaceMonitor(m, m.rect, false, error);
                xcb_ungrab_server(conn_);
            }
        }
        readEvents(true);
        if (ok && mainDisplayRecord() != record) {
            if (error) *error = "the primary output did not change";
            return false;
        }
        return ok;
    }

private:
    xcb_atom_t internAtom(const std::string& name) {
        bool failed = false;
        auto reply = take<xcb_intern_atom_reply_t>(
            conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            xcb_intern_atom_reply, failed);
        return reply ? reply->atom : XCB_NONE;
    }

    std::pair<std::int64_t, std::int64_t> framebufferSize() {
        bool failed = false;
        auto geo = take<xcb_get_geometry_reply_t>(conn_, xcb_get_geometry(conn_, root_),
                                                  xcb_get_geometry_reply, failed);
        return geo ? std::pair<std::int64_t, std::int64_t>(geo->width, geo->height)
                   : std::pair<std::int64_t, std::int64_t>(0, 0);
    }

    std::optional<std::pair<std::int64_t, std::int64_t>> sizeRange() {
        bool failed = false;
        auto r = take<xcb_randr_get_screen_size_range_reply_t>(
            conn_, xcb_randr_get_screen_size_range(conn_, root_),
            xcb_randr_get_screen_size_range_reply, failed);
        if (!r) return std::nullopt;
        return std::pair<std::int64_t, std::int64_t>(r->max_width, r->max_height);
    }

    // Waits for a checked request; false, with `what` and the X error in `error`, when it failed.
    bool check(xcb_void_cookie_t cookie, const std::string& what, std::string* error) {
        xcb_generic_error_t* e = xcb_request_check(conn_, cookie);
        if (e == nullptr) {
            return true;
        }
        if (error) *error = what + " (X error " + std::to_string(e->error_code) + ")";
        std::free(e);
        return false;
    }

    static std::vector<LitCrtc> litCrtcs(const Snapshot& s) {
        std::vector<LitCrtc> out;
        for (const auto& [id, c] : s.crtcs) {
            if (c.mode != XCB_NONE) out.push_back({id, c.rect});
        }
        return out;
    }

    // Moves a lit CRTC to another x, keeping its mode, rotation and outputs.
    bool moveCrtc(const Snapshot& s, xcb_randr_crtc_t crtc, std::int64_t x, std::string* error) {
        auto it = s.crtcs.find(crtc);
        if (it == s.crtcs.end()) {
            if (error) *error = "a CRTC went away";
            return false;
        }
        const auto& c = it->second;
        bool failed = false;
        auto reply = take<xcb_randr_set_crtc_config_reply_t>(
            conn_,
            xcb_randr_set_crtc_config(
                conn_, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, static_cast<std::int16_t>(x),
                static_cast<std::int16_t>(c.rect.y), c.mode, c.rotation,
                static_cast<std::uint32_t>(c.outputs.size()), c.outputs.data()),
            xcb_randr_set_crtc_config_reply, failed);
        if (!reply || reply->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
            if (error) *error = "the X server refused to move a CRTC to x " + std::to_string(x);
            return false;
        }
        return true;
    }

    // Shrinks a framebuffer this object grew back towards its earlier size, never below what the
    // lit CRTCs and the client screens use. `always`: also when this object did not grow it (the
    // working screen of a run that crashed is gone).
    void shrinkFramebuffer(bool always = false) {
        if (!grewFrom_ && !always) {
            return;
        }
        auto snap = snapshot();
        if (!snap) {
            return;
        }
        std::int64_t w = grewFrom_ ? grewFrom_->first : 1;
        std::int64_t h = grewFrom_ ? grewFrom_->second : 1;
        for (const auto& c : litCrtcs(*snap)) {
            w = std::max(w, c.rect.x + c.rect.width);
            h = std::max(h, c.rect.y + c.rect.height);
        }
        for (const auto& m : snap->monitors) {
            w = std::max(w, m.rect.x + m.rect.width);
            h = std::max(h, m.rect.y + m.rect.height);
        }
        const auto fb = framebufferSize();
        if (w < fb.first || h < fb.second) {
            setFramebuffer(std::min(w, fb.first), std::min(h, fb.second), nullptr);
        }
        if (grewFrom_ && std::min(w, fb.first) == grewFrom_->first &&
            std::min(h, fb.second) == grewFrom_->second) {
            grewFrom_.reset();
        }
    }

    // Keeps the screen's physical density as the server reported it at connection time.
    bool setFramebuffer(std::int64_t w, std::int64_t h, std::string* error) {
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        const double mmPerPx =
            screen->width_in_pixels > 0
                ? static_cast<double>(screen->width_in_millimeters) / screen->width_in_pixels
                : 0.2646;  // 96 dpi
        return check(xcb_randr_set_screen_size_checked(
                         conn_, root_, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                         static_cast<std::uint32_t>(std::lround(w * mmPerPx)),
                         static_cast<std::uint32_t>(std::lround(h * mmPerPx))),
                     "the X server refused a " + std::to_string(w) + "\u00d7" + std::to_string(h) +
                         " screen",
                     error);
    }

    xcb_void_cookie_t setMonitor(xcb_atom_t name, std::int64_t x, std::int64_t y, std::int64_t w,
                                 std::int64_t h, std::int64_t mmW, std::int64_t mmH, bool primary) {
        // A monitor info record with no outputs: the fixed part only.
        xcb_randr_monitor_info_t info{};
        info.name = name;
        info.primary = primary ? 1 : 0;
        info.automatic = 0;
        info.nOutput = 0;
        info.x = static_cast<std::int16_t>(x);
        info.y = static_cast<std::int16_t>(y);
        info.width = static_cast<std::uint16_t>(w);
        info.height = static_cast<std::uint16_t>(h);
        info.width_in_millimeters = static_cast<std::uint32_t>(mmW);
        info.height_in_millimeters = static_cast<std::uint32_t>(mmH);
        // Built here rather than with xcb_randr_set_monitor(): libxcb-randr 1.15 declares one
        // iovec more than it fills for that request, so it sends an uninitialised buffer after
        // the monitor (a request of random length that the server rejects, or that garbles the
        // connection for the requests after it).
        static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        xcb_randr_set_monitor_request_t header{};
        header.window = root_;
        struct iovec parts[4];
        parts[2].iov_base = &header;
        parts[2].iov_len = sizeof(header);
        parts[3].iov_base = &info;
        parts[3].iov_len = sizeof(info);
        return {xcb_send_request(conn_, XCB_REQUEST_CHECKED, parts + 2, &request)};
    }

    // Moves or (un)marks a client screen. The server refuses to replace a monitor that is or
    // becomes primary in place, so it is deleted and made again (inside the caller's grab).
    bool replaceMonitor(const MonitorState& m, const DisplayRect& r, bool primary,
                        std::string* error) {
        return check(xcb_randr_delete_monitor_checked(conn_, root_, m.id),
                     "the X server refused to take " + m.name + " away", error) &&
               check(setMonitor(m.id, r.x, r.y, r.width, r.height, m.widthMillimeters,
                                m.heightMillimeters, primary),
                     "the X server refused " + m.name + " at " + std::to_string(r.x) + "," +
                         std::to_string(r.y) + (primary ? " as primary" : ""),
                     error);
    }

    // The RandR mode XID of a stable mode id among an output's modes.
    static xcb_randr_mode_t modeXid(const Snapshot& s, const OutputState& o, const DisplayMode& m) {
        for (std::size_t i = 0; i < o.modes.size(); ++i) {
            auto t = s.modes.find(o.modes[i]);
            if (t != s.modes.end() && toDisplayMode(t->second, false, false).id == m.id) {
                return o.modes[i];
            }
        }
        return XCB_NONE;
    }

    // One transaction under a server grab, so no other client sees a half-made arrangement.
    bool applyConfiguration(const DisplayConfiguration& config, std::string* error) {
        xcb_grab_server(conn_);
        bool ok = applyGrabbed(config, error);
        xcb_ungrab_server(conn_);
        xcb_flush(conn_);
        // A framebuffer that this object grew for an earlier change shrinks back once the
        // arrangement no longer needs it; one the user made larger is left alone.
        shrinkFramebuffer();
        readEvents(true);
        if (ok && config.main) {
            // The window system answers a primary request without saying whether it took.
            auto snap = snapshot();
            readEvents(true);
            const bool onlyMain =
                snap && std::all_of(snap->monitors.begin(), snap->monitors.end(),
                                    [&](const MonitorState& m) {
                                        return m.primary == (m.id == *config.main);
                                    });
            if (!onlyMain) {
                if (error) *error = "the display did not become the only primary monitor";
                ok = false;
            }
        }
        return ok;
    }

    bool applyGrabbed(const DisplayConfiguration& config, std::string* error) {
        auto snap = snapshot();
        if (!snap) {
            if (error) *error = "the display arrangement could not be read";
            return false;
        }
        struct CrtcChange {
            xcb_randr_crtc_t crtc;
            CrtcState state;
        };
        std::vector<CrtcChange> changes;
        std::vector<std::pair<const MonitorState*, DisplayRect>> movedMonitors;
        for (const auto& p : config.placements) {
            const auto* mon = find(*snap, p.id);
            if (mon != nullptr && mon->outputs.empty()) {
                if (p.origin) {
                    movedMonitors.emplace_back(mon, DisplayRect{p.origin->first, p.origin->second,
                                                                mon->rect.width, mon->rect.height});
                }
                continue;
            }
            const xcb_randr_output_t outId = mon != nullptr ? mon->outputs.front() : p.id;
            auto o = snap->outputs.find(outId);
            if (o == snap->outputs.end() || o->second.crtc == XCB_NONE) {
                continue;
            }
            CrtcState next = snap->crtcs[o->second.crtc];
            if (p.mode) {
                next.mode = modeXid(*snap, o->second, *p.mode);
                if (next.mode == XCB_NONE) {
                    if (error) *error = "the display has no such mode";
                    return false;
                }
                next.rect.width = p.mode->pixelWidth;
                next.rect.height = p.mode->pixelHeight;
            }
            if (p.origin) {
                next.rect.x = p.origin->first;
                next.rect.y = p.origin->second;
            }
            if (p.unmirror) {
                next.outputs = {outId};
            }
            changes.push_back({o->second.crtc, next});
        }
        // The framebuffer must hold every CRTC and client screen of the new arrangement.
        auto crtcs = snap->crtcs;
        for (const auto& c : changes) crtcs[c.crtc] = c.state;
        std::int64_t w = 1, h = 1;
        for (const auto& [id, c] : crtcs) {
            if (c.mode != XCB_NONE) {
                w = std::max(w, c.rect.x + c.rect.width);
                h = std::max(h, c.rect.y + c.rect.height);
            }
        }
        for (const auto& m : snap->monitors) {
            if (m.outputs.empty()) {
                auto moved = std::find_if(movedMonitors.begin(), movedMonitors.end(),
                                          [&](const auto& mm) { return mm.first == &m; });
                const auto r = moved != movedMonitors.end() ? moved->second : m.rect;
                w = std::max(w, r.x + r.width);
                h = std::max(h, r.y + r.height);
            }
        }
        const auto fb = framebufferSize();
        if (w > fb.first || h > fb.second) {
            if (!setFramebuffer(std::max(w, fb.first), std::max(h, fb.second), error)) {
                return false;
            }
            grewFrom_ = grewFrom_.value_or(fb);
        }
        for (const auto& c : changes) {
            bool failed = false;
            auto reply = take<xcb_randr_set_crtc_config_reply_t>(
                conn_,
                xcb_randr_set_crtc_config(
                    conn_, c.crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME,
                    static_cast<std::int16_t>(c.state.rect.x),
                    static_cast<std::int16_t>(c.state.rect.y), c.state.mode, c.state.rotation,
                    static_cast<std::uint32_t>(c.state.outputs.size()), c.state.outputs.data()),
                xcb_randr_set_crtc_config_reply, failed);
            if (!reply || reply->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
                if (error) *error = "the X server refused the CRTC configuration";
                return false;
            }
        }
        // A client screen keeps its primary mark when it moves, unless another display is made
        // main.
        const auto primaryAfter = [&](const MonitorState& m) {
            return config.main ? *config.main == m.id : m.primary;
        };
        for (const auto& [mon, r] : movedMonitors) {
            if (r != mon->rect || mon->primary != primaryAfter(*mon)) {
                if (!replaceMonitor(*mon, r, primaryAfter(*mon), error)) {
                    return false;
                }
            }
        }
        if (config.main) {
            const auto* mon = find(*snap, *config.main);
            if (mon == nullptr) {
                if (error) *error = "the display to make main is gone";
                return false;
            }
            // An output leads the primary monitor through the primary output; a client screen
            // (the working screen) through its own mark, with no primary output beside it.
            const xcb_randr_output_t output =
                mon->outputs.empty() ? XCB_NONE : mon->outputs.front();
            if (!check(xcb_randr_set_output_primary_checked(conn_, root_, output),
                       "the X server refused the primary output", error)) {
                return false;
            }
            for (const auto& m : snap->monitors) {
                const bool moved = std::any_of(movedMonitors.begin(), movedMonitors.end(),
                                               [&](const auto& mm) { return mm.first == &m; });
                if (!m.outputs.empty() || moved || m.primary == primaryAfter(m)) {
                    continue;
                }
                if (!replaceMonitor(m, m.rect, primaryAfter(m), error)) {
                    return false;
                }
            }
        }
        return true;
    }

    struct Modes {
        std::vector<DisplayMode> all;
        std::optional<DisplayMode> current;
    };

    std::optional<Modes> modesFor(DisplayId id) {
        auto snap = snapshot();
        readEvents(true);
        const MonitorState* mon = snap ? find(*snap, id) : nullptr;
        if (mon == nullptr) {
            return std::nullopt;
        }
        return modesOf(*snap, *mon);
    }

    static const MonitorState* find(const Snapshot& s, DisplayId id) {
        auto it = std::find_if(s.monitors.begin(), s.monitors.end(),
                               [id](const MonitorState& m) { return m.id == id; });
        return it == s.monitors.end() ? nullptr : &*it;
    }

    static std::size_t mainFallback(const Snapshot& s) {
        for (std::size_t i = 0; i < s.monitors.size(); ++i) {
            if (s.monitors[i].rect.x == 0 && s.monitors[i].rect.y == 0) {
                return i;
            }
        }
        return 0;
    }

    // An output's own mode list applies only when its CRTC shows exactly the monitor's area;
    // a client-made monitor over part of a CRTC has its own size as its only mode.
    static Modes modesOf(const Snapshot& s, const MonitorState& mon) {
        for (auto outId : mon.outputs) {
            auto o = s.outputs.find(outId);
            if (o == s.outputs.end() || o->second.crtc == XCB_NONE) {
                continue;
            }
            auto c = s.crtcs.find(o->second.crtc);
            if (c == s.crtcs.end() || c->second.rect != mon.rect || c->second.mode == XCB_NONE) {
                continue;
            }
            const bool rotated = rotatedQuarter(c->second.rotation);
            Modes modes;
            const auto& list = o->second.modes;
            for (std::size_t i = 0; i < list.size(); ++i) {
                auto t = s.modes.find(list[i]);
                if (t != s.modes.end()) {
                    modes.all.push_back(toDisplayMode(
                        t->second, static_cast<int>(i) < o->second.preferred, rotated));
                }
            }
            if (auto t = s.modes.find(c->second.mode); t != s.modes.end()) {
                const auto pos = std::find(list.begin(), list.end(), c->second.mode);
                const bool preferred =
                    pos != list.end() && (pos - list.begin()) < o->second.preferred;
                modes.current = toDisplayMode(t->second, preferred, rotated);
            }
            return modes;
        }
        DisplayMode own;
        own.pixelWidth = own.pointWidth = mon.rect.width;
        own.pixelHeight = own.pointHeight = mon.rect.height;
        own.id = stableModeId(static_cast<std::uint32_t>(mon.rect.width),
                              static_cast<std::uint32_t>(mon.rect.height), 0, 0);
        own.native = true;
        return Modes{{own}, own};
    }

    // Outputs that show the same picture as another connected output: two outputs on one CRTC,
    // or two lit CRTCs over the same area.
    static std::set<xcb_randr_output_t> mirroredOutputs(const Snapshot& s) {
        std::set<xcb_randr_output_t> out;
        std::vector<std::pair<DisplayRect, std::vector<xcb_randr_output_t>>> areas;
        for (const auto& [id, crtc] : s.crtcs) {
            if (crtc.mode == XCB_NONE) {
                continue;
            }
            std::vector<xcb_randr_output_t> lit;
            for (auto o : crtc.outputs) {
                auto it = s.outputs.find(o);
                if (it != s.outputs.end() && it->second.connected) {
                    lit.push_back(o);
                }
            }
            auto area =
                std::find_if(areas.begin(), areas.end(),
                             [&rect = crtc.rect](const auto& a) { return a.first == rect; });
            if (area == areas.end()) {
                areas.emplace_back(crtc.rect, lit);
            } else {
                area->second.insert(area->second.end(), lit.begin(), lit.end());
            }
        }
        for (const auto& [rect, lit] : areas) {
            if (lit.size() > 1) {
                out.insert(lit.begin(), lit.end());
            }
        }
        return out;
    }

    std::optional<Snapshot> snapshot() {
        if (!usable_ || xcb_connection_has_error(conn_)) {
            return std::nullopt;
        }
        bool failed = false;
        auto res = take<xcb_randr_get_screen_resources_current_reply_t>(
            conn_, xcb_randr_get_screen_resources_current(conn_, root_),
            xcb_randr_get_screen_resources_current_reply, failed);
        auto mons = take<xcb_randr_get_monitors_reply_t>(
            conn_, xcb_randr_get_monitors(conn_, root_, 1), xcb_randr_get_monitors_reply, failed);
        if (failed) {
            return std::nullopt;
        }
        Snapshot s;
        const auto ts = res->config_timestamp;
        const auto* modeInfo = xcb_randr_get_screen_resources_current_modes(res.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(res.get()); ++i) {
            s.modes[modeInfo[i].id] = timing(modeInfo[i]);
        }

        // Pipeline every request, then collect the replies.
        const auto* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
        const int nOutputs = xcb_randr_get_screen_resources_current_outputs_length(res.get());
        std::vector<xcb_randr_get_output_info_cookie_t> outCookies;
        outCookies.reserve(static_cast<std::size_t>(std::max(0, nOutputs)));
        for (int i = 0; i < nOutputs; ++i) {
            outCookies.push_back(xcb_randr_get_output_info(conn_, outputs[i], ts));
        }
        const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
        const int nCrtcs = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
        std::vector<xcb_randr_get_crtc_info_cookie_t> crtcCookies;
        crtcCookies.reserve(static_cast<std::size_t>(std::max(0, nCrtcs)));
        for (int i = 0; i < nCrtcs; ++i) {
            crtcCookies.push_back(xcb_randr_get_crtc_info(conn_, crtcs[i], ts));
        }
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
            m.id = m.outputs.empty() ? it.data->name : m.outputs.front();
            monCookies.emplace_back(xcb_get_atom_name(conn_, it.data->name), std::move(m));
        }

        for (int i = 0; i < nOutputs; ++i) {
            auto info = take<xcb_randr_get_output_info_reply_t>(
                conn_, outCookies[i], xcb_randr_get_output_info_reply, failed);
            if (!info) {
                continue;
            }
            OutputState o;
            const auto* name =
                reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
            o.name.assign(
                name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
            o.connected = info->connection == XCB_RANDR_CONNECTION_CONNECTED;
            o.crtc = info->crtc;
            const auto* modes = xcb_randr_get_output_info_modes(info.get());
            o.modes.assign(modes, modes + xcb_randr_get_output_info_modes_length(info.get()));
            o.preferred = info->num_preferred;
            s.outputs[outputs[i]] = std::move(o);
            s.outputOrder.push_back(outputs[i]);
        }
        for (int i = 0; i < nCrtcs; ++i) {
            auto info = take<xcb_randr_get_crtc_info_reply_t>(
                conn_, crtcCookies[i], xcb_randr_get_crtc_info_reply, failed);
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
            auto name =
                take<xcb_get_atom_name_reply_t>(conn_, cookie, xcb_get_atom_name_reply, failed);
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

    std::optional<EdidIdentity> readEdid(xcb_randr_output_t output) {
        if (edidAtom_ == XCB_NONE) {
            return std::nullopt;
        }
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_randr_get_output_property_reply_t> prop(xcb_randr_get_output_property_reply(
            conn_,
            xcb_randr_get_output_property(conn_, output, edidAtom_, XCB_ATOM_ANY, 0, kEdidLongs, 0,
                                          0),
            &error));
        std::free(error);
        if (!prop || prop->format != 8) {
            return std::nullopt;
        }
        const auto* data = xcb_randr_get_output_property_data(prop.get());
        const auto len =
            static_cast<std::size_t>(xcb_randr_get_output_property_data_length(prop.get()));
        return parseEdid(std::span<const std::uint8_t>(data, len));
    }

    // Drains the events; `queuedOnly` takes just those already read while waiting for replies
    // (the socket notifier does not fire for them).
    void readEvents(bool queuedOnly) {
        if (!usable_) {
            return;
        }
        bool any = false;
        while (xcb_generic_event_t* ev =
                   queuedOnly ? xcb_poll_for_queued_event(conn_) : xcb_poll_for_event(conn_)) {
            const auto type = ev->response_type & 0x7f;
            if (type == XCB_CONFIGURE_NOTIFY ||
                type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                type == randrEventBase_ + XCB_RANDR_NOTIFY) {
                any = true;
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(conn_)) {
            // The server went away: no more events will come. (Called from the notifier's own
            // signal, so it is switched off rather than destroyed.)
            if (notifier_) {
                notifier_->setEnabled(false);
            }
        }
        if (any && callback_) {
            // The callback may call back into this object; run it on a copy.
            auto cb = callback_;
            cb();
        }
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t edidAtom_ = XCB_NONE;
    std::uint8_t randrEventBase_ = 0;
    bool usable_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> callback_;
    // The framebuffer size before the working screen made it grow.
    std::optional<std::pair<std::int64_t, std::int64_t>> grewFrom_;
};

}  // namespace

std::unique_ptr<DisplayServices> createRandrDisplayServices(const char* displayName) {
    return std::make_unique<RandrDisplayServices>(displayName);
}

}  // namespace ovistra::platform::x11
