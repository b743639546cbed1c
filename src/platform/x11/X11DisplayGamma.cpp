/*
 * Blackens a display by loading all-zero gamma ramps into the CRTCs that show it, and puts the
 * original ramps back later. blacken() resolves the display to CRTCs, and for each one saves the
 * ramp, hands the saved set to the recorder, sets black and registers a ready-made restoring
 * request for emergencies. restore() undoes this for one display, and the destructor for those
 * left. saved_ is keyed by CRTC and blackened_ by display, since displays can share a CRTC.
 * setRamps() and ramps() talk to the server directly and leave both maps alone.
 */
#include "platform/x11/X11DisplayGamma.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/EmergencyWrites.h"
#include "platform/x11/X11Monitors.h"

namespace ovistra::platform::x11 {
namespace {

// The ramp a CRTC had before it was blackened. emergencySlot stays -1 until the black ramp is in
// place and the restoring request is registered.
struct SavedRamp {
    std::vector<std::uint16_t> red, green, blue;
    int emergencySlot = -1;
};

void append16(std::vector<unsigned char>& out, std::uint16_t v) {
    unsigned char b[2];
    std::memcpy(b, &v, 2);  // the connection speaks the client's byte order
    out.insert(out.end(), b, b + 2);
}
void append32(std::vector<unsigned char>& out, std::uint32_t v) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// The raw RRSetCrtcGamma request, ready to be written to the connection's socket by a signal
// handler that may not call into xcb.
std::vector<unsigned char> encodeSetGamma(std::uint8_t majorOpcode, xcb_randr_crtc_t crtc,
                                          const SavedRamp& ramp) {
    // The three channels are taken to have the same length, that of red. The fixed part is 12
    // bytes, followed by 2 bytes per entry and channel: 256 entries make 12 + 1536 = 1548 bytes.
    const std::size_t size = ramp.red.size();
    const std::size_t bytes = 12 + 6 * size;
    // X requests are counted in 4-byte units. An odd ramp length needs padding: 3 entries make 30
    // bytes, rounded up to 32, so the length field holds 8.
    const std::size_t padded = (bytes + 3) / 4 * 4;
    std::vector<unsigned char> out;
    out.reserve(padded);
    out.push_back(majorOpcode);
    out.push_back(XCB_RANDR_SET_CRTC_GAMMA);
    append16(out, static_cast<std::uint16_t>(padded / 4));
    append32(out, crtc);
    append16(out, static_cast<std::uint16_t>(size));
    append16(out, 0);
    for (const auto* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
        for (std::uint16_t v : *channel) {
            append16(out, v);
        }
    }
    // Zero-fills the padding, so that the bytes written match the length announced in the header.
    out.resize(padded, 0);
    return out;
}

class X11DisplayGamma final : public DisplayGamma {
public:
    ~X11DisplayGamma() override {
        std::string ignored;
        // Ends because restore() drops the display's entry even when it fails. The id is passed by
        // value, so it stays valid after the entry it came from is erased.
        while (!blackened_.empty()) {
            restore(blackened_.begin()->first, &ignored);
        }
    }

