#pragma once

#include <memory>

#include "session/SessionDisplaySteps.h"

namespace ovistra {

class AppState;
class VirtualScreen;
class MouseFence;
class WindowHerd;

// The session's display steps on the real objects: AppState's display configuration, the
// working screen, the cursor fence and the window herd. GUI thread only; owned by the AppState
// it refers to.
class DesktopDisplaySteps final : public SessionDisplaySteps {
public:
    DesktopDisplaySteps(AppState& state, std::shared_ptr<VirtualScreen> screen,
                        std::shared_ptr<MouseFence> fence, std::shared_ptr<WindowHerd> herd);

    QCoro::Task<> configureOutputMode(DisplayInfo output) override;
    QCoro::Task<> enforceMain(std::uint32_t displayId) override;
    QCoro::Task<> restoreDisplayMode() override;
    void forgetSavedMode() override;
    std::optional<platform::DisplayMode> currentMode(std::uint32_t displayId) override;
    std::optional<platform::DisplayRect> bounds(std::uint32_t displayId) override;

    Size workingScreenSize(std::int64_t panelWidth, std::int64_t panelHeight) override;
    QCoro::Task<std::optional<std::uint32_t>> ensureWorkingScreen(Size size) override;
    std::string workingScreenError() const override;
    std::optional<std::uint32_t> workingScreen() const override;
    // Windows still on the working screen are first moved onto a real display, where the user
    // can reach them once it is gone.
    bool removeWorkingScreen() override;

    void engageFence(const platform::DisplayRect& bounds) override;
    void disengageFence() override;

    void setHerdTarget(const platform::DisplayRect& target,
                       std::set<std::int64_t> excluded) override;
    void clearHerdTarget() override;
    bool herdTrusted(bool prompt) override;
    void sweep(std::string_view reason) override;

private:
    // The display that takes the windows of a removed working screen: the main one, else the
    // first, never a working screen itself.
    std::optional<platform::DisplayRect> rescueDisplay() const;

    AppState& state_;
    std::shared_ptr<VirtualScreen> screen_;
    std::shared_ptr<MouseFence> fence_;
    std::shared_ptr<WindowHerd> herd_;
};

}  // namespace ovistra
