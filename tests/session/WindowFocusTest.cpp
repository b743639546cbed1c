// When a window the application shows may take the focus: at the user's word, or when nobody
// else holds it; a window already shown is activated only once it is mapped.
#include <gtest/gtest.h>

#include <optional>

#include "fakes/FakeUserInputTime.h"
#include "session/WindowFocus.h"

namespace ovistra {
namespace {

using platform::FocusHolder;
using WindowFocus::Appearance;

struct AppearanceCase {
    const char* what;
    bool userRequest;
    std::optional<FocusHolder> holder;
    bool shown;
    bool mapped;
    Appearance expected;
};

TEST(WindowFocus, AWindowTakesTheFocusOnlyAtTheUsersWordOrFromNobodyElse) {
    const AppearanceCase cases[] = {
        {"launch over the program it was started from", true, FocusHolder::anotherWindow, false,
         false, Appearance::withFocus},
        {"a dialog while the panel has the focus", false, FocusHolder::ownWindow, false, false,
         Appearance::withFocus},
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
    auto seam = std::make_unique<fakes::FakeUserInputTime>();
    fakes::FakeUserInputTime& userTime = *seam;
    WindowFocus::setUserInputTime(std::move(seam));
    {
        const WindowFocus::UserRequest launch;
        const WindowFocus::UserRequest hotkey(7000);
        EXPECT_EQ(userTime.given, std::vector<platform::ServerTime>{7000});
    }
    WindowFocus::setUserInputTime(nullptr);
    { const WindowFocus::UserRequest withoutSeam(8000); }
}

}  // namespace
}  // namespace ovistra
