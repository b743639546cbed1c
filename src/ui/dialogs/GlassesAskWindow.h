#pragma once

#include <functional>
#include <memory>

#include "displays/DisplayInfo.h"
#include "ui/dialogs/DialogView.h"
#include "ui/dialogs/DialogWindow.h"

namespace ovistra {

class AppState;

// The reusable window that asks whether a display is a pair of AR/XR glasses. Its answer goes
// once to the callback of the opening, after the window has closed; the title-bar close button
// answers nothing.
class GlassesAskWindow {
public:
    GlassesAskWindow() = delete;

    // Asks about `display` (a copy is kept; only its name is shown).
    static void show(AppState& state, const DisplayInfo& display,
                     std::function<void(bool)> onAnswer);

    // Stores `onAnswer` (dropping the one stored before, uncalled) and shows `view` in the
    // window, made on first use and kept for the rest of the process.
    static void open(std::unique_ptr<DialogView> view, std::function<void(bool)> onAnswer);

    // The answer buttons: close the window, take the stored callback out of its slot, call it.
    static void answer(bool isGlasses);

    static DialogWindow* window();
    static bool hasAnswerCallback();
};

}  // namespace ovistra
