#include "platform/x11/X11WorkAreas.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/x11/DockStruts.h"
#include "platform/x11/XcbNotifier.h"
#include "platform/x11/XcbReply.h"

namespace ovistra::platform::x11 {

namespace {

enum Atom : std::size_t {
    kClientList,
    kWorkArea,
    kCurrentDesktop,
    kStrut,
    kStrutPartial,
    kWindowType,
    kTypeDock,
    kAtomCount,
};

constexpr std::array<const char*, kAtomCount> kAtomNames = {
    "_NET_CLIENT_LIST",      "_NET_WORKAREA",       "_NET_CURRENT_DESKTOP",     "_NET_WM_STRUT",
    "_NET_WM_STRUT_PARTIAL", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK",
};

// Far more windows or desktops than a desk holds; each list is read in one request.
constexpr std::uint32_t kMaxListLongs = 4096;

using Values = std::vector<std::uint32_t>;

class X11WorkAreas final : public WorkAreas {
public:
    X11WorkAreas(const char* displayName, LogSink log) : rooms_(std::move(log)) {
        conn_ = xcb_connect(displayName, nullptr);
        if (xcb_connection_has_error(conn_) != 0) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
        for (std::size_t i = 0; i < kAtomCount; ++i) {
            cookies[i] = internAtom(kAtomNames[i]);
        }
        for (std::size_t i = 0; i < kAtomCount; ++i) {
            atoms_[i] = atomOf(cookies[i]);
        }
        // The root's size (a RandR change), its properties (the manager's lists and areas) and
        // the windows mapped on it (a dock without a window manager).
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_);
        usable_ = true;
        notifier_ = notifyWhenReadable(conn_, [this] { readEvents(false); });
    }

    ~X11WorkAreas() override {
        notifier_.reset();
        xcb_disconnect(conn_);
    }

    DisplayRect workArea(const DisplayRect& monitor) override {
        if (!usable_ || xcb_connection_has_error(conn_) != 0) {
            return monitor;
        }
        if (!desk_) {
            desk_ = readDesk();
        }
        readEvents(true);
        return rooms_.workArea(monitor, *desk_);
    }

