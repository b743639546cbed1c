/*
 * Lists, measures, moves and resizes other applications' windows by talking to the X server and,
 * through it, to the EWMH window manager. Public calls first go through connected(), which opens
 * or reopens the connection and refreshes the root window and atoms that the private helpers rely
 * on. Reads are built from window properties and geometry, with decorations added so that callers
 * deal in whole frames. Changes are sent as requests to the root window, for the window manager to
 * carry out. Windows can vanish between two requests, so a missing reply is treated as an ordinary
 * result.
 */
#include "platform/x11/EwmhWindowSystem.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/x11/X11Monitors.h"

namespace ovistra::platform::x11 {

namespace {

// The values index both kAtomNames and atoms_, so a new entry goes at the same place in the enum
// and in the name table, before kAtomCount. A name left out would leave a null pointer at the
// table's end, which connected() passes to strlen().
enum Atom : std::size_t {
    kClientList,
    kPid,
    kWindowType,
    kTypeDesktop,
    kTypeDock,
    kTypeNormal,
    kTypeDialog,
    kState,
    kStateFullscreen,
    kStateHidden,
    kStateAbove,
    kFrameExtents,
    kOpacity,
    kMoveResize,
    kWmState,
    kAtomCount,
};

constexpr std::array<const char*, kAtomCount> kAtomNames = {
    "_NET_CLIENT_LIST",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_MOVERESIZE_WINDOW",
    "WM_STATE",
};

// Window layers as the herd reads them: 0 is an ordinary work window; kept-above and utility
// windows float over them; docks and panels sit above those.
constexpr int kFloatingLayer = 3;
constexpr int kDockLayer = 20;

// ICCCM WM_STATE: the window is minimised.
constexpr std::uint32_t kIconicState = 3;

// _NET_MOVERESIZE_WINDOW flags: gravity in the low byte (NorthWest: the given position is the
// frame's outer top-left corner), which fields are present, and the request's source. Source 2
// ("pager") is what managers obey without second-guessing, as they would a user's own move.
constexpr std::uint32_t kNorthWestGravity = 1;
constexpr std::uint32_t kHasX = 1u << 8;
constexpr std::uint32_t kHasY = 1u << 9;
constexpr std::uint32_t kHasWidth = 1u << 10;
constexpr std::uint32_t kHasHeight = 1u << 11;
constexpr std::uint32_t kFromPager = 2u << 12;

struct Extents {
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
};

// Calls wait for the server's replies on one connection, which is opened at first use and not in
// the constructor.
class EwmhWindowSystem final : public WindowSystem {
public:
    EwmhWindowSystem(const char* displayName, bool x11Session)
        : displayName_(displayName ? displayName : ""), trusted_(x11Session) {}

    // X11 has no per-application permission for moving windows.
    bool trusted() override { return trusted_; }
    std::int64_t ownPid() override { return static_cast<std::int64_t>(::getpid()); }

    // No value means the list could not be read; an empty vector means it was read and no window
    // qualified. Windows are tested for being shown before the remaining properties are fetched,
    // which saves round trips for those that are dropped.
    std::optional<std::vector<ListedWindow>> onScreenWindows() override {
        if (!connected()) {
            return std::nullopt;
        }
        const auto clients = clientList();
        if (!clients) {
            return std::nullopt;
        }
        std::vector<ListedWindow> out;
        for (xcb_window_t w : *clients) {
            const auto types = atomList(w, atoms_[kWindowType]);
            if (std::find(types.begin(), types.end(), atoms_[kTypeDesktop]) != types.end()) {
                continue;  // the desktop itself, never a window to move
            }
            if (!viewable(w)) {
                continue;
            }
            const auto states = atomList(w, atoms_[kState]);
            if (contains(states, atoms_[kStateHidden])) {
                continue;
            }
            ListedWindow listed;
            listed.number = w;
            // A window that does not state its process is listed under pid 0.
            listed.pid = cardinal(w, atoms_[kPid]).value_or(0);
            listed.layer = layerOf(types, states);
            listed.bounds = frameOf(w);
            if (const auto opacity = cardinal(w, atoms_[kOpacity])) {
                // The property spans the full 32-bit range, with 0xffffffff as opaque: 0x80000000
                // gives about 0.5. Without the property, alpha keeps its default.
                listed.alpha = static_cast<double>(*opacity) / 4294967295.0;
            }
            out.push_back(listed);
        }
        return out;
    }

