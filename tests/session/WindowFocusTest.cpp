// When a window the application shows may take the focus: at the user's word, or when nobody
// else holds it; a window already shown is activated only once it is mapped. What the launch
// shows after its panel is the launch's until the user turns away.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "fakes/FakeFocusProbe.h"
#include "fakes/FakeUserInputTime.h"
#include "session/WindowFocus.h"

namespace ovistra {
namespace {

using platform::Focus;
using platform::FocusHolder;
using WindowFocus::Appearance;

// One row of the decision table. An empty holder means the window system cannot tell who has the
// focus. `shown` without `mapped` is the gap in which the window has been asked to appear but the
// window system has not mapped it yet.
struct AppearanceCase {
    const char* what;
    bool userRequest;
    std::optional<FocusHolder> holder;
    bool shown;
    bool mapped;
    Appearance expected;
};

// For a hidden window the user's word outweighs the holder; without it, another program's window
// is the one holder that denies the focus, and an own window delays it until the map. A mapped
// window is either brought forward or left as it is by the same question. While a map is under way
// the answer is asItIs even at the user's word.
TEST(WindowFocus, AWindowTakesTheFocusOnlyAtTheUsersWordOrFromNobodyElse) {
    const AppearanceCase cases[] = {
        {"launch over the program it was started from", true, FocusHolder::anotherWindow, false,
         false, Appearance::withFocus},
        {"a dialog while the panel has the focus", false, FocusHolder::ownWindow, false, false,
         Appearance::withFocusOnceMapped},
        {"a dialog while no window has it", false, FocusHolder::nobody, false, false,
         Appearance::withFocus},
        {"a dialog where the window system cannot tell", false, std::nullopt, false, false,
         Appearance::withFocus},
        {"a dialog after the user turned to another program", false, FocusHolder::anotherWindow,
         false, false, Appearance::withoutFocus},
        {"an open dialog while the panel has the focus", false, FocusHolder::ownWindow, true, true,
         Appearance::forward},
        {"an open dialog at the user's word", true, FocusHolder::anotherWindow, true, true,
         Appearance::forward},
        {"an open dialog after the user turned away", false, FocusHolder::anotherWindow, true, true,
         Appearance::asItIs},
        {"a dialog whose map is under way", false, FocusHolder::ownWindow, true, false,
         Appearance::asItIs},
        {"a dialog whose map is under way, at the user's word", true, FocusHolder::anotherWindow,
         true, false, Appearance::asItIs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowFocus::appearance(c.userRequest, c.holder, c.shown, c.mapped), c.expected)
            << c.what;
    }
}

// A user request with the time of the user's input gives it to the toolkit as it begins, before
// anything it shows; one without a time (the launch, a tray item the toolkit saw) gives none.
TEST(WindowFocus, AUserRequestGivesTheToolkitTheTimeOfTheUsersInput) {
    // Ownership of the seam moves into WindowFocus, so the test keeps a reference to read what was
    // given. That reference is used before the seam is replaced below.
    auto seam = std::make_unique<fakes::FakeUserInputTime>();
    fakes::FakeUserInputTime& userTime = *seam;
    WindowFocus::setUserInputTime(std::move(seam));
    {
        const WindowFocus::UserRequest launch;
        const WindowFocus::UserRequest hotkey(7000);
        // Both requests are alive here, yet the list holds a single entry: the launch, made
        // without a time, added nothing, and the hotkey's 7000 was handed over by its constructor,
        // not at the end of its scope.
        EXPECT_EQ(userTime.given, std::vector<platform::ServerTime>{7000});
    }
    // With the seam taken out, a request that carries a time has nobody to give it to and must
    // still begin and end normally.
    WindowFocus::setUserInputTime(nullptr);
    { const WindowFocus::UserRequest withoutSeam(8000); }
}

// Compares the focus noted as the launch began with the focus now. An empty value on either side
// means the window system could not tell at that moment.
struct LaunchHolderCase {
    const char* what;
    std::optional<Focus> atStart;
    std::optional<Focus> now;
    std::optional<FocusHolder> expected;
};

// Another program's window is reported as nobody when two things hold together: it is the window
// noted at the start, and the bool in `now` says the active window has not changed since. The
// fourth row has the same terminal as the first but a changed active window, so the user's return
// counts and the holder stays anotherWindow. Without a start value there is nothing to match, and
// an unknown `now` stays unknown.
TEST(WindowFocus, TheProgramALaunchCameFromHoldsTheFocusForNobodyUntilTheActiveWindowChanges) {
    constexpr platform::WindowNumber terminal = 0x600007;
    constexpr platform::WindowNumber editor = 0x800003;
    const Focus fromTerminal{FocusHolder::anotherWindow, terminal};
    const LaunchHolderCase cases[] = {
        {"the manager has not acted since the launch began", fromTerminal,
         Focus{FocusHolder::anotherWindow, terminal, false}, FocusHolder::nobody},
        {"the user turned to another program", fromTerminal,
         Focus{FocusHolder::anotherWindow, editor, true}, FocusHolder::anotherWindow},
        {"a program took the focus past the manager", fromTerminal,
         Focus{FocusHolder::anotherWindow, editor, false}, FocusHolder::anotherWindow},
        {"the panel was active, then the user turned back", fromTerminal,
         Focus{FocusHolder::anotherWindow, terminal, true}, FocusHolder::anotherWindow},
        {"the panel has it", fromTerminal, Focus{FocusHolder::ownWindow, 0, true},
         FocusHolder::ownWindow},
        {"nobody has it", fromTerminal, Focus{FocusHolder::nobody, 0, true}, FocusHolder::nobody},
        {"launched with no window focused, a program took it", Focus{FocusHolder::nobody, 0},
         Focus{FocusHolder::anotherWindow, terminal, false}, FocusHolder::anotherWindow},
        {"nobody could tell at the start", std::nullopt,
         Focus{FocusHolder::anotherWindow, terminal, false}, FocusHolder::anotherWindow},
        {"nobody can tell now", fromTerminal, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowFocus::launchHolder(c.atStart, c.now), c.expected) << c.what;
    }
}

struct LastWordCase {
    const char* what;
    platform::ServerTime pressedAt;
    std::optional<Focus> now;
    bool expected;
};

// Two moments can overrule a press: the user's last input in the other window and the change of
// the active window. Either one being later is enough, as in the row with input at 4000 but a
// change at 5200 against a press at 5000. An equal stamp is not later. A stamp of 0 means unknown
// and must be skipped, not compared.
TEST(WindowFocus, APressIsTheLastWordUntilTheUserActsInAnotherProgramsWindowAfterIt) {
    constexpr platform::WindowNumber editor = 0x800003;
    // Builds the focus of another program's window with its two times set by name; it returns an
    // optional because that is the type of the row's `now`.
    const auto editorWith = [](platform::ServerTime userTime, platform::ServerTime changedAt) {
        Focus f{FocusHolder::anotherWindow, editor};
        f.userTime = userTime;
        f.activeChangedAt = changedAt;
        return std::optional<Focus>(f);
    };
    // The wrap rows need a comparison by 32-bit difference: 0x20 lies 0x120 ticks after
    // 0xFFFFFF00, so it is later although the number is smaller. By the same arithmetic 0 would
    // lie 1702967296 ticks after 0x9A7EC800, less than half the range, which is why an unknown
    // time needs its own check.
    const LastWordCase cases[] = {
        {"the user typed there before the press", 5000, editorWith(4990, 3000), true},
        {"a click there after the press", 5000, editorWith(5001, 3000), false},
        {"the stamp of the press's own moment", 5000, editorWith(5000, 3000), true},
        {"the user turned to it after the press", 5000, editorWith(4000, 5200), false},
        {"a program that stamps nothing, turned to before", 5000, editorWith(0, 4000), true},
        {"a program that stamps nothing, turned to after", 5000, editorWith(0, 5100), false},
        {"a click after the server's clock wrapped", 0xFFFFFF00u, editorWith(0x20u, 0), false},
        {"a stamp from before the wrap", 0x20u, editorWith(0xFFFFFF00u, 0), true},
        // Past half the clock's range a moment 0 would read as later than the press.
        {"nothing known, the server up for 30 days", 0x9A7EC800u, editorWith(0, 0), true},
        {"the application's own window has it", 5000,
         Focus{FocusHolder::ownWindow, 0, true, 0, 6000}, true},
        {"nobody has it", 5000, Focus{FocusHolder::nobody, 0, true, 0, 6000}, true},
        {"the window system cannot tell", 5000, std::nullopt, true},
        {"a request without a press's time", 0, editorWith(6000, 6000), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowFocus::pressIsLastWord(c.pressedAt, c.now), c.expected) << c.what;
    }
}

// Whether show() asked for the focus, seen as the window appears; never on screen.
class ShownWindow : public QWidget {
public:
    // Qt runs the full show sequence, including showEvent(), without putting a window on the
    // desktop.
    ShownWindow() { setAttribute(Qt::WA_DontShowOnScreen); }
    // Empty until the first show, so a window that was never shown fails a comparison with true as
    // well as one with false.
    std::optional<bool> withFocus;

protected:
    // The attribute is read during the event, so the value recorded is the one in force while the
    // window was being shown, whatever happens to it afterwards.
    void showEvent(QShowEvent* event) override {
        withFocus = !testAttribute(Qt::WA_ShowWithoutActivating);
        QWidget::showEvent(event);
    }
};

// What the desk does between the launch's panel and the window its steps show.
enum class Meanwhile { nothing, userTurnsToAnother, panelThenUserTurnsBack, programTakesIt };

// `what` also becomes the test's name suffix through the generator at the instantiation, so it has
// to stay free of spaces and punctuation and be unique within the suite.
struct LaunchCase {
    const char* what;
    // Whether the launch noted the focus before its panel (launchBegins()).
    bool noted;
    Meanwhile meanwhile;
    bool withFocus;
};

// googletest finds this by the argument's namespace and prints the case's name in messages, where
// it would otherwise dump the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const LaunchCase& c) {
    return os << c.what;
}

struct WindowFocusLaunch : ::testing::TestWithParam<LaunchCase> {
    static constexpr platform::WindowNumber kTerminal = 0x600007;
    static constexpr platform::WindowNumber kEditor = 0x800003;