    // Returns false at the first CRTC that fails. Those blackened earlier in the call are already
    // listed under the display, so restore() can still put them back. A true result can come with
    // `error` set, when shared CRTCs were left lit and others were blackened.
    bool blacken(std::uint32_t displayID, std::optional<std::uint32_t> keepLit,
                 std::string* error) override {
        if (!connect(error)) {
            return false;
        }
        xcb_connection_t* c = connection_.get();
        std::vector<xcb_randr_crtc_t> crtcs = crtcsOf(displayID, error);
        if (crtcs.empty()) {
            return false;
        }
        // A CRTC that also scans out the output display (two monitors carved out of one screen,
        // or one mode mirrored to both) would black out the 3D picture with the source.
        std::string shared;
        // When both ids are the same, nothing is excluded; otherwise every CRTC of the display
        // would count as shared. An output display that cannot be found yields an empty list and
        // excludes nothing either.
        if (keepLit && *keepLit != displayID) {
            std::string ignored;
            const std::vector<xcb_randr_crtc_t> lit = crtcsOf(*keepLit, &ignored);
            const auto alsoLit = [&lit](xcb_randr_crtc_t crtc) {
                return std::find(lit.begin(), lit.end(), crtc) != lit.end();
            };
            for (xcb_randr_crtc_t crtc : crtcs) {
                if (alsoLit(crtc)) {
                    shared += (shared.empty() ? "CRTC " : ", CRTC ") + std::to_string(crtc);
                }
            }
            crtcs.erase(std::remove_if(crtcs.begin(), crtcs.end(), alsoLit), crtcs.end());
        }
        if (!shared.empty()) {
            *error = shared + " also shows the output display " + std::to_string(*keepLit) +
                     ": left alone";
            if (crtcs.empty()) {
                return false;
            }
        }
        std::vector<xcb_randr_crtc_t>& mine = blackened_[displayID];
        for (xcb_randr_crtc_t crtc : crtcs) {
            // A CRTC already in saved_ was blackened earlier, perhaps through another display.
            // Reading its ramp again would save black as the original, so it is only added to this
            // display's list.
            if (saved_.count(crtc) == 0) {
                Reply<xcb_randr_get_crtc_gamma_reply_t> g(
                    xcb_randr_get_crtc_gamma_reply(c, xcb_randr_get_crtc_gamma(c, crtc), nullptr));
                if (!g || g->size == 0) {
                    *error = "the X server has no gamma ramp for CRTC " + std::to_string(crtc);
                    return false;
                }
                SavedRamp ramp;
                const std::uint16_t* r = xcb_randr_get_crtc_gamma_red(g.get());
                const std::uint16_t* gr = xcb_randr_get_crtc_gamma_green(g.get());
                const std::uint16_t* b = xcb_randr_get_crtc_gamma_blue(g.get());
                ramp.red.assign(r, r + g->size);
                ramp.green.assign(gr, gr + g->size);
                ramp.blue.assign(b, b + g->size);
                // Recorded before the change: a crash right after it must find the original.
                saved_[crtc] = ramp;
                // record() passes on the whole of saved_, so calling it again after the erase
                // replaces the record with one that no longer names this CRTC.
                if (const FileWriteResult recorded = record(); !recorded) {
                    saved_.erase(crtc);
                    record();
                    *error = "the change could not be recorded in the state folder (" +
                             recorded.error + "), so the display is left lit";
                    return false;
                }
                std::vector<std::uint16_t> black(g->size, 0);
                // The checked request waits for the server's verdict, so a refusal is known before
                // the CRTC is listed as blackened.
                Reply<xcb_generic_error_t> failed(xcb_request_check(
                    c, xcb_randr_set_crtc_gamma_checked(c, crtc, g->size, black.data(),
                                                        black.data(), black.data())));
                if (failed) {
                    saved_.erase(crtc);
                    record();
                    *error = "X error " + std::to_string(failed->error_code) +
                             " setting the gamma of CRTC " + std::to_string(crtc);
                    return false;
                }
                // Encoded now, while the original ramp is at hand, because a signal handler cannot
                // build the request. The slot is stored with the ramp so that restore() can
                // withdraw it.
                ramp.emergencySlot = EmergencyWrites::add(xcb_get_file_descriptor(c),
                                                          encodeSetGamma(randrOpcode_, crtc, ramp));
                saved_[crtc] = std::move(ramp);
            }
            if (std::find(mine.begin(), mine.end(), crtc) == mine.end()) {
                mine.push_back(crtc);
            }
        }
        return true;
    }