    // Unlike onScreenWindows(), this does not filter by visibility or type, so minimised and
    // hidden windows of the process are included.
    std::optional<std::vector<WindowNumber>> windowsOfProcess(std::int64_t pid) override {
        if (!connected()) {
            return std::nullopt;
        }
        const auto clients = clientList();
        if (!clients) {
            return std::nullopt;
        }
        std::vector<WindowNumber> out;
        for (xcb_window_t w : *clients) {
            if (cardinal(w, atoms_[kPid]).value_or(0) == pid) {
                out.push_back(w);
            }
        }
        return out;
    }

    std::optional<DisplayRect> frame(WindowNumber window) override {
        if (!connected()) {
            return std::nullopt;
        }
        return frameOf(static_cast<xcb_window_t>(window));
    }

    bool isFullScreen(WindowNumber window) override {
        if (!connected()) {
            return false;
        }
        return contains(atomList(static_cast<xcb_window_t>(window), atoms_[kState]),
                        atoms_[kStateFullscreen]);
    }

    bool resize(WindowNumber window, std::int64_t width, std::int64_t height) override {
        if (!connected()) {
            return false;
        }
        const auto w = static_cast<xcb_window_t>(window);
        // The request goes to the root window, so a window that is gone would cause no error
        // there; asking for its frame first is what detects it.
        if (!frameOf(w)) {
            return false;
        }
        // The request takes the client's size; the herd speaks of the whole frame.
        const Extents e = extentsOf(w);
        // With extents of 5 left, 5 right, 30 top and 5 bottom, an 800 by 600 frame asks for a 790
        // by 565 client. The floor of 1 keeps a frame smaller than its decorations from turning
        // into a zero or negative size.
        const auto clientW = std::max<std::int64_t>(1, width - e.left - e.right);
        const auto clientH = std::max<std::int64_t>(1, height - e.top - e.bottom);
        return moveResize(w, kHasWidth | kHasHeight, 0, 0, clientW, clientH);
    }

    bool moveTo(WindowNumber window, std::int64_t x, std::int64_t y) override {
        if (!connected()) {
            return false;
        }
        const auto w = static_cast<xcb_window_t>(window);
        if (!frameOf(w)) {
            return false;
        }
        // No extents are subtracted here, since the position sent is already that of the frame's
        // corner.
        return moveResize(w, kHasX | kHasY, x, y, 0, 0);
    }

    std::vector<DisplayRect> displayBounds() override {
        std::vector<DisplayRect> out;
        if (!connected()) {
            return out;
        }
        for (const auto& m : queryMonitors(conn_.get(), root_)) {
            out.push_back({m.x, m.y, m.width, m.height});
        }
        return out;
    }

private:
    // A broken connection (the server restarted, a long suspend) is made again on next use.
    bool connected() {
        if (conn_ && xcb_connection_has_error(conn_.get()) == 0) {
            return true;
        }
        // An empty name becomes null, which makes xcb use the DISPLAY variable. xcb_connect()
        // returns an object even when it fails, so success has to be asked of the connection
        // afterwards.
        conn_.reset(xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr));
        if (xcb_connection_has_error(conn_.get()) != 0) {
            conn_.reset();
            return false;
        }
        // The root window and atom numbers belong to the server just reached, so they are read
        // again after every reconnect.
        root_ = firstScreen(conn_.get())->root;
        std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
        // All requests are sent before the first reply is awaited, so the atoms cost about one
        // round trip instead of one each.
        for (std::size_t i = 0; i < kAtomCount; ++i) {
            cookies[i] = xcb_intern_atom(conn_.get(), 0,
                                         static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                         kAtomNames[i]);
        }
        for (std::size_t i = 0; i < kAtomCount; ++i) {
            Reply<xcb_intern_atom_reply_t> r(
                xcb_intern_atom_reply(conn_.get(), cookies[i], nullptr));
            // A failed lookup is stored as XCB_NONE, which contains() refuses to match.
            atoms_[i] = r ? r->atom : XCB_NONE;
        }
        // NOLINTNEXTLINE(bugprone-unused-raii): the query only announces the version we speak.
        Reply<xcb_randr_query_version_reply_t>(xcb_randr_query_version_reply(
            conn_.get(), xcb_randr_query_version(conn_.get(), 1, 5), nullptr));
        return true;
    }

