/*
 * Answers display questions and carries out display changes on an X server through RandR 1.5
 * monitors, on an XCB connection of its own. Queries work on a fresh snapshot of the server's
 * state, then drain the events that queued up while the replies were awaited, which may run the
 * reconfiguration callback before the call returns. Changes are sent under a server grab: the
 * framebuffer grows first, then CRTCs and monitors change, and once the grab is released the
 * framebuffer shrinks back. The size before the first growth is remembered across calls. If setup
 * fails the object still exists, but queries come back empty and changes fail.
 */
#include "platform/x11/RandrDisplayServices.h"

#include <QSocketNotifier>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11/RandrMode.h"
#include "platform/x11/RandrRequests.h"
#include "platform/x11/RandrSnapshot.h"
#include "platform/x11/WorkingScreenPlacement.h"
#include "platform/x11/XcbNotifier.h"

namespace ovistra::platform::x11 {

namespace {

// The working screen of single-glasses mode is a RandR monitor of this name; it reports the
// vendor and product ids our own virtual display is known by.
constexpr const char* kOwnScreenName = "Ovistra Screen";
constexpr std::uint32_t kOwnVendor = 55792;
constexpr std::uint32_t kOwnModel = 1;

// Matches the start of the name without regard to case: "eDP-1" and "edp-1" count as built in,
// "DP-1" does not, because its first three characters are compared with "eDP".
bool builtinOutputName(const std::string& name) {
    for (const char* prefix : {"eDP", "LVDS", "DSI"}) {
        if (strncasecmp(name.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

class RandrDisplayServices final : public DisplayServices {
public:
    // Every early return leaves usable_ false, and that flag alone tells the other methods that
    // there is no server to talk to. Nothing is thrown.
    explicit RandrDisplayServices(const char* displayName) {
        int screenNumber = 0;
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for separately and the object still has to be released; the destructor does that in both
        // cases.
        conn_ = xcb_connect(displayName, &screenNumber);
        if (xcb_connection_has_error(conn_)) {
            return;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        // XCB has no direct access to a screen by number, so the iterator steps there: screen 1
        // takes one step. If the server has fewer screens, rem reaches 0 and the object stays
        // unusable.
        for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
            xcb_screen_next(&it);
        }
        if (it.rem == 0) {
            return;
        }
        root_ = it.data->root;
        requests_ = RandrRequests(conn_, root_);
        const auto* ext = xcb_get_extension_data(conn_, &xcb_randr_id);
        // The extension data belongs to the connection and must not be freed here.
        if (ext == nullptr || !ext->present) {
            return;
        }
        // The server assigns extension event numbers at run time, so readEvents adds this base to
        // the RandR event codes before comparing.
        randrEventBase_ = ext->first_event;
        bool failed = false;
        auto version = take<xcb_randr_query_version_reply_t>(
            conn_, xcb_randr_query_version(conn_, 1, 5), xcb_randr_query_version_reply, failed);
        // Monitors came with RandR 1.5, and everything below is built on them. A server answering
        // 1.4 is turned down, 1.5 or 2.0 is accepted.
        if (!version || version->major_version < 1 ||
            (version->major_version == 1 && version->minor_version < 5)) {
            return;
        }
        auto atom = take<xcb_intern_atom_reply_t>(conn_, xcb_intern_atom(conn_, 0, 4, "EDID"),
                                                  xcb_intern_atom_reply, failed);
        // A failed reply leaves no EDID atom but does not make the object unusable; displays then
        // go by their monitor names.
        edidAtom_ = atom ? atom->atom : XCB_NONE;

        // These cover changes of the screen size, CRTCs, outputs and output properties; they
        // arrive as the two RandR event types that readEvents looks for.
        xcb_randr_select_input(
            conn_, root_,
            XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
        // A monitor added or removed without touching any output (xrandr --setmonitor) is
        // announced only as a configure notify on the root window.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        // The selections above have no reply to wait for, so without a flush they could sit in the
        // output buffer and no event would arrive.
        xcb_flush(conn_);
        // Set only when all of the setup has succeeded. Before this point snapshot and readEvents
        // return at once.
        usable_ = true;

        // The notifier fires on socket data, so this path reads from the socket, while the query
        // methods take just what is already queued. The lambda holds a plain `this`, which the
        // destructor's order protects.
        notifier_ = notifyWhenReadable(conn_, [this] { readEvents(false); });
    }

    ~RandrDisplayServices() override {
        // The notifier watches the connection's file descriptor, so it must go before the
        // descriptor is closed. Left to member destruction, it would outlive the connection.
        notifier_.reset();
        xcb_disconnect(conn_);
    }

    // Gives nullopt when the server could not be read and an empty list when it has no monitors.
    // The ids are monitor ids, in the order the server lists them, cut off at maxCount.
    std::optional<std::vector<DisplayDescription>> activeDisplays(std::size_t maxCount) override {
        auto snap = snapshot();
        if (!snap) {
            // Also worth doing on failure: if the connection broke, readEvents is what switches
            // the notifier off.
            readEvents(true);
            return std::nullopt;
        }
        const auto mirrored = snap->mirroredOutputs();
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
            d.isMain = anyPrimary ? mon.primary : i == snap->mainFallback();
            d.name = mon.name;
            if (!mon.outputs.empty()) {
                // The first output stands for the whole monitor: its EDID supplies the ids and its
                // name decides whether the display is built in. A name from the EDID replaces the
                // monitor name only when it is not empty.
                const auto first = mon.outputs.front();
                if (auto edid = readEdid(conn_, edidAtom_, first)) {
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
                // A monitor without outputs has no EDID to take ids from, so the working screen
                // gets fixed ones, recognized by name.
                d.vendor = kOwnVendor;
                d.model = kOwnModel;
            }
            // One mirrored output is enough to mark the whole monitor as mirrored.
            d.isMirrored =
                std::any_of(mon.outputs.begin(), mon.outputs.end(),
                            [&](xcb_randr_output_t o) { return mirrored.count(o) != 0; });
            d.currentMode = snap->modesOf(mon).current;
            out.push_back(std::move(d));
        }
        // Runs after the list is complete, since the callback may call back into this object. The
        // list and the snapshot are locals that such a call cannot disturb.
        readEvents(true);
        return out;
    }

    std::optional<std::vector<DisplayMode>> allModes(DisplayId id) override {
        auto modes = modesFor(id);
        return modes ? std::optional(std::move(modes->all)) : std::nullopt;
    }

    std::optional<DisplayMode> currentMode(DisplayId id) override {
        // Two cases end as nullopt here: no such monitor, and a monitor without a current mode.
        auto modes = modesFor(id);
        return modes ? modes->current : std::nullopt;
    }

    // Lists connected outputs by output id, lit or not, and then monitors without outputs by
    // monitor id. This can be more than activeDisplays reports, for example an output that is
    // plugged in but switched off. An unreadable server gives an empty list.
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
        const auto mirrored = snap->mirroredOutputs();
        std::size_t seen = 0;
        for (auto o : snap->outputOrder) {
            if (!snap->outputs[o].connected) {
                continue;
            }
            // Only connected outputs count towards the limit. With maxCount 2 the first two are
            // examined (seen 0 and 1), and the third finds seen equal to 2 and ends the search.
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
        // Replaces the earlier callback; an empty function turns notification off. The callback
        // runs on the thread that drains the events, either from the socket notifier or inside
        // another public call, so it must not assume that no call is in progress.
        callback_ = std::move(callback);
    }

    std::optional<DisplayRect> displayBounds(DisplayId id) override {
        auto snap = snapshot();
        readEvents(true);
        if (!snap) {
            return std::nullopt;
        }
        // A monitor's own rectangle comes first, because a client may have laid it over just a
        // part of a CRTC.
        if (const auto* mon = snap->find(id)) {
            return mon->rect;
        }
        // An online output that leads no monitor of its own (mirrored, or off).
        auto o = snap->outputs.find(id);
        if (o == snap->outputs.end() || !o->second.connected) {
            return std::nullopt;
        }
        auto c = snap->crtcs.find(o->second.crtc);
        // A mirrored output reports the area of the CRTC it shares. One that is connected but off
        // has no CRTC and gets an empty rectangle, which differs from the nullopt of an unknown or
        // disconnected id.
        return c == snap->crtcs.end() ? DisplayRect{} : c->second.rect;
    }

    bool isActive(DisplayId id) override {
        auto snap = snapshot();
        readEvents(true);
        return snap && snap->find(id) != nullptr;
    }

    bool setDisplayMode(DisplayId id, const DisplayMode& mode, std::string* error) override {
        DisplayConfiguration config;
        // The placement names a mode but no origin, so the CRTC keeps its position.
        config.placements.push_back({id, mode, std::nullopt, false});
        return applyConfiguration(config, error);
    }

    ConfigureResult configure(const DisplayConfiguration& config, std::string* error) override {
        // Checked here so that the caller can tell "nothing was attempted" from a change that
        // started and failed.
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
        // RandR identifies a monitor by the atom of its name, so this atom is also the display id
        // that is returned and later handed to removeWorkingScreen.
        const auto name = requests_.internAtom(spec.name);
        // A screen of the same name, perhaps left by an earlier run, is removed first. Removal can
        // move CRTCs and shrink the framebuffer, so the old snapshot is useless for planning and a
        // new one is read.
        if (snap->find(name) != nullptr) {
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
            // A monitor that matches its CRTC exactly is already covered by litCrtcs. If a
            // 1920×1080 CRTC is split into two monitors of 960×1080, neither matches and both are
            // listed.
            if (c == snap->crtcs.end() || c->second.rect != m.rect) {
                clients.push_back(m.rect);
            }
        }
        const auto fbNow = requests_.framebufferSize();
        const FramebufferSize fb{fbNow.first, fbNow.second};
        std::optional<FramebufferSize> max;
        // When the server does not tell its size range, max stays empty and the plan is made
        // without a limit.
        if (auto range = requests_.sizeRange()) max = FramebufferSize{range->first, range->second};
        std::string reason;
        const auto plan =
            planWorkingScreen(fb, max, snap->litCrtcs(), clients, spec.width, spec.height, &reason);
        if (!plan) {
            if (error) *error = reason;
            return std::nullopt;
        }

        // From here to the ungrab other clients' requests wait, so none of them sees the desktop
        // between the growth, the moves and the new monitor.
        xcb_grab_server(conn_);
        bool ok = true;
        if (plan->framebuffer != fb) {
            // The framebuffer comes first because the server refuses a CRTC that reaches beyond
            // it.
            ok = requests_.setFramebuffer(plan->framebuffer.width, plan->framebuffer.height, error);
            // Keeps the size from before the first growth. Growing from 1920 to 3840 wide and
            // later to 5760 still leaves 1920 as the size to return to.
            if (ok) grewFrom_ = grewFrom_.value_or(fbNow);
        }
        std::vector<std::pair<xcb_randr_crtc_t, std::int64_t>> moved;
        for (const auto& [crtc, x] : plan->moves) {
            if (!ok) break;
            ok = requests_.moveCrtc(*snap, crtc, x, error);
            // Noted only after the move succeeded, together with the x from before it, so the undo
            // below touches just the CRTCs that really moved.
            if (ok) moved.emplace_back(crtc, snap->crtcs[crtc].rect.x);
        }
        if (ok) {
            ok = requests_.check(
                requests_.setMonitor(name, plan->screen.x, plan->screen.y, spec.width, spec.height,
                                     spec.widthMillimeters, spec.heightMillimeters, false),
                "the X server refused the monitor " + std::to_string(spec.width) + "\u00d7" +
                    std::to_string(spec.height) + "+" + std::to_string(plan->screen.x) + "+" +
                    std::to_string(plan->screen.y),
                error);
        }
        if (!ok) {
            // Nothing is kept: the CRTCs go back to where they were.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                // Each step reads a new snapshot, since the previous step has changed the CRTC
                // state.
                requests_.moveCrtc(*snapshot(), it->first, it->second, nullptr);
            }
        }
        xcb_ungrab_server(conn_);
        xcb_flush(conn_);
        if (!ok) {
            // Takes back the growth made above, if there was one. It follows the undo because the
            // moved CRTCs would otherwise still need the larger framebuffer.
            shrinkFramebuffer();
            readEvents(true);
            return std::nullopt;
        }
        // An accepted request is not taken as proof: a new snapshot must list the monitor. This
        // check also drains events, so the callback may already run before the id is returned.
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
            // Only a monitor without outputs is deleted, so passing the id of a real display
            // removes nothing. The shrinking below happens either way.
            if (const auto* mon = snap->find(id); mon != nullptr && mon->outputs.empty()) {
                const auto rect = mon->rect;
                // A refusal is ignored, here and in the moves that follow: removal is best effort
                // and has no way to report an error.
                requests_.check(xcb_randr_delete_monitor_checked(conn_, root_, id), "", nullptr);
                // The CRTCs that moved apart for it close the gap again.
                for (const auto& [crtc, x] : closeWorkingScreenGap(snap->litCrtcs(), rect)) {
                    requests_.moveCrtc(*snap, crtc, x, nullptr);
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
        // An empty string means that the server answered and no known output is primary; nullopt
        // means it could not be asked. The name is recorded rather than the XID, because an XID
        // means nothing to another server run.
        return o == snap->outputs.end() ? std::string() : o->second.name;
    }

    bool restoreMainDisplay(const std::string& record, std::string* error) override {
        auto snap = snapshot();
        if (!snap) {
            if (error) *error = "the display arrangement could not be read";
            return false;
        }
        // An empty record leaves this at XCB_NONE, which clears the primary output and so restores
        // a desktop that had none.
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
        bool ok = requests_.check(xcb_randr_set_output_primary_checked(conn_, root_, output),
                                  "the X server refused the primary output", error);
        // A client screen still marked primary would stay main beside it.
        for (const auto& m : snap->monitors) {
            if (ok && m.outputs.empty() && m.primary) {
                xcb_grab_server(conn_);
                ok = requests_.replaceMonitor(m, m.rect, false, error);
                xcb_ungrab_server(conn_);
            }
        }
        readEvents(true);
        // Reads the state back. An unreadable server yields nullopt, which differs from any record
        // and so counts as a failure too.
        if (ok && mainDisplayRecord() != record) {
            if (error) *error = "the primary output did not change";
            return false;
        }
        return ok;
    }

private:
    // Shrinks a framebuffer this object grew back towards its earlier size, never below what the
    // lit CRTCs and the client screens use. `always`: also when this object did not grow it (the
    // working screen of a run that crashed is gone).
    void shrinkFramebuffer(bool always = false) {
        // Without `always`, a framebuffer this object never grew is left as it is, since its size
        // was somebody else's choice.
        if (!grewFrom_ && !always) {
            return;
        }
        auto snap = snapshot();
        if (!snap) {
            return;
        }
        // The remembered size is the lower limit. With none remembered the limit is 1×1, and the
        // loops below raise it to what is really in use.
        std::int64_t w = grewFrom_ ? grewFrom_->first : 1;
        std::int64_t h = grewFrom_ ? grewFrom_->second : 1;
        for (const auto& c : snap->litCrtcs()) {
            w = std::max(w, c.rect.x + c.rect.width);
            h = std::max(h, c.rect.y + c.rect.height);
        }
        for (const auto& m : snap->monitors) {
            w = std::max(w, m.rect.x + m.rect.width);
            h = std::max(h, m.rect.y + m.rect.height);
        }
        const auto fb = requests_.framebufferSize();
        // The minimum keeps this from growing anything. With 3840×1080 now and 1920×1200 computed,
        // the result is 1920×1080.
        if (w < fb.first || h < fb.second) {
            requests_.setFramebuffer(std::min(w, fb.first), std::min(h, fb.second), nullptr);
        }
        // The remembered size is dropped only once it is reached again. If a CRTC still needs 3000
        // of 3840 and the size before was 1920, the framebuffer goes to 3000 and a later call can
        // finish the job.
        if (grewFrom_ && std::min(w, fb.first) == grewFrom_->first &&
            std::min(h, fb.second) == grewFrom_->second) {
            grewFrom_.reset();
        }
    }

    // The RandR mode XID of a stable mode id among an output's modes.
    static xcb_randr_mode_t modeXid(const Snapshot& s, const OutputState& o, const DisplayMode& m) {
        // Callers know modes by a stable id, not by XID, so the id is computed again for each of
        // the output's modes and the first match wins. XCB_NONE tells the caller that the output
        // lacks the mode.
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
        // The grab is released whatever the result, since applyGrabbed has many early returns and
        // a server left grabbed would block every other client.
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
            // Each monitor must be primary exactly when it is the requested one, so a second
            // primary left beside it fails the check as well.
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

    // Expects the caller to hold the server grab. It first works out all changes from one snapshot
    // without sending any, so an unknown mode is reported before anything is touched. Then it
    // sends them in order: framebuffer, CRTCs, client screens, primary mark.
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
            const auto* mon = snap->find(p.id);
            if (mon != nullptr && mon->outputs.empty()) {
                // A client screen has no CRTC to set a mode on, so only a new origin matters and
                // the size stays.
                if (p.origin) {
                    movedMonitors.emplace_back(mon, DisplayRect{p.origin->first, p.origin->second,
                                                                mon->rect.width, mon->rect.height});
                }
                continue;
            }
            // An id that leads no monitor is tried as an output id, which is how a mirrored output
            // is reached. An output that is off or unknown is passed over without an error.
            const xcb_randr_output_t outId = mon != nullptr ? mon->outputs.front() : p.id;
            auto o = snap->outputs.find(outId);
            if (o == snap->outputs.end() || o->second.crtc == XCB_NONE) {
                continue;
            }
            // Starts as a copy of the current state, so whatever the placement does not mention,
            // such as the rotation, is sent back unchanged.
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
                // Leaves this output alone on the CRTC; the others that shared it are dropped from
                // it.
                next.outputs = {outId};
            }
            changes.push_back({o->second.crtc, next});
        }
        // The framebuffer must hold every CRTC and client screen of the new arrangement.
        auto crtcs = snap->crtcs;
        // Lays the changes over a copy of the present CRTCs, so untouched ones count towards the
        // size too. With 1920×1080 at the origin and 2560×1440 at x 1920, the loop below gives
        // 4480×1440.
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
                // Compares addresses, which works because both sides point into the monitor list
                // of the same snapshot, and that list is not altered here.
                auto moved = std::find_if(movedMonitors.begin(), movedMonitors.end(),
                                          [&](const auto& mm) { return mm.first == &m; });
                const auto r = moved != movedMonitors.end() ? moved->second : m.rect;
                w = std::max(w, r.x + r.width);
                h = std::max(h, r.y + r.height);
            }
        }
        const auto fb = requests_.framebufferSize();
        if (w > fb.first || h > fb.second) {
            // Grows only, each dimension for itself, and before any CRTC is set, because one
            // reaching outside the framebuffer would be refused. Shrinking is left to
            // applyConfiguration, after the changes.
            if (!requests_.setFramebuffer(std::max(w, fb.first), std::max(h, fb.second), error)) {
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
            // Two failures are possible: no reply because of an X error, or a reply whose status
            // says that the configuration was not taken.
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
            // A screen that already has the wanted place and mark is not replaced, which saves
            // needless change events.
            if (r != mon->rect || mon->primary != primaryAfter(*mon)) {
                if (!requests_.replaceMonitor(*mon, r, primaryAfter(*mon), error)) {
                    return false;
                }
            }
        }
        if (config.main) {
            const auto* mon = snap->find(*config.main);
            if (mon == nullptr) {
                if (error) *error = "the display to make main is gone";
                return false;
            }
            // An output leads the primary monitor through the primary output; a client screen
            // (the working screen) through its own mark, with no primary output beside it.
            const xcb_randr_output_t output =
                mon->outputs.empty() ? XCB_NONE : mon->outputs.front();
            if (!requests_.check(xcb_randr_set_output_primary_checked(conn_, root_, output),
                                 "the X server refused the primary output", error)) {
                return false;
            }
            for (const auto& m : snap->monitors) {
                const bool moved = std::any_of(movedMonitors.begin(), movedMonitors.end(),
                                               [&](const auto& mm) { return mm.first == &m; });
                // Passes over monitors led by an output, which follow the primary output set
                // above, those handled in the loop over movedMonitors, and those whose mark is
                // already right.
                if (!m.outputs.empty() || moved || m.primary == primaryAfter(m)) {
                    continue;
                }
                if (!requests_.replaceMonitor(m, m.rect, primaryAfter(m), error)) {
                    return false;
                }
            }
        }
        return true;
    }

    std::optional<RandrModes> modesFor(DisplayId id) {
        auto snap = snapshot();
        // The monitor is looked up after the events are drained, in a local snapshot that a
        // callback cannot replace.
        readEvents(true);
        const MonitorState* mon = snap ? snap->find(id) : nullptr;
        if (mon == nullptr) {
            return std::nullopt;
        }
        return snap->modesOf(*mon);
    }

    // Nothing is cached: each call asks the server again. Events that arrive while the replies are
    // awaited end up in XCB's queue, which is why callers follow up with readEvents(true).
    std::optional<Snapshot> snapshot() {
        if (!usable_ || xcb_connection_has_error(conn_)) {
            return std::nullopt;
        }
        return Snapshot::read(conn_, root_);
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
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            const auto type = ev->response_type & 0x7f;
            if (type == XCB_CONFIGURE_NOTIFY ||
                type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                type == randrEventBase_ + XCB_RANDR_NOTIFY) {
                // A burst of events leads to one callback, made after the queue is empty, so
                // queries from inside the callback do not meet the same events again.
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

    // Never null once constructed, though it may be in an error state; owned here and released in
    // the destructor.
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t edidAtom_ = XCB_NONE;
    std::uint8_t randrEventBase_ = 0;
    // Never goes back to false, so a connection lost later has to be detected with
    // xcb_connection_has_error, as snapshot does.
    bool usable_ = false;
    // Default-built at first; the constructor replaces it once the root window is known.
    RandrRequests requests_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> callback_;
    // The framebuffer size before the working screen made it grow.
    std::optional<std::pair<std::int64_t, std::int64_t>> grewFrom_;
};

}  // namespace

// Returns an object even when no suitable server is reachable. A null displayName makes XCB use
// the DISPLAY environment variable.
std::unique_ptr<DisplayServices> createRandrDisplayServices(const char* displayName) {
    return std::make_unique<RandrDisplayServices>(displayName);
}

}  // namespace ovistra::platform::x11