    // The terminal is made active before the probe is installed, so each launch begins over
    // another program's window.
    void SetUp() override {
        desk->activate(FocusHolder::anotherWindow, kTerminal);
        WindowFocus::setFocusProbe(std::make_unique<fakes::FakeFocusProbe>(desk));
    }
    // The probe is held by WindowFocus beyond the single test, so it is removed here to keep this
    // desk from answering for a later one.
    void TearDown() override { WindowFocus::setFocusProbe(nullptr); }

    // Shared between the fixture and the probe: WindowFocus owns the probe, while the test goes on
    // changing the desk and reading its flags.
    std::shared_ptr<fakes::FakeFocusProbe::Desk> desk =
        std::make_shared<fakes::FakeFocusProbe::Desk>();
};

TEST_P(WindowFocusLaunch, WhatTheLaunchShowsAfterItsPanelTakesTheFocusUnlessTheUserTurnedAway) {
    const LaunchCase& c = GetParam();
    // The focus has to be noted before the panel is shown, because the panel itself may change who
    // holds it.
    if (c.noted) {
        WindowFocus::launchBegins();
        EXPECT_TRUE(desk->watching);
    }
    ShownWindow panel;
    {
        // The request covers the panel alone. It ends with this block, so the reminder below
        // cannot take the focus on the strength of the user's word.
        const WindowFocus::UserRequest launch;
        WindowFocus::show(&panel);
    }
    EXPECT_EQ(panel.withFocus, true);
    switch (c.meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::userTurnsToAnother:
            desk->activate(FocusHolder::anotherWindow, kEditor);
            break;
        // The desk ends on the terminal, just as it began. What tells this case from `nothing` is
        // the change of the active window in between.
        case Meanwhile::panelThenUserTurnsBack:
            desk->activate(FocusHolder::ownWindow);
            desk->activate(FocusHolder::anotherWindow, kTerminal);
            break;
        case Meanwhile::programTakesIt:
            // setFocus() stands for a move past the window manager, whereas activate() also
            // changes the active window. The launch must lose its claim here too, because the
            // focused window is no longer the terminal.
            desk->setFocus(FocusHolder::anotherWindow, kEditor);
            break;
    }
    ShownWindow reminder;
    {
        // While this object lives, show() judges the window as part of the launch; its end must
        // also stop the watch, which is checked below. No UserRequest is alive, so the result
        // rests on what the launch noted.
        const WindowFocus::LaunchSteps steps;
        WindowFocus::show(&reminder);
    }
    EXPECT_EQ(reminder.withFocus, c.withFocus);
    EXPECT_FALSE(desk->watching) << "the watch outlived the launch";

    // After the launch's steps a window of the application's own accord is no longer the
    // launch's: the program the launch came from keeps the focus.
    desk->setFocus(FocusHolder::anotherWindow, kTerminal);
    // Shown with neither a request nor launch steps alive, so the terminal counts as another
    // program again and the window appears without the focus in all the cases.
    ShownWindow later;
    WindowFocus::show(&later);
    EXPECT_EQ(later.withFocus, false);
}

// What the user does in another program between a hotkey's press and the window it shows.
enum class AfterThePress { nothing, typesThere, turnsToAnother, turnsToThePanel };

struct HotkeyCase {
    const char* what;
    AfterThePress after;
    bool withFocus;
};

std::ostream& operator<<(std::ostream& os, const HotkeyCase& c) {
    return os << c.what;
}

// Starts each case with the editor active since 70000 and last used at 89100, both before the
// press at 90000, so the press is the last word until meanwhile() changes something.
struct WindowFocusHotkey : ::testing::TestWithParam<HotkeyCase> {
    static constexpr platform::WindowNumber kEditor = 0x800003;
    static constexpr platform::WindowNumber kTerminal = 0x600007;
    static constexpr platform::ServerTime kPressedAt = 90000;

