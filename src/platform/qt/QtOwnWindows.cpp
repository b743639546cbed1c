/*
 * Lists the application's own top-level windows and moves or resizes one of them, translating
 * between Qt's scaled coordinates and desktop pixels with that window's device pixel ratio.
 * Nothing is kept between calls: both directions walk Qt's current window list afresh, and
 * setFrame() finds its target by the native id that windows() reported. An id that no longer
 * matches a window is ignored.
 */
#include "platform/qt/QtOwnWindows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include <cmath>

namespace ovistra::platform {

namespace {

// Position and size are rounded separately, so edges can shift by a pixel: at ratio 1.5, x 1 and
// width 1 become 2 and 2, a right edge of 4 rather than 3.
DisplayRect toDesktop(const QRect& r, qreal ratio) {
    return {std::lround(r.x() * ratio), std::lround(r.y() * ratio), std::lround(r.width() * ratio),
            std::lround(r.height() * ratio)};
}

QRect fromDesktop(const DisplayRect& r, qreal ratio) {
    return QRect(static_cast<int>(std::lround(static_cast<double>(r.x) / ratio)),
                 static_cast<int>(std::lround(static_cast<double>(r.y) / ratio)),
                 static_cast<int>(std::lround(static_cast<double>(r.width) / ratio)),
                 static_cast<int>(std::lround(static_cast<double>(r.height) / ratio)));
}

// Popups, tool tips, splash screens and windows kept above others are not work windows.
bool atNormalLevel(const QWindow& w) {
    const auto type = w.type();
    if (type != Qt::Window && type != Qt::Dialog) {
        return false;
    }
    return !w.flags().testFlag(Qt::WindowStaysOnTopHint);
}

}  // namespace

std::vector<OwnWindow> QtOwnWindows::windows() {
    std::vector<OwnWindow> out;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->handle() == nullptr) {
            continue;  // never shown: no native window yet
        }
        const qreal ratio = w->devicePixelRatio();
        OwnWindow own;
        own.number = static_cast<WindowNumber>(w->winId());
        own.frame = toDesktop(w->frameGeometry(), ratio);
        if (QScreen* s = w->screen()) {
            own.screen = toDesktop(s->geometry(), ratio);
        }
        own.visible = w->isVisible();
        own.minimized = w->windowStates().testFlag(Qt::WindowMinimized);
        own.normalLevel = atNormalLevel(*w);
        out.push_back(own);
    }
    return out;
}

void QtOwnWindows::setFrame(WindowNumber window, const DisplayRect& frame) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        // The handle is tested first because winId() would create a native window for one that has
        // none.
        if (w->handle() == nullptr || static_cast<WindowNumber>(w->winId()) != window) {
            continue;
        }
        const QRect target = fromDesktop(frame, w->devicePixelRatio());
        const QMargins m = w->frameMargins();
        w->setFramePosition(target.topLeft());
        // resize() takes the size without decorations: a 400 wide frame with margins of 4 and 4
        // asks for 392.
        w->resize(std::max(1, target.width() - m.left() - m.right()),
                  std::max(1, target.height() - m.top() - m.bottom()));
        return;
    }
}

}  // namespace ovistra::platform