    // Applies each entry on its own: a refused one makes the result false but does not stop the
    // rest, and `error` keeps the message of the last failure.
    bool setRamps(const std::vector<GammaRamps>& ramps, std::string* error) override {
        if (!connect(error)) {
            return false;
        }
        xcb_connection_t* c = connection_.get();
        bool ok = true;
        for (const GammaRamps& r : ramps) {
            // The server takes ramps of its own length only: a CRTC of another server, or a
            // corrupt record, is refused rather than sent.
            Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(xcb_randr_get_crtc_gamma_size_reply(
                c, xcb_randr_get_crtc_gamma_size(c, r.crtc), nullptr));
            // All three channels are checked because the request carries one length for them; a
            // shorter vector would be read past its end.
            if (!size || size->size == 0 || size->size != r.red.size() ||
                r.green.size() != r.red.size() || r.blue.size() != r.red.size()) {
                ok = false;
                *error = "CRTC " + std::to_string(r.crtc) + " has no gamma ramp of that size";
                continue;
            }
            Reply<xcb_generic_error_t> failed(xcb_request_check(
                c, xcb_randr_set_crtc_gamma_checked(c, r.crtc, size->size, r.red.data(),
                                                    r.green.data(), r.blue.data())));
            if (failed) {
                ok = false;
                *error = "X error " + std::to_string(failed->error_code) +
                         " setting the gamma of CRTC " + std::to_string(r.crtc);
            }
        }
        return ok;
    }

    // Reads what the server holds at this moment, so for a blackened CRTC it gives the black ramp
    // and not the saved original.
    std::optional<GammaRamps> ramps(std::uint32_t crtc) override {
        std::string ignored;
        if (!connect(&ignored)) {
            return std::nullopt;
        }
        xcb_connection_t* c = connection_.get();
        Reply<xcb_randr_get_crtc_gamma_reply_t> g(
            xcb_randr_get_crtc_gamma_reply(c, xcb_randr_get_crtc_gamma(c, crtc), nullptr));
        if (!g || g->size == 0) {
            return std::nullopt;
        }
        const std::uint16_t* r = xcb_randr_get_crtc_gamma_red(g.get());
        const std::uint16_t* gr = xcb_randr_get_crtc_gamma_green(g.get());
        const std::uint16_t* b = xcb_randr_get_crtc_gamma_blue(g.get());
        return GammaRamps{crtc, {r, r + g->size}, {gr, gr + g->size}, {b, b + g->size}};
    }

    void setRecorder(Recorder recorder) override { recorder_ = std::move(recorder); }

    // Puts back the CRTCs listed for the display; one that was never blackened counts as success.
    // The bookkeeping is dropped even for a CRTC that fails, so a second call finds nothing to do
    // and returns true.
    bool restore(std::uint32_t displayID, std::string* error) override {
        auto it = blackened_.find(displayID);
        if (it == blackened_.end()) {
            return true;
        }
        bool ok = true;
        xcb_connection_t* c = connection_.get();
        for (xcb_randr_crtc_t crtc : it->second) {
            auto s = saved_.find(crtc);
            if (s == saved_.end()) {
                continue;  // restored through another display sharing the CRTC
            }
            const SavedRamp& ramp = s->second;
            Reply<xcb_generic_error_t> failed(
                xcb_request_check(c, xcb_randr_set_crtc_gamma_checked(
                                         c, crtc, static_cast<std::uint16_t>(ramp.red.size()),
                                         ramp.red.data(), ramp.green.data(), ramp.blue.data())));
            // A broken connection can leave xcb_request_check() without an error to return, so the
            // connection is checked as well.
            if (failed || xcb_connection_has_error(c) != 0) {
                ok = false;
                *error = "could not restore the gamma of CRTC " + std::to_string(crtc);
            }
            // Must come before the erase, since `ramp` refers into the map entry that the erase
            // destroys.
            EmergencyWrites::remove(ramp.emergencySlot);
            saved_.erase(s);
        }
        blackened_.erase(it);
        // Recorded only after the ramps were sent, so a crash midway still finds the originals on
        // record. Displays that are still black stay in the new record.
        record();
        return ok;
    }

private:
    // Hands over the full set of originals, not just the latest change; once everything is
    // restored the list is empty. Without a recorder it does nothing.
    FileWriteResult record() {
        if (!recorder_) {
            return {};
        }
        std::vector<GammaRamps> originals;
        for (const auto& [crtc, ramp] : saved_) {
            originals.push_back({crtc, ramp.red, ramp.green, ramp.blue});
        }
        return recorder_(originals);
    }

