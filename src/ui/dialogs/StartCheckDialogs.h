#pragma once

#include "session/StartDialogs.h"

namespace ovistra {

// The start checks' dialogs as the reusable dialog windows show them.
class StartCheckDialogs final : public StartDialogs {
public:
    void askGlasses(AppState& state, const DisplayInfo& display,
                    std::function<void(bool)> onAnswer) override;
    void show3DCheck(AppState& state, std::function<void(bool)> onChoice) override;
    void showArmed(AppState& state, const ArmedStart& variant, std::function<bool()> canStart,
                   std::function<void()> onStart, std::function<void()> onCancel) override;
    // Holds the start until the notice's "Continue".
    void showRemoteHalfNotice(AppState& state, std::function<void()> onOK) override;
    void close3DCheck(bool proceed) override;
    void showLaunchReminder(AppState& state) override;
};

}  // namespace ovistra
