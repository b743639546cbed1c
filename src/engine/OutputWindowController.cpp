#include "engine/OutputWindowController.h"

#include <cmath>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "engine/StereoRenderer.h"

namespace ovistra {
namespace {

// Paints nothing itself (the render thread draws through its own GL surface; the window system
// paints the black background) and refuses close requests: only the session closes it.
class OutputWindow final : public QWindow {
public:
    OutputWindow() {
        setSurfaceType(QSurface::RasterSurface);
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        setTitle(QStringLiteral("Ovistra Output"));
    }

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

QScreen* screenShowing(const QRect& frame, bool* exact) {
    *exact = false;
    QScreen* containing = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry() == frame) {
            *exact = true;
            return screen;
        }
        if (!containing && screen->geometry().contains(frame.center())) {
            containing = screen;
        }
    }
    return containing;
}

}  // namespace

OutputWindowController::OutputWindowController(platform::OutputWindowSystem& windowSystem)
    : windowSystem_(windowSystem) {}

OutputWindowController::~OutputWindowController() {
    close();
}

bool OutputWindowController::show(const QRect& frame, StereoRenderer& renderer,
                                  std::string* error) {
    close();
    auto window = std::make_unique<OutputWindow>();
    bool exact = false;
    if (QScreen* screen = screenShowing(frame, &exact)) {
        window->setScreen(screen);
    }
    window->setGeometry(frame);
    window->create();
    const std::uint64_t xid = window->winId();

    std::string reason;
    // Refused: the window still works, without the black background before the first picture.
    (void)windowSystem_.prepareOutputWindow(xid, &reason);

    std::shared_ptr<platform::GlSurface> layer = renderer.createWindowSurface(xid);
    if (!layer) {
        if (error) {
            *error = "no OpenGL surface for the output window";
        }
        return false;
    }
    // Full screen only where a screen of the toolkit is exactly the display: on a monitor the
    // toolkit does not know it would cover the toolkit's screen instead. Not showFullScreen():
    // it also asks for the window to be activated, which a window that takes no focus refuses
    // with a warning on standard error at every conversion start.
    if (exact) {
        window->setWindowStates(Qt::WindowFullScreen);
    }
    window->setVisible(true);
    window->raise();
    window_ = std::move(window);
    layer_ = std::move(layer);
    return true;
}

void OutputWindowController::close() {
    layer_.reset();
    if (window_) {
        window_->hide();
        window_.reset();
    }
}

platform::GpuSize OutputWindowController::drawableSize() const {
    if (!window_) {
        return {};
    }
    const double ratio = window_->devicePixelRatio();
    return {static_cast<int>(std::lround(window_->width() * ratio)),
            static_cast<int>(std::lround(window_->height() * ratio))};
}

}  // namespace ovistra
