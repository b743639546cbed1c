#include "platform/x11/X11WorkAreas.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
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

// How long the desk's events gather before they are read, counted from the first. Menus,
// tooltips and dialogs that come and go within it (they are often shown for 30 ms) cost no read
// at all, and a burst (500 docks mapped at once) is read in one go instead of once per event;
// a dock still moves the work area well before a person sees the panel it made room for.
constexpr std::chrono::milliseconds kGather{50};

// What every window asked about reports from then on: its property changes, so it is seen when
// it turns into a dock or sets a strut later; and its own mapping and end. A window the manager
// framed tells its frame, not the root, that it is gone: a dock that a program mapped with the
// freed id within one gathering left the client list as it was and mapped inside its new frame,
// and took no room. The moves and resizes this brings as well are noted for the root alone and
// cost nothing.
constexpr std::uint32_t kWatchMask =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

using Values = std::vector<std::uint32_t>;

// What a window that reserves room (or says it is a dock) was last read as.
struct Dock {
    bool viewable = false;
    std::optional<Values> partial, whole;
};

class DeskWorkAreas final : public X11WorkAreas {
public:
    DeskWorkAreas(const char* displayName, Clock& clock, LogSink log)
        : timer_(clock.createTimer()), rooms_(std::move(log)) {
        timer_->setCallback([this] { settle(); });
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

    ~DeskWorkAreas() override {
        timer_.reset();
        notifier_.reset();
        xcb_disconnect(conn_);
    }

    DisplayRect workArea(const DisplayRect& monitor) override {
        if (!usable_ || xcb_connection_has_error(conn_) != 0) {
            return monitor;
        }
        if (!desk_) {
            readDesk();
        }
        readEvents(true);
        // Whoever asks gets what the events so far say, without waiting for the gathering.
        if (stale()) {
            settle();
        }
        return desk_ ? rooms_.workArea(monitor, *desk_) : monitor;
    }

    void setChangedCallback(std::function<void()> callback) override {
        callback_ = std::move(callback);
    }

    std::uint64_t requestsSent() override {
        // The probe itself is a request that asks nothing; it is not counted.
        return xcb_no_operation(conn_).sequence - ++probes_;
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

    void select(xcb_window_t w, std::uint32_t mask) {
        xcb_change_window_attributes(conn_, w, XCB_CW_EVENT_MASK, &mask);
    }

    // The whole desk, once: the root's properties and every window the manager lists or the
    // root holds. From then on only what the events name is read again.
    void readDesk() {
        const auto clients = ask(root_, atoms_[kClientList], XCB_ATOM_WINDOW, kMaxListLongs);
        const auto tree = xcb_query_tree(conn_, root_);
        readRoot();
        clients_ = sorted(values(clients));
        std::set<xcb_window_t> windows(clients_.begin(), clients_.end());
        if (Reply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(conn_, tree, nullptr)}) {
            const xcb_window_t* children = xcb_query_tree_children(t.get());
            windows.insert(children, children + xcb_query_tree_children_length(t.get()));
        }
        askAbout(windows);
        desk_ = room();
    }

    static std::vector<xcb_window_t> sorted(std::optional<Values> list) {
        std::vector<xcb_window_t> out = list ? std::move(*list) : Values{};
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // The root's size and the manager's work areas for the current desktop.
    void readRoot() {
        const auto geometry = xcb_get_geometry(conn_, root_);
        const auto current = ask(root_, atoms_[kCurrentDesktop], XCB_ATOM_CARDINAL, 1);
        const auto workArea = ask(root_, atoms_[kWorkArea], XCB_ATOM_CARDINAL, kMaxListLongs);
        if (Reply<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(conn_, geometry, nullptr)}) {
            rootRoom_.rootWidth = g->width;
            rootRoom_.rootHeight = g->height;
        }
        const auto desktop = values(current);
        const std::size_t index = desktop && !desktop->empty() ? desktop->front() : 0;
        rootRoom_.managerWorkArea.reset();
        if (const auto areas = values(workArea)) {
            const auto list = rects(*areas);
            if (index < list.size()) {
                rootRoom_.managerWorkArea = list[index];
            }
        }
        // The manager's own per-monitor areas, named after the desktop they are for.
        auto [atom, fresh] = gtkWorkAreas_.try_emplace(index, XCB_NONE);
        if (fresh) {
            atom->second = atomOf(internAtom("_GTK_WORKAREAS_D" + std::to_string(index)));
        }
        currentGtkWorkAreas_ = atom->second;
        rootRoom_.monitorWorkAreas.reset();
        if (const auto areas =
                values(ask(root_, currentGtkWorkAreas_, XCB_ATOM_CARDINAL, kMaxListLongs))) {
            rootRoom_.monitorWorkAreas = rects(*areas);
        }
    }

    // The manager's client list, against the last one: only the windows new to it are asked
    // about; a window that left it is forgotten, or asked again when it is a dock.
    void readClientList() {
        const auto list =
            sorted(values(ask(root_, atoms_[kClientList], XCB_ATOM_WINDOW, kMaxListLongs)));
        std::vector<xcb_window_t> came, went;
        std::set_difference(list.begin(), list.end(), clients_.begin(), clients_.end(),
                            std::back_inserter(came));
        std::set_difference(clients_.begin(), clients_.end(), list.begin(), list.end(),
                            std::back_inserter(went));
        clients_ = list;
        for (const xcb_window_t w : came) {
            if (!known_.contains(w)) {
                pending_.insert(w);
            }
        }
        for (const xcb_window_t w : went) {
            if (docks_.contains(w)) {
                pending_.insert(w);
            } else {
                forget(w);
            }
        }
    }

    // One batch for all the windows: whether each is shown, its struts, its type. A window
    // new to this connection is first told to report its changes, so nothing done to it
    // between this read and the next event is missed.
    void askAbout(const std::set<xcb_window_t>& windows) {
        struct Asked {
            xcb_window_t window;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_property_cookie_t partial, whole, type;
        };
        std::vector<Asked> asked;
        asked.reserve(windows.size());
        for (const xcb_window_t w : windows) {
            if (!known_.contains(w)) {
                select(w, kWatchMask);
            }
            asked.push_back({w, xcb_get_window_attributes(conn_, w),
                             ask(w, atoms_[kStrutPartial], XCB_ATOM_CARDINAL, 12),
                             ask(w, atoms_[kStrut], XCB_ATOM_CARDINAL, 4),
                             ask(w, atoms_[kWindowType], XCB_ATOM_ATOM, 32)});
        }
        for (const Asked& a : asked) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(conn_, a.attributes, nullptr));
            auto partial = values(a.partial);
            auto whole = values(a.whole);
            const auto types = values(a.type);
            if (!attributes) {
                forget(a.window);  // gone meanwhile
                continue;
            }
            known_.insert(a.window);
            const bool dock =
                types && std::find(types->begin(), types->end(), atoms_[kTypeDock]) != types->end();
            if (dock || partial || whole) {
                // A dock that is not shown (unmapped, or on another desktop) takes no room.
                docks_[a.window] = {attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                                    std::move(partial), std::move(whole)};
            } else {
                docks_.erase(a.window);
            }
        }
        xcb_flush(conn_);
    }

    void forget(xcb_window_t w) {
        known_.erase(w);
        pending_.erase(w);
        docks_.erase(w);
    }

    // The room as the root's properties and the docks last read give it.
    DeskRoom room() const {
        DeskRoom desk = rootRoom_;
        for (const auto& [window, dock] : docks_) {
            if (!dock.viewable) {
                continue;
            }
            std::optional<DockStrut> strut;
            if (dock.partial) {
                strut = DockStrut::partial(*dock.partial);
            }
            if (!strut && dock.whole) {
                strut = DockStrut::whole(*dock.whole, desk.rootWidth, desk.rootHeight);
            }
            if (strut) {
                desk.struts.push_back(*strut);
            }
        }
        return desk;
    }

    // Takes note of what an event says needs reading; reads nothing itself.
    void note(const xcb_generic_event_t* ev) {
        switch (ev->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                if (p->window == root_) {
                    if (p->atom == atoms_[kClientList]) {
                        clientListStale_ = true;
                    } else if (p->atom == atoms_[kWorkArea] || p->atom == atoms_[kCurrentDesktop] ||
                               p->atom == currentGtkWorkAreas_) {
                        rootStale_ = true;
                    }
                } else if (p->atom == atoms_[kStrut] || p->atom == atoms_[kStrutPartial] ||
                           p->atom == atoms_[kWindowType]) {
                    pending_.insert(p->window);
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY:
                // The root's own size: where the right and bottom struts end.
                if (reinterpret_cast<const xcb_configure_notify_event_t*>(ev)->window == root_) {
                    rootStale_ = true;
                }
                break;
            case XCB_MAP_NOTIFY: {
                // A window seen before is known not to be a dock (its property changes would
                // say otherwise); a dock is read again, as its frame may still be hidden.
                const xcb_window_t w = reinterpret_cast<const xcb_map_notify_event_t*>(ev)->window;
                if (!known_.contains(w) || docks_.contains(w)) {
                    pending_.insert(w);
                }
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                const xcb_window_t w =
                    reinterpret_cast<const xcb_unmap_notify_event_t*>(ev)->window;
                if (const auto dock = docks_.find(w); dock != docks_.end()) {
                    roomStale_ = roomStale_ || dock->second.viewable;
                    dock->second.viewable = false;
                } else if (!known_.contains(w)) {
                    pending_.erase(w);  // hidden again before it was read: it takes no room
                }
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const xcb_window_t w =
                    reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window;
                roomStale_ = roomStale_ || docks_.contains(w);
                forget(w);
                // Off the list as last read too: the id's next owner, listed in its place before
                // the list is read again, is then new to it and asked about.
                if (const auto it = std::lower_bound(clients_.begin(), clients_.end(), w);
                    it != clients_.end() && *it == w) {
                    clients_.erase(it);
                }
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                // Taken off the root into another window (an embedded icon, a frame): no
                // longer a window of the desk unless the manager lists it.
                const auto* r = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
                if (r->parent != root_ &&
                    !std::binary_search(clients_.begin(), clients_.end(), r->window)) {
                    roomStale_ = roomStale_ || docks_.contains(r->window);
                    forget(r->window);
                }
                break;
            }
            default:
                break;
        }
    }

    bool stale() const { return rootStale_ || clientListStale_ || roomStale_ || !pending_.empty(); }

    // Drains the events; `queuedOnly` takes just those already read while waiting for replies
    // (the socket notifier does not fire for them). What they name is read when the gathering
    // ends.
    void readEvents(bool queuedOnly) {
        if (!usable_) {
            return;
        }
        while (xcb_generic_event_t* ev =
                   queuedOnly ? xcb_poll_for_queued_event(conn_) : xcb_poll_for_event(conn_)) {
            // Before the first read of the whole desk there is nothing to bring up to date.
            if (desk_) {
                note(ev);
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(conn_) != 0) {
            // The server went away: no more events will come. (Called from the notifier's own
            // signal, so it is switched off rather than destroyed.)
            if (notifier_) {
                notifier_->setEnabled(false);
            }
            timer_->stop();
            usable_ = false;
            return;
        }
        if (stale() && !timer_->isActive()) {
            timer_->start(kGather, false);
        }
    }

    // Reads what the gathered events named, and announces a real change of the room.
    void settle() {
        timer_->stop();
        if (!usable_ || !desk_) {
            return;
        }
        if (rootStale_) {
            rootStale_ = false;
            readRoot();
        }
        if (clientListStale_) {
            clientListStale_ = false;
            readClientList();
        }
        roomStale_ = false;
        if (!pending_.empty()) {
            const std::set<xcb_window_t> windows = std::move(pending_);
            pending_.clear();
            askAbout(windows);
        }
        const DeskRoom before = *desk_;
        desk_ = room();
        // The events that came while the replies were awaited.
        readEvents(true);
        if (*desk_ != before && callback_) {
            // The callback may call back into this object; run it on a copy.
            auto cb = callback_;
            cb();
        }
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::array<xcb_atom_t, kAtomCount> atoms_{};
    // _GTK_WORKAREAS_D<n> by desktop, and the current desktop's.
    std::map<std::size_t, xcb_atom_t> gtkWorkAreas_;
    xcb_atom_t currentGtkWorkAreas_ = XCB_NONE;
    bool usable_ = false;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> callback_;
    std::uint64_t probes_ = 0;
    // What the desk was last read as; none until first asked.
    std::optional<DeskRoom> desk_;
    // Its root's part (no struts).
    DeskRoom rootRoom_;
    // The manager's client list as last read, sorted, less the windows destroyed since.
    std::vector<xcb_window_t> clients_;
    // The windows asked about that still exist as far as the events tell, of which the docks
    // (in window order, as their struts are listed).
    std::unordered_set<xcb_window_t> known_;
    std::map<xcb_window_t, Dock> docks_;
    // What the gathered events name: windows to ask about, and the root's parts to read.
    std::set<xcb_window_t> pending_;
    bool rootStale_ = false;
    bool clientListStale_ = false;
    bool roomStale_ = false;
    // Says each broken dock or area once while it stays so.
    BrokenRoomLog rooms_;
};

}  // namespace

std::unique_ptr<X11WorkAreas> createX11WorkAreas(const char* displayName, Clock& clock,
                                                 LogSink log) {
    return std::make_unique<DeskWorkAreas>(displayName, clock, std::move(log));
}

}  // namespace ovistra::platform::x11
