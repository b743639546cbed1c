#pragma once

#include <memory>
#include <optional>

#include "platform/FocusProbe.h"
#include "platform/UserInputTime.h"

class QWidget;

namespace ovistra {

// How the application's titled windows (the panel, the dialogs) come to the front. A window asks
// for the focus once, as it appears, and never later by itself: the toolkit keeps an activation
// asked of a window it has not mapped yet and sends it only as it hears of the map, after the
// window manager has focused the new window and whatever the user did since (a launch took the
// focus back from the user's window 34 to 128 ms after the user had moved on, 8 launches in 8).
// GUI thread only.
namespace WindowFocus {

// What showing a window does to the focus.
enum class Appearance {
    // Mapped; the window manager gives it the focus as it maps it, by its own rules.
    withFocus,
    // Mapped without the focus (openbox puts such a window on top, as it does a splash screen,
    // and leaves the keyboard where it is).
    withoutFocus,
    // Mapped without the focus, then raised and activated as it is mapped if the application
    // still holds the focus: given the focus at the map, the window would take it from whatever
    // the user clicked between the question and the map. The manager weighs the new window's
    // user time against that click, and the toolkit stamps the time of the last event it read,
    // which can be newer than a click the manager has not handled yet (the 3D reminder took the
    // focus 57 to 131 ms after the user had clicked into another program, 3 launches in 15 on a
    // loaded machine). An activation asked of a mapped window is refused once the user has
    // turned to another program.
    withFocusOnceMapped,
    // Already shown: raised and activated now.
    forward,
    // Already shown: left where it is.
    asItIs,
};

// A window may take the focus at the user's word (the launch, a hotkey, a tray menu item), or
// when nobody else holds it: no window, or one of the application's own. Who holds it is asked
// of the window system at that moment; where it cannot tell (none), the window may. A window
// already shown whose map is still under way is left to the manager as well: asked now, the
// activation would be sent only once the map is heard of, when the user may have moved on.
Appearance appearance(bool userRequest, std::optional<platform::FocusHolder> holder, bool shown,
                      bool mapped);

// Who holds the focus for a window the launch shows of its own accord after its first (the 3D
// reminder, what its auto-start opens), from the answers at the launch's start and now: the
// window that held it when the launch began counts as nobody while the active window has not
// changed since. A window manager that answers late has not focused the launch's panel yet, and
// the program the launch came from still has the focus (the reminder came without it, 5 launches
// in 5, openbox held from before the launch until 300 ms after the panel); once the active window
// has changed, to the panel or elsewhere, a holder other than the application is one the user
// turned to.
std::optional<platform::FocusHolder> launchHolder(const std::optional<platform::Focus>& atStart,
                                                  const std::optional<platform::Focus>& now);

// Whether a key press at `pressedAt` on the window system's clock is still the user's last word
// on the focus, from the answer now: not once the user acted in another program's window after
// it, as that window's user time or a change of the active window since the press tells. A busy
// application reads a global hotkey's press late (the question came up after the user had clicked
// and typed elsewhere, and took the keyboard back, 5 times in 5 under openbox, which grants an
// activation whatever time it carries). A press without a time, or an answer that cannot tell,
// still is.
bool pressIsLastWord(platform::ServerTime pressedAt, const std::optional<platform::Focus>& now);

// Where it asks who holds the focus; none: nobody is asked (every window may take it).
void setFocusProbe(std::unique_ptr<platform::FocusProbe> probe);

// While a key press may come with its time (the global hotkeys are registered), the probe, now
// or once it is set, hears of every change of the active window with its time
// (pressIsLastWord()).
void followActiveWindow(bool follow);

// Where it tells the toolkit the time of a user's input it did not see itself; none: nowhere.
void setUserInputTime(std::unique_ptr<platform::UserInputTime> userTime);

// Shows a window the application opens, of its own accord or at the user's word (appearance()).
// At a key press the user has moved on from (pressIsLastWord()), it is shown as of the
// application's own accord.
void show(QWidget* window);

// The user's word to bring `window` forward (a hotkey, the tray menu, a second launch): shown out
// of a minimised state, raised and activated. At a key press the user has moved on from, a window
// already shown stays where it is, a minimised one too (openbox activates a window it maps out of
// its icon, whatever its time), and a hidden one is shown without the focus.
void bringForward(QWidget* window);

// A launch that may show more than its first window begins: who holds the focus is noted before
// that window is shown, and the active window is watched until the launch's steps end.
void launchBegins();

// While one lives, the launch's steps run: windows shown of the application's own accord belong
// to the launch (launchHolder()). The launch is over when it goes.
class LaunchSteps {
public:
    LaunchSteps();
    ~LaunchSteps();
    LaunchSteps(const LaunchSteps&) = delete;
    LaunchSteps& operator=(const LaunchSteps&) = delete;
};

// While one lives, windows shown count as shown at the user's word: the launch, the handling of
// a tray menu item or of a hotkey, which arrive while another program has the focus. Where the
// window system's time of the user's input is known and the toolkit did not see that input (a
// global hotkey), it is given to the toolkit first: a window manager that guards against focus
// stealing gives a new window the focus only when its user time is newer than the user's last
// input in the window that has it.
class UserRequest {
public:
    explicit UserRequest(platform::ServerTime userActedAt = 0);
    ~UserRequest();
    UserRequest(const UserRequest&) = delete;
    UserRequest& operator=(const UserRequest&) = delete;

private:
    platform::ServerTime outerActedAt_;
};

}  // namespace WindowFocus
}  // namespace ovistra
