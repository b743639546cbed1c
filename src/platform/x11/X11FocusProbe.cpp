#include "platform/x11/X11FocusProbe.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

namespace {

constexpr char kClientList[] = "_NET_CLIENT_LIST";
// A window tree is seldom deeper than a frame and a client or two; a loop in a broken reply must
// still end.
constexpr int kMaxDepth = 64;

class X11FocusProbe final : public FocusProbe {
public:
    explicit X11FocusProbe(const char* displayName)
        : displayName_(displayName ? displayName : "") {}
    ~X11FocusProbe() override {
        if (conn_) {
            xcb_disconnect(conn_);
        }
    }

    std::optional<FocusHolder> holder(const std::vector<WindowNumber>& own) override {
        connectOnce();
        if (root_ == XCB_NONE || xcb_connection_has_error(conn_) != 0) {
            return std::nullopt;
        }
        // Both asked at once: one round trip where the focus is on a window of the caller's.
        const auto focusCookie = xcb_get_input_focus(conn_);
        const auto clientsCookie =
            xcb_get_property(conn_, 0, root_, clientList_, XCB_ATOM_WINDOW, 0, 4096);
        bool failed = false;
        const auto focus = take<xcb_get_input_focus_reply_t>(conn_, focusCookie,
                                                             xcb_get_input_focus_reply, failed);
        const auto clients =
            take<xcb_get_property_reply_t>(conn_, clientsCookie, xcb_get_property_reply, failed);
        if (!focus) {
            return std::nullopt;
        }
        const auto isOwn = [&](xcb_window_t w) {
            return std::find(own.begin(), own.end(), w) != own.end();
        };
        xcb_window_t window = focus->focus;
        if (isOwn(window)) {
            return FocusHolder::ownWindow;
        }
        if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root_) {
            return FocusHolder::nobody;
        }
        // Without a window manager's list, whatever holds the focus is some program's.
        if (!clients || clients->format != 32) {
            return FocusHolder::anotherWindow;
        }
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.get()));
        const std::vector<xcb_window_t> managed(
            ids, ids + xcb_get_property_value_length(clients.get()) / 4);
        // A program may focus a child of its window; the manager parks the focus on a window of
        // its own, no client's, when no window is active (openbox then still names the last
        // active window, even once it is gone).
        for (int depth = 0; depth < kMaxDepth && window != XCB_NONE && window != root_; ++depth) {
            if (isOwn(window)) {
                return FocusHolder::ownWindow;
            }
            if (std::find(managed.begin(), managed.end(), window) != managed.end()) {
                return FocusHolder::anotherWindow;
            }
            const auto tree = take<xcb_query_tree_reply_t>(conn_, xcb_query_tree(conn_, window),
                                                           xcb_query_tree_reply, failed);
            if (!tree) {
                // Gone while asked about: it held the focus a moment ago, not now.
                return FocusHolder::nobody;
            }
            window = tree->parent;
        }
        return FocusHolder::nobody;
    }

private:
    // At the first window shown of the application's own accord: a run that shows none pays
    // nothing.
    void connectOnce() {
        if (conn_) {
            return;
        }
        conn_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
        if (xcb_connection_has_error(conn_) != 0) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            conn_,
            xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(kClientList)),
                            kClientList),
            nullptr));
        clientList_ = atom ? atom->atom : XCB_NONE;
    }

    std::string displayName_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t clientList_ = XCB_NONE;
};

}  // namespace

std::unique_ptr<FocusProbe> createX11FocusProbe(const char* displayName) {
    return std::make_unique<X11FocusProbe>(displayName);
}

}  // namespace ovistra::platform::x11