    void SetUp() override {
        WindowFocus::setFocusProbe(std::make_unique<fakes::FakeFocusProbe>(desk));
        WindowFocus::followActiveWindow(true);
        desk->activate(FocusHolder::anotherWindow, kEditor, 70000);
        desk->userActs(kPressedAt - 900);
    }
    // The follow request and the probe are both kept by WindowFocus between tests, so both are
    // undone here.
    void TearDown() override {
        WindowFocus::followActiveWindow(false);
        WindowFocus::setFocusProbe(nullptr);
    }
    // The changes are stamped 90040, 40 after the press. turnsToThePanel carries the same later
    // stamp, but the holder is then the application's own window, which does not overrule the
    // press.
    void meanwhile(AfterThePress after) {
        switch (after) {
            case AfterThePress::nothing:
                break;
            case AfterThePress::typesThere:
                desk->userActs(kPressedAt + 40);
                break;
            case AfterThePress::turnsToAnother:
                desk->activate(FocusHolder::anotherWindow, kTerminal, kPressedAt + 40);
                break;
            case AfterThePress::turnsToThePanel:
                desk->activate(FocusHolder::ownWindow, 0, kPressedAt + 40);
                break;
        }
    }

    std::shared_ptr<fakes::FakeFocusProbe::Desk> desk =
        std::make_shared<fakes::FakeFocusProbe::Desk>();
};

TEST_P(WindowFocusHotkey, AWindowAHotkeyShowsTakesTheFocusOnlyWhileThePressIsTheLastWord) {
    const HotkeyCase& c = GetParam();
    EXPECT_TRUE(desk->following) << "set after the follow was asked for";
    // The desk changes before the request object exists, as when a hotkey's window appears some
    // time after the press. The request still carries the time of the press, so the later action
    // can be recognised.
    meanwhile(c.after);
    ShownWindow question;
    ShownWindow panel;
    {
        // One request covers both calls, so show() and bringForward() are judged by the same press
        // and must agree.
        const WindowFocus::UserRequest hotkey(kPressedAt);
        WindowFocus::show(&question);
        WindowFocus::bringForward(&panel);
    }
    EXPECT_EQ(question.withFocus, c.withFocus);
    // bringForward() always shows a hidden window; one already shown it raises and activates
    // only at the last word, which a window never mapped cannot show here.
    EXPECT_EQ(panel.withFocus, c.withFocus);
    EXPECT_TRUE(panel.isVisible());

    // Without the press's time (the tray menu, which the toolkit saw) the request is the user's.
    ShownWindow fromTheTray;
    {
        // A request without a time has no moment to compare, so it wins even in the cases where
        // the timed hotkey has just lost to the other program.
        const WindowFocus::UserRequest tray;
        WindowFocus::show(&fromTheTray);
    }
    EXPECT_EQ(fromTheTray.withFocus, true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFocusHotkey,
    ::testing::Values(HotkeyCase{"Nothing", AfterThePress::nothing, true},
                      HotkeyCase{"TypesThere", AfterThePress::typesThere, false},
                      HotkeyCase{"TurnsToAnother", AfterThePress::turnsToAnother, false},
                      HotkeyCase{"TurnsToThePanel", AfterThePress::turnsToThePanel, true}),
    [](const ::testing::TestParamInfo<HotkeyCase>& info) { return std::string(info.param.what); });

// The wish to follow is given while no probe is set, so WindowFocus has to remember it and pass it
// on when one arrives. After that each change must reach the probe at once. The follow is switched
// off before the probe is removed, so nothing carries over to another test.
TEST(WindowFocus, TheProbeFollowsTheActiveWindowWhileAskedToAlsoOnceSetLater) {
    auto desk = std::make_shared<fakes::FakeFocusProbe::Desk>();
    WindowFocus::followActiveWindow(true);
    WindowFocus::setFocusProbe(std::make_unique<fakes::FakeFocusProbe>(desk));
    EXPECT_TRUE(desk->following);
    WindowFocus::followActiveWindow(false);
    EXPECT_FALSE(desk->following);
    WindowFocus::followActiveWindow(true);
    EXPECT_TRUE(desk->following);
    WindowFocus::followActiveWindow(false);
    WindowFocus::setFocusProbe(nullptr);
}

// ManagerBehind and NotNoted leave the desk untouched and differ in `noted` alone: with the note
// the terminal counts as nobody and the reminder gets the focus, without it the terminal keeps it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFocusLaunch,
    ::testing::Values(
        LaunchCase{"ManagerBehind", true, Meanwhile::nothing, true},
        LaunchCase{"UserTurnedToAnother", true, Meanwhile::userTurnsToAnother, false},
        LaunchCase{"PanelThenUserTurnedBack", true, Meanwhile::panelThenUserTurnsBack, false},
        LaunchCase{"ProgramTookItPastTheManager", true, Meanwhile::programTakesIt, false},
        // A launch that was to show its panel alone noted nothing: the old rule holds.
        LaunchCase{"NotNoted", false, Meanwhile::nothing, false}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace ovistra
