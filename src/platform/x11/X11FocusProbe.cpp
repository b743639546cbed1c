#include "platform/x11/X11FocusProbe.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/XcbNotifier.h"
#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

namespace {

constexpr char kClientList[] = "_NET_CLIENT_LIST";
constexpr char kActiveWindow[] = "_NET_ACTIVE_WINDOW";
constexpr char kUserTime[] = "_NET_WM_USER_TIME";
constexpr char kUserTimeWindow[] = "_NET_WM_USER_TIME_WINDOW";
// A window tree is seldom deeper than a frame and a client or two; a loop in a broken reply must
// still end.
constexpr int kMaxDepth = 64;

class X11FocusProbe final : public FocusProbe {
public:
    explicit X11FocusProbe(const char* displayName)
        : displayName_(displayName ? displayName : "") {}
    ~X11FocusProbe() override {
        notifier_.reset();
        if (conn_) {
            xcb_disconnect(conn_);
        }
    }

    std::optional<Focus> focus(const std::vector<WindowNumber>& own) override {
        connectOnce();
        if (!usable()) {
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
        readEvents(false);
        Focus out;
        // Only what the server did before it answered: an event carries the number of the last
        // request it had handled of this connection's.
        out.activeChanged = changedAt_ && *changedAt_ < focusCookie.sequence;
        out.holder = holderOf(focus->focus, clients.get(), own, out.window, failed);
        if (out.window != 0) {
            out.userTime = userTimeOf(static_cast<xcb_window_t>(out.window));
        }
        out.activeChangedAt = lastChangeAt_;
        return out;
    }

    void watchActiveWindow() override {
        connectOnce();
        changedAt_.reset();
        if (!usable() || watching_) {
            return;
        }
        // The watch ends at the first change, a few milliseconds into a launch on an idle desk.
        watching_ = true;
        select();
    }

    void stopWatching() override {
        watching_ = false;
        changedAt_.reset();
        unselectUnlessWanted();
    }

    void followActiveWindow() override {
        connectOnce();
        if (!usable() || following_) {
            return;
        }
        following_ = true;
        select();
    }

    void stopFollowing() override {
        following_ = false;
        lastChangeAt_ = 0;
        unselectUnlessWanted();
    }

private:
    bool usable() const { return root_ != XCB_NONE && xcb_connection_has_error(conn_) == 0; }

    // At the first window shown of the application's own accord, at a launch that may show one,
    // or as the hotkeys begin to be followed: a run with none of these pays nothing.
    void connectOnce() {
        if (conn_) {
            return;
        }
        conn_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
        if (xcb_connection_has_error(conn_) != 0) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const auto intern = [this](const char* name) {
            return xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        };
        const xcb_intern_atom_cookie_t cookies[] = {intern(kClientList), intern(kActiveWindow),
                                                    intern(kUserTime), intern(kUserTimeWindow)};
        xcb_atom_t* atoms[] = {&clientList_, &activeWindow_, &userTime_, &userTimeWindow_};
        for (std::size_t i = 0; i < std::size(cookies); ++i) {
            bool failed = false;
            const auto a =
                take<xcb_intern_atom_reply_t>(conn_, cookies[i], xcb_intern_atom_reply, failed);
            *atoms[i] = a ? a->atom : XCB_NONE;
        }
    }

    // `fromSocket`: also what the server has sent since; else only what xcb has already read.
    void readEvents(bool fromSocket) {
        while (xcb_generic_event_t* raw =
                   fromSocket ? xcb_poll_for_event(conn_) : xcb_poll_for_queued_event(conn_)) {
            const Reply<xcb_generic_event_t> event(raw);
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                continue;
            }
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(raw);
            if (p->window != root_ || p->atom != activeWindow_) {
                continue;
            }
            if (watching_ && !changedAt_) {
                changedAt_ = event->full_sequence;
            }
            if (following_) {
                lastChangeAt_ = p->time;
            }
        }
        // Once it has changed nothing later changes the watch's answer.
        if (changedAt_) {
            watching_ = false;
            unselectUnlessWanted();
        }
    }

