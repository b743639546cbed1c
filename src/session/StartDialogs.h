#pragma once

#include <QString>
#include <functional>

#include "displays/DisplayInfo.h"

namespace ovistra {

class AppState;

// Which text the armed start dialog shows.
struct ArmedStart {
    enum class Kind {
        noWide,   // the output lists no wide mode; the start switches to Half-SBS
        glasses,  // glasses that must be switched into their 3D mode first
        half,     // single-glasses mode with Half-SBS
    };
    Kind kind = Kind::glasses;
    QString displayName;  // noWide only

    bool operator==(const ArmedStart&) const = default;
};

// The dialogs the start checks open. Each answer arrives later on the GUI thread, once, through
// the callback of that opening (or never, when the dialog closes without an answer).
class StartDialogs {
public:
    virtual ~StartDialogs() = default;

    // "Is this display a pair of AR/XR glasses?" — true: yes.
    virtual void askGlasses(AppState& state, const DisplayInfo& display,
                            std::function<void(bool isGlasses)> onAnswer) = 0;
    // The 3D-mode check; true continues the start.
    virtual void show3DCheck(AppState& state, std::function<void(bool proceed)> onChoice) = 0;
    // The armed start: a key press or the start button runs `onStart` when `canStart` allows.
    virtual void showArmed(AppState& state, const ArmedStart& variant,
                           std::function<bool()> canStart, std::function<void()> onStart,
                           std::function<void()> onCancel) = 0;
    // Remote Screen: the phone's glasses take Half-SBS; `onOK` continues the start.
    virtual void showRemoteHalfNotice(AppState& state, std::function<void()> onOK) = 0;
};

}  // namespace ovistra
