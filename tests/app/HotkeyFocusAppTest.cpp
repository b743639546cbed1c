// The real application under openbox: a window a global hotkey opens takes the focus from the
// program the user was typing in. The hotkey's key press reaches the application on a connection
// of its own, which the toolkit never reads; the question "Is "B" AR/XR glasses?" was mapped with
// the time of the last input the toolkit had seen, older than the user's typing elsewhere, and
// openbox refused it the focus in 6 launches of 6 (it only marked it as demanding attention, and
// the keys the user pressed next went to the other program).
//
// But only while the press is the user's last word: an application held across the press (a busy
// machine holds it, here SIGSTOP) reads it late, and where the user clicked and typed in the
// other program meanwhile, the question took the keyboard back, 5 times in 5 (openbox grants an
// activation whatever time it carries), and once the user's next keys started a conversion in it.
#include <gtest/gtest.h>
#include <signal.h>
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

    // The application launched as the user of the case; once its panel is active the user turns
    // to the other program beside it, clicks into it and types.
    void launchAndTurnToTheOtherProgram() {
        other = std::make_unique<TypingProgram>(display);
        ASSERT_TRUE(other->ok());
        keyboard = std::make_unique<Keyboard>(display);
        ASSERT_TRUE(keyboard->ok());
        user = std::make_unique<test::AppUser>(kSettings);
        test::Launch launch;
        launch.environment.insert("DISPLAY", display);
        app = std::make_unique<test::AppRun>(*user, launch);
        ASSERT_TRUE(app->waitForLine("hotkey: registered 6/6", 1, 60s)) << app->failureReport();
        pid = static_cast<std::uint32_t>(app->pid());
        ASSERT_TRUE(test::eventually([&] { return activeOwnBesides(pid, {}) != XCB_NONE; }))
            << "the launch's panel never became active\n"
            << app->tail();
        typing = other->open(1920 + 100, 100, 1600, 900);
        ASSERT_TRUE(test::eventually([&] { return x->managed(typing) && desk->viewable(typing); }));
        const auto point = desk->uncoveredPointOf(typing, pid);
        ASSERT_TRUE(point) << "the application covers the other program's window";
        typingPoint = *point;
        const xcb_window_t panel = desk->panel();
        // Under load the panel came back over the program 110 ms after the click had raised it,
        // without the focus (5 cases in about 260): the user clicks into the program again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            desk->clickAt(point->first, point->second);
            ASSERT_TRUE(test::eventually([&] { return desk->active() == typing; }))
                << "active: " << desk->active();
            ASSERT_TRUE(test::eventually([&] { return other->stamped(XCB_BUTTON_PRESS); }));
            // Then types for a second of the server's clock. openbox counts only the click as
            // the user's (the keys go to the program), and refuses any new window the focus
            // within 500 ms of it (OB_EVENT_USER_TIME_DELAY), whatever its time: no user presses
            // a hotkey that soon.
            const xcb_timestamp_t clickedAt = other->lastStamp();
            for (int i = 0; i < 100 && other->lastStamp() - clickedAt < 1000; ++i) {
                keyboard->tap(kLetterA);
                ASSERT_TRUE(test::eventually([&] { return other->stamped(XCB_KEY_PRESS); }))
                    << "the key press never reached the program that has the focus";
                std::this_thread::sleep_for(100ms);  // a typist's pace
            }
            ASSERT_GE(other->lastStamp() - clickedAt, 1000u);
            if (desk->above(typing, panel)) {
                break;
            }
        }
        ASSERT_TRUE(desk->above(typing, panel))
            << "the clicks did not raise the other program; stacking (bottom to top): "
            << ::testing::PrintToString(desk->windows("_NET_CLIENT_LIST_STACKING"));
        ASSERT_EQ(desk->active(), typing);
    }

    // The new window of the application's, other than those in `besides`, once it is mapped;
    // none within `bound`.
    xcb_window_t newOwnWindow(test::AppRun& app, const std::vector<xcb_window_t>& besides,
                              std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline && app.running()) {
            for (xcb_window_t w : desk->windowsOf(pid)) {
                if (std::find(besides.begin(), besides.end(), w) == besides.end() &&
                    desk->viewable(w)) {
                    return w;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return XCB_NONE;
    }

    PrivateXServer server{"3840x1080x24"};
    const char* display = nullptr;
    std::uint32_t pid = 0;
    xcb_window_t typing = XCB_NONE;
    std::pair<int, int> typingPoint;
    std::unique_ptr<test::WindowManager> wm;
    std::unique_ptr<test::OtherClient> x;
    std::unique_ptr<test::Desk> desk;
    std::unique_ptr<TypingProgram> other;
    std::unique_ptr<Keyboard> keyboard;
    // The run goes before its user.
    std::unique_ptr<test::AppUser> user;
    std::unique_ptr<test::AppRun> app;
};

TEST_F(HotkeyFocusApp, TheQuestionAHotkeyOpensTakesTheFocusFromTheProgramTheUserTypedIn) {
    ASSERT_NO_FATAL_FAILURE(launchAndTurnToTheOtherProgram());
    const auto before = desk->windowsOf(pid);

    keyboard->chord({kControlL, kAltL}, kKeyS);
    const auto pressedAt = Clock::now();
    ASSERT_TRUE(app->waitForLine("hotkey: start", 1, 20s)) << app->failureReport();
    xcb_window_t question = XCB_NONE;
    while (question == XCB_NONE && Clock::now() - pressedAt < 3s && app->running()) {
        question = activeOwnBesides(pid, before);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(question, XCB_NONE) << "the question was not the active window within 3 s; active: "
                                  << desk->active()
                                  << (desk->active() == typing ? " (the program the user typed in)"
                                                               : "")
                                  << "\n"
                                  << app->tail();

    // The keyboard is the question's: the X input focus is on it, and Return reaches nothing of
    // the other program's (which has read the Control and Alt of the hotkey by now). The
    // question's buttons take no keyboard focus, so no key answers it.
    other->stamped(XCB_KEY_PRESS);
    EXPECT_EQ(keyboard->inputFocus(), question);
    keyboard->tap(kReturn);
    EXPECT_FALSE(other->stamped(XCB_KEY_PRESS)) << "Return went to the program the user typed in";
    ASSERT_TRUE(app->running()) << app->failureReport();
    EXPECT_TRUE(app->quit()) << app->tail();
}

// Whether process `pid` is stopped (by SIGSTOP), as the kernel reports it.
bool stopped(qint64 pid) {
    const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

enum class Hotkey { question, panel };

struct HeldCase {
    const char* name;
    // Ctrl+Alt+S, which asks whether "B" is glasses, or Ctrl+Alt+W, which brings the panel
    // forward.
    Hotkey hotkey;
    // What the user does while the application is held: nothing, a click and a key in the
    // program the user typed in (which stamps its user time), or a turn to a third program's
    // window through a pager (a program that stamps nothing: only the active window's change
    // tells).
    enum class Meanwhile { nothing, clickAndKey, pager } meanwhile;
};

std::ostream& operator<<(std::ostream& os, const HeldCase& c) {
    return os << c.name;
}

struct HotkeyFocusAppHeld : HotkeyFocusApp, ::testing::WithParamInterface<HeldCase> {};

TEST_P(HotkeyFocusAppHeld, AWindowTheHotkeyShowsTakesTheFocusOnlyIfTheUserDidNotMoveOnMeanwhile) {
    const HeldCase& c = GetParam();
    const xcb_window_t quiet = x->window(1920 + 1700, 950, 200, 120);
    ASSERT_TRUE(test::eventually([&] { return x->managed(quiet); }));
    ASSERT_NO_FATAL_FAILURE(launchAndTurnToTheOtherProgram());
    const auto before = desk->windowsOf(pid);
    const xcb_window_t panel = desk->panel();
    ASSERT_NE(panel, XCB_NONE);
    using Meanwhile = HeldCase::Meanwhile;
    const xcb_window_t turnedTo = c.meanwhile == Meanwhile::pager ? quiet : typing;

    // Held across the press, and across what the user does after it.
    app->signal(SIGSTOP);
    struct GoOn {
        test::AppRun& app;
        ~GoOn() { app.signal(SIGCONT); }
    } goOn{*app};
    ASSERT_TRUE(test::eventually([&] { return stopped(app->pid()); }));
    keyboard->chord({kControlL, kAltL}, c.hotkey == Hotkey::question ? kKeyS : kKeyW);
    if (c.meanwhile == Meanwhile::clickAndKey) {
        other->stamped(XCB_KEY_PRESS);
        desk->clickAt(typingPoint.first, typingPoint.second);
        ASSERT_TRUE(test::eventually([&] { return other->stamped(XCB_BUTTON_PRESS); }));
        keyboard->tap(kLetterA);
        ASSERT_TRUE(test::eventually([&] { return other->stamped(XCB_KEY_PRESS); }));
    } else if (c.meanwhile == Meanwhile::pager) {
        desk->activate(quiet);
        ASSERT_TRUE(test::eventually([&] { return desk->active() == quiet; }));
    }
    app->signal(SIGCONT);
    ASSERT_TRUE(app->waitForLine(
        c.hotkey == Hotkey::question ? "hotkey: start" : "hotkey: show window", 1, 20s))
        << app->failureReport();
    const xcb_window_t shown =
        c.hotkey == Hotkey::question ? newOwnWindow(*app, before, 20s) : panel;
    ASSERT_NE(shown, XCB_NONE) << "the question never appeared\n" << app->tail();

    if (c.meanwhile == Meanwhile::nothing) {
        const auto from = Clock::now();
        while (desk->active() != shown && Clock::now() - from < 3s) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(desk->active(), shown) << "not the active window within 3 s\n" << app->tail();
        EXPECT_EQ(keyboard->inputFocus(), shown);
    } else {
        // The other program keeps the focus: an activation the application asked for would come
        // within milliseconds of the window.
        const auto from = Clock::now();
        while (Clock::now() - from < 2s) {
            ASSERT_EQ(desk->active(), turnedTo)
                << "taken after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from)
                       .count()
                << " ms\n"
                << app->tail();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(desk->viewable(shown));
        // The panel was there already: it is not raised. (A new window openbox maps without the
        // focus it puts on top, as it does a splash screen.)
        if (c.hotkey == Hotkey::panel) {
            EXPECT_TRUE(desk->above(turnedTo, shown)) << "raised over the user's window";
        }
        EXPECT_EQ(keyboard->inputFocus(), turnedTo);
        if (c.meanwhile == Meanwhile::clickAndKey) {
            // The user's next keys go on to the program the user typed in.
            other->stamped(XCB_KEY_PRESS);
            keyboard->tap(kLetterA);
            EXPECT_TRUE(test::eventually([&] { return other->stamped(XCB_KEY_PRESS); }))
                << "the key went elsewhere";
        }
    }
    ASSERT_TRUE(app->running()) << app->failureReport();
    EXPECT_TRUE(app->quit()) << app->tail();
}

INSTANTIATE_TEST_SUITE_P(
    PressedWhileHeld, HotkeyFocusAppHeld,
    ::testing::Values(
        HeldCase{"QuestionAfterAClickAndAKey", Hotkey::question, HeldCase::Meanwhile::clickAndKey},
        HeldCase{"QuestionWithoutAClick", Hotkey::question, HeldCase::Meanwhile::nothing},
        HeldCase{"QuestionAfterAPager", Hotkey::question, HeldCase::Meanwhile::pager},
        HeldCase{"PanelAfterAClickAndAKey", Hotkey::panel, HeldCase::Meanwhile::clickAndKey},
        HeldCase{"PanelWithoutAClick", Hotkey::panel, HeldCase::Meanwhile::nothing},
        HeldCase{"PanelAfterAPager", Hotkey::panel, HeldCase::Meanwhile::pager}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovistra
