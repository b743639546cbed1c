#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/X11TestClients.h"

namespace ovistra::test {

// The control panel's title, by which the manager's client list names it.
inline constexpr const char* kPanelTitle = "Ovistra – Real-Time AI 2D to 3D SBS Conversion";

// What the window manager says about the windows, read through a connection of the test's own,
// and what a pager asks of it.
class Desk {
public:
    explicit Desk(OtherClient& x) : x_(x) {}

    std::vector<xcb_window_t> windows(const char* property) {
        return ids(x_.root(), property, XCB_ATOM_WINDOW);
    }
    xcb_window_t active() {
        const auto w = windows("_NET_ACTIVE_WINDOW");
        return w.empty() ? XCB_NONE : w.front();
    }
    // The managed window with the control panel's title.
    xcb_window_t panel() {
        for (xcb_window_t w : windows("_NET_CLIENT_LIST")) {
            if (x_.title(w) == kPanelTitle) {
                return w;
            }
        }
        return XCB_NONE;
    }
    // The process a client window says it belongs to (_NET_WM_PID), when it says so.
    std::optional<std::uint32_t> pidOf(xcb_window_t w) {
        const auto v = ids(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        return v.empty() ? std::nullopt : std::optional<std::uint32_t>(v.front());
    }
    // The managed windows of process `pid`.
    std::vector<xcb_window_t> windowsOf(std::uint32_t pid) {
        std::vector<xcb_window_t> out;
        for (xcb_window_t w : windows("_NET_CLIENT_LIST")) {
            if (pidOf(w) == pid) {
                out.push_back(w);
            }
        }
        return out;
    }
    // Whether `upper` is above `lower` in the manager's stacking order.
    bool above(xcb_window_t upper, xcb_window_t lower) {
        const auto order = windows("_NET_CLIENT_LIST_STACKING");  // bottom to top
        const auto u = std::find(order.begin(), order.end(), upper);
        const auto l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    }
    bool viewable(xcb_window_t w) {
        auto* r = xcb_get_window_attributes_reply(
            x_.connection(), xcb_get_window_attributes(x_.connection(), w), nullptr);
        const bool out = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return out;
    }
    // Where `w` is on the root, with the manager's frame around it (its _NET_FRAME_EXTENTS).
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        bool contains(int px, int py) const {
            return px >= x && py >= y && px < x + width && py < y + height;
        }
    };
    Rect frameOf(xcb_window_t w) {
        xcb_connection_t* c = x_.connection();
        Rect out;
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        auto* t = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, w, x_.root(), 0, 0), nullptr);
        if (g && t) {
            out = {t->dst_x, t->dst_y, g->width, g->height};
        }
        std::free(g);
        std::free(t);
        const auto extents = ids(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);  // l, r, t, b
        if (extents.size() == 4) {
            out.x -= static_cast<int>(extents[0]);
            out.y -= static_cast<int>(extents[2]);
            out.width += static_cast<int>(extents[0] + extents[1]);
            out.height += static_cast<int>(extents[2] + extents[3]);
        }
        return out;
    }

    // A point of `w` that no window of process `pid` covers.
    std::optional<std::pair<int, int>> uncoveredPointOf(xcb_window_t w, std::uint32_t pid) {
        const Rect area = frameOf(w);
        std::vector<Rect> covering;
        for (xcb_window_t own : windowsOf(pid)) {
            covering.push_back(frameOf(own));
        }
        for (int py = area.y + area.height - 20; py > area.y + 40; py -= 37) {
            for (int px = area.x + 20; px < area.x + area.width - 20; px += 41) {
                bool covered = false;
                for (const auto& r : covering) {
                    covered = covered || r.contains(px, py);
                }
                if (!covered) {
                    return std::make_pair(px, py);
                }
            }
        }
        return std::nullopt;
    }

    // What the user does: a click at that point of the root through XTest.
    void clickAt(int px, int py) {
        xcb_connection_t* c = x_.connection();
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_.root(),
                            static_cast<std::int16_t>(px), static_cast<std::int16_t>(py), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    }

    // What a pager does: asks the manager to activate `w`.
    void activate(xcb_window_t w) { rootMessage(w, "_NET_ACTIVE_WINDOW", 2); }
    // What a minimise button does (ICCCM: IconicState).
    void iconify(xcb_window_t w) { rootMessage(w, "WM_CHANGE_STATE", 3); }

private:
    std::vector<std::uint32_t> ids(xcb_window_t w, const char* property, xcb_atom_t type) {
        auto* r = xcb_get_property_reply(
            x_.connection(),
            xcb_get_property(x_.connection(), 0, w, x_.atom(property), type, 0, 1024), nullptr);
        std::vector<std::uint32_t> out;
        if (r && r->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }
    void rootMessage(xcb_window_t w, const char* type, std::uint32_t first) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = x_.atom(type);
        e.data.data32[0] = first;
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x_.connection(), 0, x_.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(x_.connection());
    }

    OtherClient& x_;
};

// openbox on `display`, a connection of the test's own once the manager is ready, and the desk
// that connection sees. Empty when all came up, else what did not.
inline std::string startManagedDesk(const char* display, std::unique_ptr<WindowManager>& wm,
                                    std::unique_ptr<OtherClient>& x, std::unique_ptr<Desk>& desk) {
    wm = std::make_unique<WindowManager>(display);
    if (!wm->started()) {
        return "openbox did not start (scripts/install-deps.sh installs it)";
    }
    x = std::make_unique<OtherClient>(display);
    if (!x->ok()) {
        return "no connection to the display";
    }
    if (!x->windowManagerReady()) {
        return "openbox never managed a window";
    }
    desk = std::make_unique<Desk>(*x);
    return {};
}

}  // namespace ovistra::test
