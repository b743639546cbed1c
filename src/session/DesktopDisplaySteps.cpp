/*
 * Forwards the session's display steps to the objects that carry them out: mode changes and the
 * main display go to AppState, the others to the working screen, the cursor fence and the window
 * herd. Those three may be null, and the display manager or configurator may be absent; the steps
 * that need them then do nothing or return false, nullopt or a fixed text. The one step that
 * combines several of them is removeWorkingScreen(), which has the herd move windows to the
 * display picked by rescueDisplay() before the screen goes.
 */
#include "session/DesktopDisplaySteps.h"

#include "displays/DisplayConfigurator.h"
#include "displays/DisplayManager.h"
#include "displays/MouseFence.h"
#include "displays/VirtualScreen.h"
#include "displays/WindowHerd.h"
#include "session/AppState.h"

namespace ovistra {

DesktopDisplaySteps::DesktopDisplaySteps(AppState& state, std::shared_ptr<VirtualScreen> screen,
                                         std::shared_ptr<MouseFence> fence,
                                         std::shared_ptr<WindowHerd> herd)
    : state_(state), screen_(std::move(screen)), fence_(std::move(fence)), herd_(std::move(herd)) {}

QCoro::Task<> DesktopDisplaySteps::configureOutputMode(DisplayInfo output) {
    co_await state_.configureOutputMode(std::move(output));
}

QCoro::Task<> DesktopDisplaySteps::enforceMain(std::uint32_t displayId) {
    co_await state_.enforceMainOp(displayId);
}

QCoro::Task<> DesktopDisplaySteps::restoreDisplayMode() {
    co_await state_.restoreDisplayMode();
}

void DesktopDisplaySteps::forgetSavedMode() {
    if (auto* configurator = state_.displayConfigurator()) {
        configurator->forgetSavedModes();
    }
}

std::optional<platform::DisplayMode> DesktopDisplaySteps::currentMode(std::uint32_t displayId) {
    auto* manager = state_.displayManager();
    return manager ? manager->services().currentMode(displayId) : std::nullopt;
}

std::optional<platform::DisplayRect> DesktopDisplaySteps::bounds(std::uint32_t displayId) {
    auto* manager = state_.displayManager();
    return manager ? manager->services().displayBounds(displayId) : std::nullopt;
}

SessionDisplaySteps::Size DesktopDisplaySteps::workingScreenSize(std::int64_t panelWidth,
                                                                 std::int64_t panelHeight) {
    const auto size = VirtualScreen::sizeForPanel(panelWidth, panelHeight);
    return {size.width, size.height};
}

QCoro::Task<std::optional<std::uint32_t>> DesktopDisplaySteps::ensureWorkingScreen(Size size) {
    // Having no screen object is reported like a failed creation, with an empty result;
    // workingScreenError() then supplies a fixed text.
    if (!screen_) {
        co_return std::nullopt;
    }
    co_return co_await screen_->ensure(size.width, size.height);
}

std::string DesktopDisplaySteps::workingScreenError() const {
    return screen_ ? screen_->lastError() : std::string("no working screen in this build");
}

std::optional<std::uint32_t> DesktopDisplaySteps::workingScreen() const {
    return screen_ ? screen_->displayId() : std::nullopt;
}

bool DesktopDisplaySteps::removeWorkingScreen() {
    if (!screen_ || !screen_->displayId()) {
        return false;
    }
    // The windows move before remove(), because their area is looked up by the id of a screen that
    // must still exist. If either rectangle is missing, no window is moved and the screen is
    // removed all the same.
    if (herd_) {
        const auto area = bounds(*screen_->displayId());
        const auto onto = rescueDisplay();
        if (area && onto) {
            herd_->rescue(*area, *onto);
        }
    }
    return screen_->remove();
}

std::optional<platform::DisplayRect> DesktopDisplaySteps::rescueDisplay() const {
    auto* manager = state_.displayManager();
    if (!manager) {
        return std::nullopt;
    }
    // A failed listing counts as an empty one, so the result is nullopt and no rescue takes place.
    const auto active = manager->services().activeDisplays(DisplayManager::kMaxDisplays);
    std::optional<platform::DisplayRect> pick;
    for (const auto& d : active.value_or(std::vector<platform::DisplayDescription>{})) {
        if (d.vendor == DisplayManager::kOwnVirtualVendor) {
            continue;
        }
        if (d.isMain) {
            return d.bounds;
        }
        // The first real display is only a fallback, because the main one may still follow: with A
        // listed before B and B main, B is returned.
        if (!pick) {
            pick = d.bounds;
        }
    }
    return pick;
}

void DesktopDisplaySteps::engageFence(const platform::DisplayRect& bounds) {
    if (fence_) {
        fence_->engage(bounds);
    }
}

void DesktopDisplaySteps::disengageFence() {
    if (fence_) {
        fence_->disengage();
    }
}

void DesktopDisplaySteps::setHerdTarget(const platform::DisplayRect& target,
                                        std::set<std::int64_t> excluded) {
    if (!herd_) {
        return;
    }
    // Numbers below 1 are dropped before the cast: with -1, 0 and 7 excluded, only 7 reaches the
    // herd.
    std::set<platform::WindowNumber> numbers;
    for (auto n : excluded) {
        if (n >= 1) {
            numbers.insert(static_cast<platform::WindowNumber>(n));
        }
    }
    herd_->setTarget(target, std::move(numbers));
}

void DesktopDisplaySteps::clearHerdTarget() {
    if (herd_) {
        herd_->clearTarget();
    }
}

// The desktop asks no permission to move other programs' windows (trusted under X11, never
// under Wayland), so there is no prompt to show.
bool DesktopDisplaySteps::herdTrusted(bool) {
    return herd_ && herd_->trusted();
}

void DesktopDisplaySteps::sweep(std::string_view reason) {
    if (herd_) {
        herd_->sweep(reason);
    }
}

}  // namespace ovistra
