/*
 * Arranges the DUMMY outputs of an X server like a desk of monitors: it lights and darkens them,
 * gives them modes and EDIDs, sends pointer and key input, and reads the result back. Constructing
 * a desk first clears what earlier ones left on the server. Making modes, lighting outputs and
 * fitting the framebuffer go through the xrandr tool, a separate client, while the queries and
 * other changes use the desk's own connection. Outputs are named by string and looked up anew on
 * each call, and changes on the connection end by waiting for an answer, so other clients see them
 * afterwards.
 */
#include "xorg/DummyDesk.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "platform/x11/XcbReply.h"

namespace ovistra::test {

namespace {

using platform::x11::Reply;

// Lets the compiler work out the reply type, so callers can wrap a raw XCB reply at once. A failed
// request gives a null reply, which callers must test for.
template <typename T>
Reply<T> own(T* p) {
    return Reply<T>(p);
}

// The modes this desk makes are named so; the driver's own are not.
constexpr std::string_view kModePrefix = "ovistra-";

// For 1920 and 1080 the name is "ovistra-1920x1080". The constructor finds old modes by this
// prefix, so both must change together.
std::string modeName(int w, int h) {
    return std::string(kModePrefix) + std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace

// An unset and an empty variable both give null, so callers have one case to test.
const char* DummyDesk::display() {
    const char* d = std::getenv("OVISTRA_XORG_DISPLAY");
    return d != nullptr && *d != '\0' ? d : nullptr;
}

// Puts the launched program on the same server as the desk and makes Qt use its xcb platform,
// whatever the session prefers. display() must not be null here.
Launch DummyDesk::appLaunch() {
    Launch launch;
    launch.environment.insert("DISPLAY", display());
    launch.environment.insert("QT_QPA_PLATFORM", "xcb");
    return launch;
}

// ok_ is set only at the very end, after the whole reset. The order matters: outputs go dark
// before the screen shrinks, because the server refuses a size that no longer holds an active
// CRTC.
DummyDesk::DummyDesk() {
    if (display() == nullptr) {
        return;
    }
    c_ = xcb_connect(display(), nullptr);
    // xcb_connect returns an object even when it fails, and that object still has to be released,
    // which the destructor does.
    if (xcb_connection_has_error(c_)) {
        return;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // A bare desk: no client monitor, no primary, every output dark and without an EDID.
    for (const auto& m : monitors()) {
        // A starts-with test: "DUMMY3" is the server's own monitor for an output and stays, while
        // other names are deleted.
        if (m.name.rfind("DUMMY", 0) != 0) {
            xcb_randr_delete_monitor(c_, root_, atom(m.name.c_str()));
        }
    }
    xcb_randr_set_output_primary(c_, root_, XCB_NONE);
    // Sixteen is an upper bound, not a required count: unplug() returns at once for a name the
    // server doesn't have.
    for (int i = 0; i < 16; ++i) {
        unplug("DUMMY" + std::to_string(i));
    }
    // Nor the modes earlier cases added to the outputs: a wide mode left on the glasses' output
    // made a later case's launch skip the reminder it waited for ("glasses already in 3D").
    if (auto res = own(xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr))) {
        // The names arrive as one block of characters with no separators, in the order of the
        // modes. Each mode gives only its length, so the pointer has to advance by it: after
        // "ovistra-1920x1080" the next name starts 17 bytes on.
        std::map<xcb_randr_mode_t, std::string> names;
        const auto* modes = xcb_randr_get_screen_resources_current_modes(res.get());
        const auto* blob =
            reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(res.get()));
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(res.get()); ++i) {
            names[modes[i].id] = std::string(blob, modes[i].name_len);
            blob += modes[i].name_len;
        }
        const auto* outs = xcb_randr_get_screen_resources_current_outputs(res.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(res.get()); ++i) {
            auto info = own(xcb_randr_get_output_info_reply(
                c_, xcb_randr_get_output_info(c_, outs[i], res->config_timestamp), nullptr));
            if (!info) continue;
            const auto* listed = xcb_randr_get_output_info_modes(info.get());
            for (int k = 0; k < xcb_randr_get_output_info_modes_length(info.get()); ++k) {
                if (names[listed[k]].rfind(kModePrefix, 0) == 0) {
                    // Takes the mode off this output but doesn't destroy it, so the server can
                    // still know the name when addMode() asks for it again.
                    xcb_randr_delete_output_mode(c_, outs[i], listed[k]);
                }
            }
        }
    }
    // 169x127 mm is 640x480 at about 96 dpi.
    xcb_randr_set_screen_size(c_, root_, 640, 480, 169, 127);
    // Linear ramps on every CRTC: a case that failed during a blanked session leaves none dark.
    if (auto res = own(xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr))) {
        const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(res.get()); ++i) {
            auto size = own(xcb_randr_get_crtc_gamma_size_reply(
                c_, xcb_randr_get_crtc_gamma_size(c_, crtcs[i]), nullptr));
            // With a single entry the division by size - 1 below would be by zero.
            if (!size || size->size < 2) continue;
            std::vector<std::uint16_t> ramp(size->size);
            for (std::size_t k = 0; k < ramp.size(); ++k) {
                // Spreads 0 to 65535 evenly: with 256 entries, entry 1 is 257, entry 128 is 32896
                // and entry 255 is 65535.
                ramp[k] = static_cast<std::uint16_t>(k * 65535 / (ramp.size() - 1));
            }
            xcb_randr_set_crtc_gamma(c_, crtcs[i], size->size, ramp.data(), ramp.data(),
                                     ramp.data());
        }
    }
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    ok_ = true;
}

