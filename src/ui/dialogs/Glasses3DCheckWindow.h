#pragma once

#include <functional>
#include <memory>

#include "ui/dialogs/ArmedVariant.h"
#include "ui/dialogs/DialogView.h"
#include "ui/dialogs/DialogWindow.h"

namespace ovistra {

class AppState;

// The one window shared by the 3D-mode check, the armed start dialog and the launch reminder;
// each opening replaces its content. Every answer goes once to the callback the opening stored,
// after the window has closed and the slot has been emptied, so a callback may open the next
// dialog in the same window.
class Glasses3DCheckWindow {
public:
    Glasses3DCheckWindow() = delete;

    // The 3D-mode check; `onChoice` gets true when the start goes on.
    static void show(AppState& state, std::function<void(bool)> onChoice);
    // The armed start dialog of single-glasses mode.
    static void showArmed(AppState& state, const ArmedVariant& variant,
                          std::function<bool()> canStart, std::function<void()> onStart,
                          std::function<void()> onCancel);
    // The launch reminder; it answers nothing.
    static void showLaunch(AppState& state);

    // The 3D-mode check: stores `onChoice`; the window keeps its current style when reused.
    static void openCheck(std::unique_ptr<DialogView> view, std::function<void(bool)> onChoice);

    // The armed start: stores the three callbacks, shows the window without a close button and
    // installs the key monitor (one at most).
    static void openArmed(std::unique_ptr<DialogView> view, std::function<bool()> canStart,
                          std::function<void()> onStart, std::function<void()> onCancel);

    // The launch reminder: drops the stored choice callback uncalled; closable again.
    static void openLaunch(std::unique_ptr<DialogView> view);

    // Closes the window, takes the choice callback out of its slot and calls it with `proceed`.
    static void close(bool proceed);

    // The armed dialog's start rule, shared by any key and the start button: start when
    // `canStart` allows it, otherwise beep and stay open.
    static void attemptArmedStart();
    // The armed Cancel button (and a window-manager close of the armed window).
    static void cancelArmed();
    // The armed "Use Half-SBS and start": starts without asking `canStart`.
    static void startArmedUnchecked();
    // Run when an armed view leaves the screen, whatever replaced it: no key and no stored
    // callback may start a conversion from a dialog that is no longer shown.
    static void armedViewGone();

    // The beep of a refused start; replaceable so that tests can count it.
    static void setBeep(std::function<void()> beep);

    static DialogWindow* window();
    static bool hasChoiceCallback();
    static bool hasArmedCallbacks();
    static bool hasKeyMonitor();

private:
    static DialogWindow& ensureWindow();
    static void closeArmed();
    static void installKeyMonitor();
    static void removeKeyMonitor();
};

}  // namespace ovistra
