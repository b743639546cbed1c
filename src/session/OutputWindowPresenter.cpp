/*
 * Puts the output window on a display: the display's id is looked up as a desktop rectangle, which
 * goes to the window controller that does the window work. Failures are logged here and returned
 * as false. The refresh rate is remembered from the last successful show until close.
 */
#include "session/OutputWindowPresenter.h"

#include <QWindow>

#include "common/AppLog.h"

namespace ovistra {

OutputWindowPresenter::OutputWindowPresenter(
    std::unique_ptr<platform::OutputWindowSystem> windowSystem, BoundsOf boundsOf)
    : windowSystem_(std::move(windowSystem)),
      controller_(*windowSystem_),
      boundsOf_(std::move(boundsOf)) {}

bool OutputWindowPresenter::show(const DisplayInfo& output, StereoRenderer& renderer) {
    const auto bounds = boundsOf_ ? boundsOf_(output.id) : std::nullopt;
    // A missing lookup function, a display the lookup does not know and an empty rectangle all end
    // here, before the controller is touched, so a window already open stays as it was.
    if (!bounds || bounds->width <= 0 || bounds->height <= 0) {
        AppLog::write("output window: " + output.name + " is not online");
        return false;
    }
    std::string error;
    const QRect frame(static_cast<int>(bounds->x), static_cast<int>(bounds->y),
                      static_cast<int>(bounds->width), static_cast<int>(bounds->height));
    if (!controller_.show(frame, renderer, &error)) {
        AppLog::write("output window FAILED on " + output.name + ": " + error);
        return false;
    }
    refreshHz_ = static_cast<double>(output.refreshHz);
    return true;
}

void OutputWindowPresenter::close() {
    controller_.close();
    refreshHz_ = 0;
}

std::optional<OutputPresenter::DrawableSize> OutputWindowPresenter::drawableSize() const {
    if (!controller_.isShown()) {
        return std::nullopt;
    }
    const auto size = controller_.drawableSize();
    return DrawableSize{size.width, size.height};
}

std::int64_t OutputWindowPresenter::windowNumber() const {
    const QWindow* window = controller_.window();
    return window ? static_cast<std::int64_t>(window->winId()) : 0;
}

}  // namespace ovistra