    void setChangedCallback(std::function<void()> callback) override {
        callback_ = std::move(callback);
    }

private:
    xcb_intern_atom_cookie_t internAtom(const std::string& name) {
        return xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    }
    xcb_atom_t atomOf(xcb_intern_atom_cookie_t cookie) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn_, cookie, nullptr));
        return r ? r->atom : XCB_NONE;
    }

    xcb_get_property_cookie_t ask(xcb_window_t w, xcb_atom_t name, xcb_atom_t type,
                                  std::uint32_t longs) {
        return xcb_get_property(conn_, 0, w, name, type, 0, longs);
    }
    // The 32-bit values of a property; none when the window lacks it (or is gone).
    std::optional<Values> values(xcb_get_property_cookie_t cookie) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(conn_, cookie, nullptr));
        if (!r || r->format != 32 || r->type == XCB_NONE) {
            return std::nullopt;
        }
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
        return Values(v, v + xcb_get_property_value_length(r.get()) / 4);
    }

    static std::vector<DisplayRect> rects(const Values& v) {
        std::vector<DisplayRect> out;
        for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
            out.push_back({v[i], v[i + 1], v[i + 2], v[i + 3]});
        }
        return out;
    }

    DeskRoom readDesk() {
        DeskRoom desk;
        const auto geometry = xcb_get_geometry(conn_, root_);
        const auto current = ask(root_, atoms_[kCurrentDesktop], XCB_ATOM_CARDINAL, 1);
        const auto workArea = ask(root_, atoms_[kWorkArea], XCB_ATOM_CARDINAL, kMaxListLongs);
        const auto clients = ask(root_, atoms_[kClientList], XCB_ATOM_WINDOW, kMaxListLongs);
        const auto tree = xcb_query_tree(conn_, root_);
        if (Reply<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(conn_, geometry, nullptr)}) {
            desk.rootWidth = g->width;
            desk.rootHeight = g->height;
        }
        const auto desktop = values(current);
        const std::size_t index = desktop && !desktop->empty() ? desktop->front() : 0;
        if (const auto areas = values(workArea)) {
            const auto list = rects(*areas);
            if (index < list.size()) {
                desk.managerWorkArea = list[index];
            }
        }
        // The manager's own per-monitor areas, named after the desktop they are for.
        gtkWorkAreas_ = atomOf(internAtom("_GTK_WORKAREAS_D" + std::to_string(index)));
        if (const auto areas =
                values(ask(root_, gtkWorkAreas_, XCB_ATOM_CARDINAL, kMaxListLongs))) {
            desk.monitorWorkAreas = rects(*areas);
        }

        std::set<xcb_window_t> windows;
        if (const auto list = values(clients)) {
            windows.insert(list->begin(), list->end());
        }
        if (Reply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(conn_, tree, nullptr)}) {
            const xcb_window_t* children = xcb_query_tree_children(t.get());
            windows.insert(children, children + xcb_query_tree_children_length(t.get()));
        }
        struct Asked {
            xcb_window_t window;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_property_cookie_t partial, whole, type;
        };
        std::vector<Asked> asked;
        asked.reserve(windows.size());
        for (const xcb_window_t w : windows) {
            asked.push_back({w, xcb_get_window_attributes(conn_, w),
                             ask(w, atoms_[kStrutPartial], XCB_ATOM_CARDINAL, 12),
                             ask(w, atoms_[kStrut], XCB_ATOM_CARDINAL, 4),
                             ask(w, atoms_[kWindowType], XCB_ATOM_ATOM, 32)});
        }
        for (const Asked& a : asked) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(conn_, a.attributes, nullptr));
            const auto partial = values(a.partial);
            const auto whole = values(a.whole);
            const auto types = values(a.type);
            const bool dock =
                types && std::find(types->begin(), types->end(), atoms_[kTypeDock]) != types->end();
            if (!attributes) {
                continue;  // gone meanwhile
            }
            // A dock may set its struts after it is mapped, or change them: its properties and
            // its mapping are followed from the moment it is first seen.
            if ((dock || partial || whole) && watched_.insert(a.window).second) {
                const std::uint32_t mask =
                    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(conn_, a.window, XCB_CW_EVENT_MASK, &mask);
            }
            // A dock that is not shown (unmapped, or on another desktop) takes no room.
            if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
                continue;
            }
            std::optional<DockStrut> strut;
            if (partial) {
                strut = DockStrut::partial(*partial);
            }
            if (!strut && whole) {
                strut = DockStrut::whole(*whole, desk.rootWidth, desk.rootHeight);
            }
            if (strut) {
                desk.struts.push_back(*strut);
            }
        }
        xcb_flush(conn_);
        return desk;
    }

    bool concerns(const xcb_generic_event_t* ev) const {
        switch (ev->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                if (p->window == root_) {
                    return p->atom == atoms_[kWorkArea] || p->atom == atoms_[kClientList] ||
                           p->atom == atoms_[kCurrentDesktop] || p->atom == gtkWorkAreas_;
                }
                return p->atom == atoms_[kStrut] || p->atom == atoms_[kStrutPartial] ||
                       p->atom == atoms_[kWindowType];
            }
            case XCB_CONFIGURE_NOTIFY:
                // The root's own size: where the right and bottom struts end.
                return reinterpret_cast<const xcb_configure_notify_event_t*>(ev)->window == root_;
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_DESTROY_NOTIFY:
                return true;
            default:
                return false;
        }
    }

    // Drains the events; `queuedOnly` takes just those already read while waiting for replies
    // (the socket notifier does not fire for them). Anything that may have moved a dock reads
    // the desk again, and only a real change is announced: every window mapped on the desk
    // passes here.
    void readEvents(bool queuedOnly) {
        if (!usable_) {
            return;
        }
        const std::optional<DeskRoom> before = desk_;
        // A fresh read queues the events that came meanwhile, which the notifier will not
        // report: they are taken here too, a few rounds at most (a dock that keeps changing is
        // read again at its next event).
        for (int round = 0; round < kReadRounds; ++round) {
            if (!drain(queuedOnly || round > 0) || !desk_) {
                break;
            }
            desk_ = readDesk();
        }
        if (desk_ != before && before && callback_) {
            // The callback may call back into this object; run it on a copy.
            auto cb = callback_;
            cb();
        }
    }

    // Whether any of the drained events may have changed the room the docks take.
    bool drain(bool queuedOnly) {
        bool stale = false;
        while (xcb_generic_event_t* ev =
                   queuedOnly ? xcb_poll_for_queued_event(conn_) : xcb_poll_for_event(conn_)) {
            stale = stale || concerns(ev);
            if ((ev->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
                watched_.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window);
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(conn_) != 0) {
            // The server went away: no more events will come. (Called from the notifier's own
            // signal, so it is switched off rather than destroyed.)
            if (notifier_) {
                notifier_->setEnabled(false);
            }
            usable_ = false;
            return false;
        }
        return stale;
    }

    static constexpr int kReadRounds = 4;

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::array<xcb_atom_t, kAtomCount> atoms_{};
    xcb_atom_t gtkWorkAreas_ = XCB_NONE;
    bool usable_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> callback_;
    // What the desk was last read as; none until first asked.
    std::optional<DeskRoom> desk_;
    // The windows whose struts and mapping are followed.
    std::set<xcb_window_t> watched_;
    BrokenRoomLog rooms_;
};

}  // namespace

std::unique_ptr<WorkAreas> createX11WorkAreas(const char* displayName, LogSink log) {
    return std::make_unique<X11WorkAreas>(displayName, std::move(log));
}

}  // namespace ovistra::platform::x11
