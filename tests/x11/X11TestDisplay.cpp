/*
 * Gives tests a known monitor layout on the running X server through the xrandr tool, and an XCB
 * connection for painting the root window, moving the pointer and handling gamma ramps. The
 * constructors throw when xrandr or the connection fails, so a test stops before it uses the
 * display. TestX's changes end with a focus query whose answer is dropped: the server takes one
 * connection's requests in order, so the reply means the change was handled.
 */
#include "x11/X11TestDisplay.h"

#include <cstdlib>
#include <stdexcept>

namespace ovistra::test {

using platform::x11::Reply;

namespace {
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}
}  // namespace

// The millimetres are pixels * 25.4 / 96 in whole numbers: 1920x1080 at 0,0 becomes
// "1920/508x1080/285+0+0". The delete's status is ignored because it fails whenever no such
// monitor exists.
TestMonitors::TestMonitors(std::vector<Spec> specs) : specs_(std::move(specs)) {
    for (const Spec& s : specs_) {
        // A leftover of an interrupted run (or of a death test's child) is replaced.
        std::system(("xrandr --delmonitor " + s.name + " >/dev/null 2>&1").c_str());
        // Physical size ~96 dpi; only the pixel geometry matters here.
        run("xrandr --setmonitor " + s.name + " " + std::to_string(s.width) + "/" +
            std::to_string(s.width * 254 / 960) + "x" + std::to_string(s.height) + "/" +
            std::to_string(s.height * 254 / 960) + "+" + std::to_string(s.x) + "+" +
            std::to_string(s.y) + " none");
    }
}

TestMonitors::~TestMonitors() {
    for (const Spec& s : specs_) {
        // Not run(): that throws, and a monitor already taken away by remove() fails here.
        std::system(("xrandr --delmonitor " + s.name + " >/dev/null 2>&1").c_str());
    }
}

std::uint32_t TestMonitors::id(const std::string& name) const {
    TestX x;
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        x.c(), xcb_intern_atom(x.c(), 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    // The lookup asks for existing atoms only, so an unknown name gives 0 instead of a new atom.
    return atom ? atom->atom : 0;
}

void TestMonitors::remove(const std::string& name) {
    run("xrandr --delmonitor " + name);
}

TestX::TestX() {
    std::string error;
    connection_ = platform::x11::connectToDisplay(&error);
    if (!connection_) {
        throw std::runtime_error(error);
    }
    root_ = platform::x11::firstScreen(c())->root;
    gc_ = xcb_generate_id(c());
    xcb_create_gc(c(), gc_, root_, 0, nullptr);
}

void TestX::fill(int x, int y, int w, int h, std::uint32_t rgb) {
    // The colour is used as the raw pixel value, which relies on a visual laid out as 0xRRGGBB.
    xcb_change_gc(c(), gc_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                            static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
    xcb_poly_fill_rectangle(c(), root_, gc_, 1, &r);
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
}

void TestX::warpPointer(int x, int y) {
    xcb_warp_pointer(c(), XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
}

int TestX::screenWidth() const {
    return platform::x11::firstScreen(c())->width_in_pixels;
}
int TestX::screenHeight() const {
    return platform::x11::firstScreen(c())->height_in_pixels;
}

xcb_randr_crtc_t TestX::firstCrtc() const {
    Reply<xcb_randr_get_screen_resources_current_reply_t> res(
        xcb_randr_get_screen_resources_current_reply(
            c(), xcb_randr_get_screen_resources_current(c(), root_), nullptr));
    if (!res || res->num_crtcs == 0) {
        return XCB_NONE;
    }
    return xcb_randr_get_screen_resources_current_crtcs(res.get())[0];
}

std::vector<std::uint16_t> TestX::redRamp(xcb_randr_crtc_t crtc) const {
    Reply<xcb_randr_get_crtc_gamma_reply_t> g(
        xcb_randr_get_crtc_gamma_reply(c(), xcb_randr_get_crtc_gamma(c(), crtc), nullptr));
    if (!g) {
        return {};
    }
    const std::uint16_t* r = xcb_randr_get_crtc_gamma_red(g.get());
    // Copies the entries out before the reply that holds them is freed.
    return {r, r + g->size};
}

void TestX::setRamp(xcb_randr_crtc_t crtc, const std::vector<std::uint16_t>& ramp) {
    // One ramp serves red, green and blue. Its length must equal the CRTC's gamma size, or the
    // server refuses it.
    xcb_randr_set_crtc_gamma(c(), crtc, static_cast<std::uint16_t>(ramp.size()), ramp.data(),
                             ramp.data(), ramp.data());
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
}

}  // namespace ovistra::test