    // Opens the connection on first use and keeps it while it is healthy; after an error the next
    // call opens a new one.
    bool connect(std::string* error) {
        if (connection_ && xcb_connection_has_error(connection_.get()) == 0) {
            return true;
        }
        connection_ = connectToDisplay(error);
        if (!connection_) {
            return false;
        }
        const xcb_query_extension_reply_t* randr =
            xcb_get_extension_data(connection_.get(), &xcb_randr_id);
        if (!randr || !randr->present) {
            *error = "the X server has no RandR";
            // Dropped so that the next call tries again from the start; a kept connection would
            // pass the check at the top and count as ready without RandR.
            connection_.reset();
            return false;
        }
        // The server assigns the major opcode at run time; encodeSetGamma() needs it because it
        // builds the request without xcb.
        randrOpcode_ = randr->major_opcode;
        // NOLINTNEXTLINE(bugprone-unused-raii): the query only announces the version we speak.
        Reply<xcb_randr_query_version_reply_t>(xcb_randr_query_version_reply(
            connection_.get(),
            xcb_randr_query_version(connection_.get(), XCB_RANDR_MAJOR_VERSION,
                                    XCB_RANDR_MINOR_VERSION),
            nullptr));
        EmergencyWrites::runOnFatalSignal();
        return true;
    }

    // Goes by the monitor's outputs when it has some, else by which active CRTCs overlap its area.
    // Two outputs that mirror one CRTC list it twice, which blacken() tolerates. An empty result
    // comes with `error` set.
    std::vector<xcb_randr_crtc_t> crtcsOf(std::uint32_t displayID, std::string* error) {
        xcb_connection_t* c = connection_.get();
        const xcb_window_t root = firstScreen(c)->root;
        const auto monitors = queryMonitors(c, root);
        const auto m = std::find_if(monitors.begin(), monitors.end(),
                                    [&](const X11Monitor& x) { return x.id == displayID; });
        if (m == monitors.end()) {
            *error = "display not found";
            return {};
        }
        std::vector<xcb_randr_crtc_t> out;
        for (xcb_randr_output_t output : m->outputs) {
            Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
            // An output without a CRTC is not being driven, so it has no ramp to change.
            if (info && info->crtc != XCB_NONE) {
                out.push_back(info->crtc);
            }
        }
        if (m->outputs.empty()) {
            Reply<xcb_randr_get_screen_resources_current_reply_t> res(
                xcb_randr_get_screen_resources_current_reply(
                    c, xcb_randr_get_screen_resources_current(c, root), nullptr));
            if (res) {
                const xcb_randr_crtc_t* crtcs =
                    xcb_randr_get_screen_resources_current_crtcs(res.get());
                for (int i = 0; i < res->num_crtcs; ++i) {
                    Reply<xcb_randr_get_crtc_info_reply_t> ci(xcb_randr_get_crtc_info_reply(
                        c, xcb_randr_get_crtc_info(c, crtcs[i], res->config_timestamp), nullptr));
                    // A CRTC without a mode is off. Edges that merely meet do not overlap: a CRTC
                    // at x 1920 is not part of a monitor that spans 0 to 1920.
                    if (ci && ci->mode != XCB_NONE && ci->x < m->x + m->width &&
                        ci->x + ci->width > m->x && ci->y < m->y + m->height &&
                        ci->y + ci->height > m->y) {
                        out.push_back(crtcs[i]);
                    }
                }
            }
        }
        if (out.empty()) {
            *error = "display has no CRTC";
        }
        return out;
    }

    ConnectionPtr connection_;
    std::uint8_t randrOpcode_ = 0;
    Recorder recorder_;
    // An entry here means that blacken() has changed the CRTC or is about to; restore() removes
    // it.
    std::map<xcb_randr_crtc_t, SavedRamp> saved_;                       // original ramps
    std::map<std::uint32_t, std::vector<xcb_randr_crtc_t>> blackened_;  // by display
};

}  // namespace

// No connection is made yet, so a missing X server shows up only in the first call that needs one.
std::unique_ptr<DisplayGamma> makeX11DisplayGamma() {
    return std::make_unique<X11DisplayGamma>();
}

}  // namespace ovistra::platform::x11
