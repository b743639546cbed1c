#pragma once

#include <memory>
#include <string>

#include <QRect>

#include "platform/OutputWindowSystem.h"
#include "platform/StereoGpu.h"

class QWindow;

namespace ovistra {

class StereoRenderer;

// The output window of a local session: a borderless black window over the whole output display
// (the glasses), above ordinary windows, that clicks pass through and the user cannot close. The
// render thread draws every side-by-side picture into its surface (`layer()`) and swaps. Main
// thread only; the session stops the render loop before it closes the window.
//
// What X11 allows of the window rules: there is no level above every window of every client, so
// the window asks the window manager for full screen and "above" (no window manager: it is simply
// mapped last); clicks pass through an empty input region; "every desktop" is the EWMH desktop
// property; a window manager's close request is ignored.
class OutputWindowController {
public:
    explicit OutputWindowController(platform::OutputWindowSystem& windowSystem);
    ~OutputWindowController();  // close()

    OutputWindowController(const OutputWindowController&) = delete;
    OutputWindowController& operator=(const OutputWindowController&) = delete;

    // Replaces any window it shows with one over `frame` (the output display's rectangle in
    // desktop pixels) and makes the renderer's surface over it. False with a reason when no
    // surface could be made; nothing is shown then.
    bool show(const QRect& frame, StereoRenderer& renderer, std::string* error = nullptr);
    // Safe when nothing is shown. The surface outlives the window only while a render loop
    // still holds it (it then has no drawable and nothing is drawn).
    void close();

    bool isShown() const { return window_ != nullptr; }
    QWindow* window() const { return window_.get(); }
    // The render target of the session's render loop; null while nothing is shown.
    std::shared_ptr<platform::GlSurface> layer() const { return layer_; }
    // The size of the pictures the window shows, in device pixels (its frame times the
    // screen's device pixel ratio); the session derives the per-eye size from it.
    platform::GpuSize drawableSize() const;

private:
    platform::OutputWindowSystem& windowSystem_;
    std::unique_ptr<QWindow> window_;
    std::shared_ptr<platform::GlSurface> layer_;
};

}  // namespace ovistra