DummyDesk::~DummyDesk() {
    if (c_ != nullptr) {
        xcb_disconnect(c_);
    }
}

// Starts from the full system environment so that xrandr is still found on PATH, and replaces only
// DISPLAY. True means the tool ended by itself within 10 seconds with status 0; a tool that can't
// be started gives false too.
bool DummyDesk::xrandr(const std::vector<std::string>& args) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display());
    p.setProcessEnvironment(env);
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start("xrandr", list);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Creates the atom if the server doesn't have it yet, so XCB_NONE here means the request failed.
xcb_atom_t DummyDesk::atom(const char* name) {
    auto r = own(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_NONE;
}

xcb_randr_output_t DummyDesk::outputId(const std::string& name) {
    auto res = own(xcb_randr_get_screen_resources_current_reply(
        c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr));
    if (!res) return XCB_NONE;
    const auto* outs = xcb_randr_get_screen_resources_current_outputs(res.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(res.get()); ++i) {
        auto info = own(xcb_randr_get_output_info_reply(
            c_, xcb_randr_get_output_info(c_, outs[i], res->config_timestamp), nullptr));
        if (!info) continue;
        // The name in the reply has no terminating zero, so its length must be passed along.
        const std::string n(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        if (n == name) return outs[i];
    }
    return XCB_NONE;
}

// XCB_NONE covers a dark output, an unknown name and a failed query alike; callers treat them all
// as having no CRTC.
xcb_randr_crtc_t DummyDesk::crtcId(const std::string& output) {
    auto info = own(xcb_randr_get_output_info_reply(
        c_, xcb_randr_get_output_info(c_, outputId(output), XCB_CURRENT_TIME), nullptr));
    return info ? info->crtc : XCB_NONE;
}

// Returns the three channels end to end, red, green, blue: with 256 entries each, green starts at
// 256 and blue at 512 of 768. setGammaRamp() takes the same layout, so a saved ramp can be put
// back as it is. Empty when the output has no CRTC.
std::vector<std::uint16_t> DummyDesk::gammaRamp(const std::string& output) {
    std::vector<std::uint16_t> ramp;
    const auto crtc = crtcId(output);
    if (crtc == XCB_NONE) return ramp;
    auto r = own(xcb_randr_get_crtc_gamma_reply(c_, xcb_randr_get_crtc_gamma(c_, crtc), nullptr));
    if (!r) return ramp;
    const auto n = static_cast<std::size_t>(r->size);
    for (const auto* p :
         {xcb_randr_get_crtc_gamma_red(r.get()), xcb_randr_get_crtc_gamma_green(r.get()),
          xcb_randr_get_crtc_gamma_blue(r.get())}) {
        ramp.insert(ramp.end(), p, p + n);
    }
    return ramp;
}

bool DummyDesk::setGammaRamp(const std::string& output, const std::vector<std::uint16_t>& ramp) {
    const auto crtc = crtcId(output);
    const std::size_t n = ramp.size() / 3;
    // Refuses a length that isn't a multiple of three: 770 / 3 gives 256, and 3 * 256 is not 770.
    if (crtc == XCB_NONE || n == 0 || ramp.size() != 3 * n) return false;
    const std::uint16_t* p = ramp.data();
    // The checked request waits for the server's verdict; a null error means it took the ramp.
    auto failed = own(
        xcb_request_check(c_, xcb_randr_set_crtc_gamma_checked(
                                  c_, crtc, static_cast<std::uint16_t>(n), p, p + n, p + 2 * n)));
    return !failed;
}

// For 1920x1080 the totals are 2200 and 1125, so the clock is 2200 * 1125 * 60 / 1e6 = 148.5 MHz.
// Both results are ignored on purpose of repeat calls: --newmode fails when the mode already
// exists, and --addmode can still attach it.
void DummyDesk::addMode(const std::string& output, int w, int h) {
    // CVT-like blanking at 60 Hz; the dummy driver takes any timing within its sync ranges.
    const int htotal = w + 280, vtotal = h + 45;
    const double clock = htotal * vtotal * 60.0 / 1e6;
    xrandr({"--newmode", modeName(w, h), std::to_string(clock), std::to_string(w),
            std::to_string(w + 88), std::to_string(w + 132), std::to_string(htotal),
            std::to_string(h), std::to_string(h + 4), std::to_string(h + 9), std::to_string(vtotal),
            "+hsync", "+vsync"});
    xrandr({"--addmode", output, modeName(w, h)});
}

// The framebuffer only grows here: with 1920x1080 in use, another 1920x1080 at x = 1920 makes it
// 3840x1080. Size and output go in one xrandr call because a CRTC must lie inside the framebuffer.
bool DummyDesk::light(const std::string& output, int w, int h, int x, int y) {
    addMode(output, w, h);
    const auto fb = framebuffer();
    const int fw = std::max(fb.first, x + w), fh = std::max(fb.second, y + h);
    const bool lit =
        xrandr({"--fb", std::to_string(fw) + "x" + std::to_string(fh), "--output", output, "--mode",
                modeName(w, h), "--pos", std::to_string(x) + "x" + std::to_string(y)});
    // The dummy driver reports a lit output as connected only from the next probe on (a real
    // output is connected before it is lit): probe once, as a desktop does at a hotplug.
    std::free(xcb_randr_get_screen_resources_reply(c_, xcb_randr_get_screen_resources(c_, root_),
                                                   nullptr));
    return lit;
}

// Replaces the whole property, so nothing of a longer earlier EDID remains. The output must exist.
void DummyDesk::setEdid(const std::string& output, const std::vector<std::uint8_t>& edid) {
    const auto id = outputId(output);
    const auto edidAtom = atom("EDID");
    xcb_randr_change_output_property(c_, id, edidAtom, XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
                                     static_cast<std::uint32_t>(edid.size()), edid.data());
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// Switches the CRTC off by giving it no mode and no outputs, waits for that, then removes the
// EDID. The framebuffer keeps its size, and the output its modes; fitFramebuffer() does the
// shrinking.
void DummyDesk::unplug(const std::string& output) {
    const auto id = outputId(output);
    if (id == XCB_NONE) return;
    if (const auto crtc = crtcId(output); crtc != XCB_NONE) {
        std::free(xcb_randr_set_crtc_config_reply(
            c_,
            xcb_randr_set_crtc_config(c_, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, 0, 0, XCB_NONE,
                                      XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
            nullptr));
    }
    xcb_randr_delete_output_property(c_, id, atom("EDID"));
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// An empty name clears the primary, and so does an unknown one, since outputId() then gives
// XCB_NONE.
void DummyDesk::setPrimary(const std::string& output) {
    xcb_randr_set_output_primary(c_, root_, output.empty() ? XCB_NONE : outputId(output));
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

std::string DummyDesk::primaryOutput() {
    auto r = own(
        xcb_randr_get_output_primary_reply(c_, xcb_randr_get_output_primary(c_, root_), nullptr));
    if (!r || r->output == XCB_NONE) return {};
    auto info = own(xcb_randr_get_output_info_reply(
        c_, xcb_randr_get_output_info(c_, r->output, XCB_CURRENT_TIME), nullptr));
    return info ? std::string(
                      reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                      static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())))
                : std::string();
}

// Shrinks or grows the screen to the furthest right and bottom edges: monitors 1920 wide at x = 0
// and x = 1920 give 3840. Starting at 1 keeps the size valid when there are no monitors.
void DummyDesk::fitFramebuffer() {
    int w = 1, h = 1;
    for (const auto& m : monitors()) {
        w = std::max<int>(w, static_cast<int>(m.rect.x + m.rect.width));
        h = std::max<int>(h, static_cast<int>(m.rect.y + m.rect.height));
    }
    xrandr({"--fb", std::to_string(w) + "x" + std::to_string(h)});
}

std::vector<DummyDesk::Monitor> DummyDesk::monitors() {
    std::vector<Monitor> out;
    auto r = own(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
    if (!r) return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        Monitor m;
        m.primary = it.data->primary != 0;
        m.rect = {it.data->x, it.data->y, it.data->width, it.data->height};
        // The monitor carries its name as an atom, so each one costs another round trip. If that
        // fails, the monitor is still listed, with an empty name.
        auto n = own(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, it.data->name), nullptr));
        if (n)
            m.name.assign(xcb_get_atom_name_name(n.get()),
                          static_cast<std::size_t>(xcb_get_atom_name_name_length(n.get())));
        out.push_back(m);
    }
    return out;
}

std::optional<platform::DisplayRect> DummyDesk::crtcOf(const std::string& output) {
    const auto crtc = crtcId(output);
    if (crtc == XCB_NONE) return std::nullopt;
    auto info = own(xcb_randr_get_crtc_info_reply(
        c_, xcb_randr_get_crtc_info(c_, crtc, XCB_CURRENT_TIME), nullptr));
    // A CRTC without a mode shows nothing, so it counts as dark even if the output still names it.
    if (!info || info->mode == XCB_NONE) return std::nullopt;
    return platform::DisplayRect{info->x, info->y, info->width, info->height};
}

std::pair<int, int> DummyDesk::modeOf(const std::string& output) {
    const auto r = crtcOf(output);
    return r ? std::pair<int, int>(static_cast<int>(r->width), static_cast<int>(r->height))
             : std::pair<int, int>(0, 0);
}

// Asks for the root window's geometry because the sizes in the connection's setup data stay as
// they were at connect time, while xrandr resizes the screen later.
std::pair<int, int> DummyDesk::framebuffer() {
    auto g = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
    return g ? std::pair<int, int>(g->width, g->height) : std::pair<int, int>(0, 0);
}

void DummyDesk::movePointerBy(int dx, int dy) {
    // XTest motion is absolute on the screen; a relative move is the current place plus the step,
    // which the server clamps as it clamps a mouse.
    const auto at = pointer();
    // The 0 after the event type selects absolute motion. Unlike warpPointer(), this enters the
    // server as device input.
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(at.first + dx),
                        static_cast<std::int16_t>(at.second + dy), 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void DummyDesk::warpPointer(int x, int y) {
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

std::pair<int, int> DummyDesk::pointer() {
    auto r = own(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    // -1, -1 marks a failed query, as no place on the root has negative coordinates.
    return r ? std::pair<int, int>(r->root_x, r->root_y) : std::pair<int, int>(-1, -1);
}

// Presses the keys in the order given and releases them in reverse, so modifiers must come first
// to be held around the rest. A keysym missing from the keyboard map is skipped, and the others
// are still sent.
void DummyDesk::pressChord(const std::vector<std::uint32_t>& keysyms) {
    const auto* setup = xcb_get_setup(c_);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto map = own(xcb_get_keyboard_mapping_reply(
        c_,
        xcb_get_keyboard_mapping(c_, static_cast<xcb_keycode_t>(first),
                                 static_cast<std::uint8_t>(count)),
        nullptr));
    if (!map) return;
    const auto* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    std::vector<std::uint8_t> codes;
    for (auto sym : keysyms) {
        for (int i = 0; i < count * per; ++i) {
            if (syms[i] == sym) {
                // The map is a flat table with `per` keysyms for each keycode: with first 8 and 7
                // per keycode, index 100 is keycode 8 + 14 = 22. The column is ignored, so a
                // symbol that needs Shift must be listed with Shift.
                codes.push_back(static_cast<std::uint8_t>(first + i / per));
                break;
            }
        }
    }
    for (auto code : codes) {
        xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// Builds one 128-byte EDID block that setEdid() can write. The manufacturer must be three capital
// letters, and a name is cut after 13 characters.
std::vector<std::uint8_t> DummyDesk::edid(const char* manufacturer, std::uint16_t product,
                                          std::uint32_t serial, const std::string& name) {
    std::vector<std::uint8_t> b(128, 0);
    const std::uint8_t header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::copy(std::begin(header), std::end(header), b.begin());
    // Packs each letter into five bits, with A as 1: "ABC" gives 1024 + 64 + 3 = 0x0443. The
    // vendor is stored high byte first, but product and serial low byte first.
    const std::uint16_t vendor = static_cast<std::uint16_t>(
        ((manufacturer[0] - '@') << 10) | ((manufacturer[1] - '@') << 5) | (manufacturer[2] - '@'));
    b[8] = vendor >> 8;
    b[9] = vendor & 0xff;
    b[10] = product & 0xff;
    b[11] = product >> 8;
    for (int i = 0; i < 4; ++i) b[12 + i] = (serial >> (8 * i)) & 0xff;
    b[18] = 1;
    b[19] = 4;
    for (int i = 0; i < 4; ++i) b[54 + 18 * i + 3] = 0x10;  // dummy descriptors
    // The second 18-byte descriptor becomes the monitor name. This has to follow the loop above,
    // which would overwrite its tag.
    auto* d = &b[54 + 18];
    d[3] = 0xfc;
    // A short name ends with a newline and is filled up with spaces: three letters are followed by
    // 0x0a and nine 0x20. A name of 13 characters has no newline.
    for (int k = 0; k < 13; ++k) {
        d[5 + k] = k < static_cast<int>(name.size())
                       ? name[k]
                       : (k == static_cast<int>(name.size()) ? 0x0a : 0x20);
    }
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum += b[i];
    // Makes all 128 bytes add up to 0 modulo 256: a sum of 0x3c gives 0xc4, and a sum of 0 gives
    // 0. It must come last, as a later change to a byte would make the block invalid.
    b[127] = static_cast<std::uint8_t>(0x100 - sum);
    return b;
}

}  // namespace ovistra::test
