/*
 * Joins a lookup from display id to desktop rectangle with a window controller owned by the
 * presenter. Whether the window is shown is asked of the controller, while the refresh rate is
 * kept here.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "engine/OutputWindowController.h"
#include "platform/DisplayServices.h"
#include "platform/OutputWindowSystem.h"
#include "session/OutputPresenter.h"

namespace ovistra {

// The session's output window: the full-screen window of OutputWindowController over the
// output display's desktop rectangle.
class OutputWindowPresenter final : public OutputPresenter {
public:
    using BoundsOf = std::function<std::optional<platform::DisplayRect>(std::uint32_t displayId)>;

    OutputWindowPresenter(std::unique_ptr<platform::OutputWindowSystem> windowSystem,
                          BoundsOf boundsOf);

    bool show(const DisplayInfo& output, StereoRenderer& renderer) override;
    void close() override;
    std::optional<DrawableSize> drawableSize() const override;
    std::int64_t windowNumber() const override;
    double refreshHz() const override { return refreshHz_; }
    bool isShown() const override { return controller_.isShown(); }
    std::shared_ptr<platform::GlSurface> layer() const override { return controller_.layer(); }

private:
    // Must stay declared before controller_, which is built from *windowSystem_: members are built
    // in declaration order and destroyed in reverse, so the window system is there first and goes
    // last.
    std::unique_ptr<platform::OutputWindowSystem> windowSystem_;
    OutputWindowController controller_;
    BoundsOf boundsOf_;
    double refreshHz_ = 0;
};

}  // namespace ovistra
