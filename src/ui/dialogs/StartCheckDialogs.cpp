/*
 * Passes the start-check requests of the session side on to static functions of the windows that
 * show them. The callbacks are moved along uncalled, so nothing here keeps state or decides
 * whether a start goes on. Only the armed dialog's variant is translated on the way, from the
 * session's type to the dialog's.
 */
#include "ui/dialogs/StartCheckDialogs.h"

#include "ui/dialogs/ArmedVariant.h"
#include "ui/dialogs/Glasses3DCheckWindow.h"
#include "ui/dialogs/GlassesAskWindow.h"
#include "ui/dialogs/RemoteHalfNoticeWindow.h"

namespace ovistra {

void StartCheckDialogs::askGlasses(AppState& state, const DisplayInfo& display,
                                   std::function<void(bool)> onAnswer) {
    GlassesAskWindow::show(state, display, std::move(onAnswer));
}

void StartCheckDialogs::show3DCheck(AppState& state, std::function<void(bool)> onChoice) {
    Glasses3DCheckWindow::show(state, std::move(onChoice));
}

void StartCheckDialogs::showArmed(AppState& state, const ArmedStart& variant,
                                  std::function<bool()> canStart, std::function<void()> onStart,
                                  std::function<void()> onCancel) {
    // The switch has no default, so this first value is what a kind outside the three would show.
    // Only `noWide` needs data of its own, the display name.
    ArmedVariant shown = ArmedVariant::glasses();
    switch (variant.kind) {
        case ArmedStart::Kind::noWide:
            shown = ArmedVariant::noWide(variant.displayName);
            break;
        case ArmedStart::Kind::glasses:
            shown = ArmedVariant::glasses();
            break;
        case ArmedStart::Kind::half:
            shown = ArmedVariant::half();
            break;
    }
    Glasses3DCheckWindow::showArmed(state, shown, std::move(canStart), std::move(onStart),
                                    std::move(onCancel));
}

void StartCheckDialogs::showRemoteHalfNotice(AppState& state, std::function<void()> onOK) {
    RemoteHalfNoticeWindow::show(state, std::move(onOK));
}

void StartCheckDialogs::close3DCheck(bool proceed) {
    Glasses3DCheckWindow::close(proceed);
}

void StartCheckDialogs::showLaunchReminder(AppState& state) {
    Glasses3DCheckWindow::showLaunch(state);
}

}  // namespace ovistra
