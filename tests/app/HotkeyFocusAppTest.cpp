// The real application under openbox: a window a global hotkey opens takes the focus from the
// program the user was typing in. The hotkey's key press reaches the application on a connection
// of its own, which the toolkit never reads; the question "Is "B" AR/XR glasses?" was mapped with
// the time of the last input the toolkit had seen, older than the user's typing elsewhere, and
// openbox refused it the focus in 6 launches of 6 (it only marked it as demanding attention, and
// the keys the user pressed next went to the other program).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform_x11/PrivateXServer.h"
#include "platform_x11/XTestKeyboard.h"
#include "support/AppRun.h"
#include "support/Desk.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using namespace test::xkeys;
using Clock = std::chrono::steady_clock;

constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr xcb_keysym_t kLetterA = 0x61;

// Neither monitor is known as glasses: the start asks whether "B", the output, is.
constexpr const char* kSettings =
    R"({"launchReminderSuppressed": true, "guideDialogEnabled": false, "hotkeysEnabled": true})";

// Another program as a toolkit makes one: each click and key press in its window stamps the
// window's _NET_WM_USER_TIME with the event's time, which the window manager weighs against a
// new window's own time before it lets that one take the focus.
class TypingProgram {
public:
    explicit TypingProgram(const char* display) : x_(display) {}
    bool ok() const { return x_.ok(); }

    xcb_window_t open(int x, int y, int w, int h) {
        window_ = x_.window(x, y, w, h, nullptr, nullptr, [this](xcb_window_t win) {
            const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS;
            xcb_change_window_attributes(x_.connection(), win, XCB_CW_EVENT_MASK, &mask);
        });
        return window_;
    }
    // Reads its events; true once an event of `type` came, its time stamped on the window.
    bool stamped(std::uint8_t type) {
        bool seen = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(x_.connection())) {
            const std::uint8_t t = e->response_type & 0x7f;
            if (t == XCB_KEY_PRESS || t == XCB_BUTTON_PRESS) {
                // Key and button events share their layout up to the time.
                const xcb_timestamp_t time = reinterpret_cast<xcb_key_press_event_t*>(e)->time;
                xcb_change_property(x_.connection(), XCB_PROP_MODE_REPLACE, window_,
                                    x_.atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &time);
                xcb_flush(x_.connection());
                lastStamp_ = time;
                seen = seen || t == type;
            }
            std::free(e);
        }
        return seen;
    }

    xcb_timestamp_t lastStamp() const { return lastStamp_; }

private:
    test::OtherClient x_;
    xcb_window_t window_ = XCB_NONE;
    xcb_timestamp_t lastStamp_ = 0;
};

struct HotkeyFocusApp : ::testing::Test {
    // Monitors "A" and "B" side by side on a server of the case's own, where its key grabs and
    // XTest presses meet no other case.
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        display = server.display();
        ASSERT_TRUE(server.xrandr({"--setmonitor", "A", "1920/508x1080/286+0+0", "screen"}));
        ASSERT_TRUE(server.xrandr({"--setmonitor", "B", "1920/508x1080/286+1920+0", "none"}));
        ASSERT_EQ(test::startManagedDesk(display, wm, x, desk), "");
    }

    // The application's window that is active, other than those in `besides`.
    xcb_window_t activeOwnBesides(std::uint32_t pid, const std::vector<xcb_window_t>& besides) {
        const xcb_window_t active = desk->active();
        if (active == XCB_NONE || desk->pidOf(active) != pid ||
            std::find(besides.begin(), besides.end(), active) != besides.end()) {
            return XCB_NONE;
        }
        return active;
    }

    PrivateXServer server{"3840x1080x24"};
    const char* display = nullptr;
    std::unique_ptr<test::WindowManager> wm;
    std::unique_ptr<test::OtherClient> x;
    std::unique_ptr<test::Desk> desk;
};

TEST_F(HotkeyFocusApp, TheQuestionAHotkeyOpensTakesTheFocusFromTheProgramTheUserTypedIn) {
    TypingProgram other(display);
    ASSERT_TRUE(other.ok());
    Keyboard keyboard(display);
    ASSERT_TRUE(keyboard.ok());

    test::AppUser user(kSettings);
    test::Launch launch;
    launch.environment.insert("DISPLAY", display);
    test::AppRun app(user, launch);
    ASSERT_TRUE(app.waitForLine("hotkey: registered 6/6", 1, 60s)) << app.failureReport();
    const auto pid = static_cast<std::uint32_t>(app.pid());
    ASSERT_TRUE(test::eventually([&] { return activeOwnBesides(pid, {}) != XCB_NONE; }))
        << "the launch's panel never became active\n"
        << app.tail();

    // The user turns to the other program beside the panel, clicks into it and types.
    const xcb_window_t typing = other.open(1920 + 100, 100, 1600, 900);
    ASSERT_TRUE(test::eventually([&] { return x->managed(typing) && desk->viewable(typing); }));
    const auto point = desk->uncoveredPointOf(typing, pid);
    ASSERT_TRUE(point) << "the application covers the other program's window";
    desk->clickAt(point->first, point->second);
    ASSERT_TRUE(test::eventually([&] { return desk->active() == typing; }))
        << "active: " << desk->active();
    ASSERT_TRUE(test::eventually([&] { return other.stamped(XCB_BUTTON_PRESS); }));
    // Then types for a second of the server's clock. openbox counts only the click as the user's
    // (the keys go to the program), and refuses any new window the focus within 500 ms of it
    // (OB_EVENT_USER_TIME_DELAY), whatever its time: no user presses a hotkey that soon.
    const xcb_timestamp_t clickedAt = other.lastStamp();
    for (int i = 0; i < 100 && other.lastStamp() - clickedAt < 1000; ++i) {
        keyboard.tap(kLetterA);
        ASSERT_TRUE(test::eventually([&] { return other.stamped(XCB_KEY_PRESS); }))
            << "the key press never reached the program that has the focus";
        std::this_thread::sleep_for(100ms);  // a typist's pace
    }
    ASSERT_GE(other.lastStamp() - clickedAt, 1000u);
    const auto before = desk->windowsOf(pid);

    keyboard.chord({kControlL, kAltL}, kKeyS);
    const auto pressedAt = Clock::now();
    ASSERT_TRUE(app.waitForLine("hotkey: start", 1, 20s)) << app.failureReport();
    xcb_window_t question = XCB_NONE;
    while (question == XCB_NONE && Clock::now() - pressedAt < 3s && app.running()) {
        question = activeOwnBesides(pid, before);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(question, XCB_NONE) << "the question was not the active window within 3 s; active: "
                                  << desk->active()
                                  << (desk->active() == typing ? " (the program the user typed in)"
                                                               : "")
                                  << "\n"
                                  << app.tail();

    // The keyboard is the question's: the X input focus is on it, and Return reaches nothing of
    // the other program's (which has read the Control and Alt of the hotkey by now). The
    // question's buttons take no keyboard focus, so no key answers it.
    other.stamped(XCB_KEY_PRESS);
    EXPECT_EQ(keyboard.inputFocus(), question);
    keyboard.tap(kReturn);
    EXPECT_FALSE(other.stamped(XCB_KEY_PRESS)) << "Return went to the program the user typed in";
    ASSERT_TRUE(app.running()) << app.failureReport();
    EXPECT_TRUE(app.quit()) << app.tail();
}

}  // namespace
}  // namespace ovistra
