/*
 * Blackens one display at a time through its gamma and remembers which, so that a later show(),
 * close() or destruction can undo it.
 */
#include "engine/BlankoutWindow.h"

#include <string>

#include "common/AppLog.h"

namespace ovistra {

BlankoutWindow::BlankoutWindow(platform::DisplayGamma& gamma) : gamma_(gamma) {}

BlankoutWindow::~BlankoutWindow() {
    close();
}

void BlankoutWindow::show(std::uint32_t displayID, std::optional<std::uint32_t> outputDisplayID) {
    // Must run before the new ID is stored: close() restores whichever display shownDisplay_
    // names, so the earlier one would stay dark.
    close();
    shownDisplay_ = displayID;
    std::string error;
    if (gamma_.blacken(displayID, outputDisplayID, &error)) {
        gammaBlacked_ = true;
        // Success can still carry a message, which is only logged.
        if (!error.empty()) {
            AppLog::write("blankout: display " + std::to_string(displayID) + ": " + error);
        }
    } else {
        AppLog::write("blankout: gamma change refused on display " + std::to_string(displayID) +
                      ": " + error);
        // Whatever part of the change did go through is undone: the display is either dark or
        // exactly as it was.
        std::string ignored;
        // gammaBlacked_ stays false here, so close() will not restore again, though isShown()
        // reports true until then.
        gamma_.restore(displayID, &ignored);
    }
}

void BlankoutWindow::close() {
    if (gammaBlacked_ && shownDisplay_) {
        std::string error;
        if (!gamma_.restore(*shownDisplay_, &error)) {
            AppLog::write("blankout: gamma restore FAILED on display " +
                          std::to_string(*shownDisplay_) + ": " + error);
        }
        gammaBlacked_ = false;
    }
    shownDisplay_.reset();
}

}  // namespace ovistra