    // The root's own properties alone: other programs' windows send it nothing, and the root's
    // change only as the manager focuses or restacks, a few events for each thing the user does.
    void select() {
        if (selected_) {
            return;
        }
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_);
        selected_ = true;
        notifier_ = notifyWhenReadable(conn_, [this] { readEvents(true); });
    }

    void unselectUnlessWanted() {
        if (!selected_ || watching_ || following_) {
            return;
        }
        selected_ = false;
        notifier_.reset();
        const std::uint32_t none = 0;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &none);
        xcb_flush(conn_);
    }

    // The program's stamp of the user's last input in `window`. Toolkits keep it on a window of
    // their own that the client names (Qt and GTK both do), so that a change of it wakes no one
    // who watches the client's properties.
    ServerTime userTimeOf(xcb_window_t window) {
        const auto property = [this](xcb_window_t w, xcb_atom_t atom, xcb_atom_t type) {
            return xcb_get_property(conn_, 0, w, atom, type, 0, 1);
        };
        const auto value = [](const Reply<xcb_get_property_reply_t>& r) -> std::uint32_t {
            if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) {
                return 0;
            }
            return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
        };
        if (userTime_ == XCB_NONE) {
            return 0;
        }
        bool failed = false;
        const auto own = property(window, userTime_, XCB_ATOM_CARDINAL);
        const auto other = property(window, userTimeWindow_, XCB_ATOM_WINDOW);
        const auto ownTime =
            take<xcb_get_property_reply_t>(conn_, own, xcb_get_property_reply, failed);
        const auto timeWindow =
            take<xcb_get_property_reply_t>(conn_, other, xcb_get_property_reply, failed);
        const xcb_window_t elsewhere = value(timeWindow);
        if (elsewhere == XCB_NONE) {
            return value(ownTime);
        }
        return value(
            take<xcb_get_property_reply_t>(conn_, property(elsewhere, userTime_, XCB_ATOM_CARDINAL),
                                           xcb_get_property_reply, failed));
    }

    FocusHolder holderOf(xcb_window_t window, const xcb_get_property_reply_t* clients,
                         const std::vector<WindowNumber>& own, WindowNumber& holderWindow,
                         bool& failed) {
        const auto isOwn = [&](xcb_window_t w) {
            return std::find(own.begin(), own.end(), w) != own.end();
        };
        if (isOwn(window)) {
            return FocusHolder::ownWindow;
        }
        if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root_) {
            return FocusHolder::nobody;
        }
        // Without a window manager's list, whatever holds the focus is some program's.
        if (!clients || clients->format != 32) {
            holderWindow = window;
            return FocusHolder::anotherWindow;
        }
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(clients));
        const std::vector<xcb_window_t> managed(ids,
                                                ids + xcb_get_property_value_length(clients) / 4);
        // A program may focus a child of its window; the manager parks the focus on a window of
        // its own, no client's, when no window is active (openbox then still names the last
        // active window, even once it is gone).
        for (int depth = 0; depth < kMaxDepth && window != XCB_NONE && window != root_; ++depth) {
            if (isOwn(window)) {
                return FocusHolder::ownWindow;
            }
            if (std::find(managed.begin(), managed.end(), window) != managed.end()) {
                holderWindow = window;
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

    std::string displayName_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t clientList_ = XCB_NONE;
    xcb_atom_t activeWindow_ = XCB_NONE;
    xcb_atom_t userTime_ = XCB_NONE;
    xcb_atom_t userTimeWindow_ = XCB_NONE;
    // Whether the root's property changes come to this connection, for a watch or a follow.
    bool selected_ = false;
    bool watching_ = false;
    bool following_ = false;
    // The number of the request the server had last handled when it first changed.
    std::optional<std::uint32_t> changedAt_;
    // When it last changed while followed, on the server's clock.
    ServerTime lastChangeAt_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<FocusProbe> createX11FocusProbe(const char* displayName) {
    return std::make_unique<X11FocusProbe>(displayName);
}

}  // namespace ovistra::platform::x11