    // Reads up to `longs` 32-bit units of a property; null when the window is gone, the property
    // is absent or its format is not 32. A property of another type than the one asked for comes
    // back with an empty value, not as a failure, so callers must check the length before reading.
    Reply<xcb_get_property_reply_t> property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type,
                                             std::uint32_t longs) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            conn_.get(), xcb_get_property(conn_.get(), 0, w, name, type, 0, longs), nullptr));
        if (r && r->format == 32 && r->type != XCB_NONE) {
            return r;
        }
        return nullptr;
    }

    // No _NET_CLIENT_LIST: no EWMH window manager runs, so there is no list to herd from.
    std::optional<std::vector<xcb_window_t>> clientList() {
        // 4096 windows is far more than a desktop holds; the list is read in one request.
        auto r = property(root_, atoms_[kClientList], XCB_ATOM_WINDOW, 4096);
        if (!r) {
            return std::nullopt;
        }
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
        // The length is in bytes, so 12 bytes make three ids. They are copied out because the
        // value lives inside the reply, which is freed on return.
        return std::vector<xcb_window_t>(ids, ids + xcb_get_property_value_length(r.get()) / 4);
    }

    std::vector<xcb_atom_t> atomList(xcb_window_t w, xcb_atom_t name) {
        auto r = property(w, name, XCB_ATOM_ATOM, 64);
        if (!r) {
            return {};
        }
        const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
        return std::vector<xcb_atom_t>(a, a + xcb_get_property_value_length(r.get()) / 4);
    }

    std::optional<std::uint32_t> cardinal(xcb_window_t w, xcb_atom_t name) {
        auto r = property(w, name, XCB_ATOM_CARDINAL, 1);
        // An empty value, as a type mismatch gives, holds no number to read.
        if (!r || xcb_get_property_value_length(r.get()) < 4) {
            return std::nullopt;
        }
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    }

    static bool contains(const std::vector<xcb_atom_t>& list, xcb_atom_t a) {
        return a != XCB_NONE && std::find(list.begin(), list.end(), a) != list.end();
    }

    // A dock type counts wherever it stands in the list, while the other types are judged by the
    // first entry alone: a utility window that also names the normal type still floats.
    int layerOf(const std::vector<xcb_atom_t>& types, const std::vector<xcb_atom_t>& states) {
        if (contains(types, atoms_[kTypeDock])) {
            return kDockLayer;
        }
        // The first type the window names is the one it means; none means a normal window.
        const bool ordinary = types.empty() || types.front() == atoms_[kTypeNormal] ||
                              types.front() == atoms_[kTypeDialog];
        if (!ordinary || contains(states, atoms_[kStateAbove])) {
            return kFloatingLayer;
        }
        return 0;
    }

    // Viewable means that the window and all its ancestors are mapped, so a client inside an
    // unmapped frame is left out too.
    bool viewable(xcb_window_t w) {
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
            conn_.get(), xcb_get_window_attributes(conn_.get(), w), nullptr));
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) {
            return false;
        }
        // WM_STATE has itself as its type, hence the atom given twice. A window without the
        // property counts as not minimised.
        Reply<xcb_get_property_reply_t> s(xcb_get_property_reply(
            conn_.get(),
            xcb_get_property(conn_.get(), 0, w, atoms_[kWmState], atoms_[kWmState], 0, 2),
            nullptr));
        if (s && s->format == 32 && xcb_get_property_value_length(s.get()) >= 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(s.get())) == kIconicState) {
            return false;
        }
        return true;
    }

    // Stays all zero when the window manager publishes no extents, so the frame is then the bare
    // client window. The property's order of left, right, top, bottom matches the field order of
    // Extents, which the assignment depends on.
    Extents extentsOf(xcb_window_t w) {
        Extents e;
        auto r = property(w, atoms_[kFrameExtents], XCB_ATOM_CARDINAL, 4);
        if (r && xcb_get_property_value_length(r.get()) >= 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
            e = {v[0], v[1], v[2], v[3]};
        }
        return e;
    }

    // The window with its decorations, in root coordinates; none when the window is gone.
    std::optional<DisplayRect> frameOf(xcb_window_t w) {
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(conn_.get(), xcb_get_geometry(conn_.get(), w), nullptr));
        if (!g) {
            return std::nullopt;
        }
        // A window manager usually reparents the client into a frame window, and the geometry's
        // own position is relative to that parent, so the client's origin is translated to the
        // root instead.
        Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
            conn_.get(), xcb_translate_coordinates(conn_.get(), w, root_, 0, 0), nullptr));
        if (!t) {
            return std::nullopt;
        }
        const Extents e = extentsOf(w);
        // The translated origin lies inside the border, so border and extents are both taken off:
        // origin 105,130 with extents of 5 left and 30 top and no border gives 100,100. The size
        // gains both sides, so a 790 wide client with 5 and 5 is 800 wide.
        return DisplayRect{t->dst_x - e.left - g->border_width, t->dst_y - e.top - g->border_width,
                           g->width + e.left + e.right + 2 * g->border_width,
                           g->height + e.top + e.bottom + 2 * g->border_width};
    }

    // Asks the window manager for a new position or size; `fields` says which of the four values
    // count, and the others are passed as 0.
    bool moveResize(xcb_window_t w, std::uint32_t fields, std::int64_t x, std::int64_t y,
                    std::int64_t width, std::int64_t height) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = atoms_[kMoveResize];
        // A move sends 0x2301 and a resize 0x2c01.
        ev.data.data32[0] = kNorthWestGravity | fields | kFromPager;
        // Going through a signed 32-bit value keeps positions left of or above the root's origin:
        // -10 is sent as 0xfffffff6.
        ev.data.data32[1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
        ev.data.data32[2] = static_cast<std::uint32_t>(static_cast<std::int32_t>(y));
        ev.data.data32[3] = static_cast<std::uint32_t>(width);
        ev.data.data32[4] = static_cast<std::uint32_t>(height);
        // These masks are how EWMH requests reach the window manager, which listens for them on
        // the root window.
        const auto cookie = xcb_send_event_checked(
            conn_.get(), 0, root_,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&ev));
        // Waits for the server's answer. True means that the event was accepted for delivery, not
        // that the window manager has moved or resized anything, so the frame must be read again
        // to learn the outcome.
        Reply<xcb_generic_error_t> failed(xcb_request_check(conn_.get(), cookie));
        return !failed;
    }

    // Kept as a copy because connected() needs it again for each reconnect.
    std::string displayName_;
    bool trusted_ = false;
    // Null until the first successful connected(), and again after a failed attempt; the helpers
    // that use it expect that call to have succeeded.
    ConnectionPtr conn_;
    xcb_window_t root_ = XCB_NONE;
    std::array<xcb_atom_t, kAtomCount> atoms_{};
};

}  // namespace

// Succeeds even when no server can be reached; that shows in the results of the later calls.
std::unique_ptr<WindowSystem> createEwmhWindowSystem(const char* displayName, bool x11Session) {
    return std::make_unique<EwmhWindowSystem>(displayName, x11Session);
}

}  // namespace ovistra::platform::x11
