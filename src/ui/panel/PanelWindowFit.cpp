/*
 * Keeps a window's size and place in step with the scaled panel inside it. A measurement stores
 * the natural size, decides the first fit once, syncs scale and window size, then tries the first
 * placement. A user's resize feeds back as zoom, while moves and screen changes pass through a
 * debounce timer to a correction that may rescale, resize and nudge. Scale, zoom and natural size
 * live in the shared view state; the layout and work area last fitted are kept here to tell
 * whether a scale may stay.
 */
#include "ui/panel/PanelWindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "common/AppLog.h"
#include "ui/kit/ScreenWorkAreas.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/ScreenFit.h"

namespace ovistra::panel {

PanelWindowFit::Screens PanelWindowFit::Screens::system() {
    Screens s;
    s.workAreaOf = [](const QWidget* w) -> std::optional<QRectF> {
        QScreen* screen = w != nullptr ? w->screen() : nullptr;
        if (screen == nullptr) {
            screen = QGuiApplication::primaryScreen();
        }
        if (screen == nullptr) {
            return std::nullopt;
        }
        return QRectF(ui::ScreenWorkAreas::shared().of(screen));
    };
    s.allWorkAreas = [] {
        std::vector<QRectF> out;
        for (QScreen* screen : QGuiApplication::screens()) {
            out.emplace_back(ui::ScreenWorkAreas::shared().of(screen));
        }
        return out;
    };
    s.buttonHeld = [] { return QGuiApplication::mouseButtons() != Qt::NoButton; };
    return s;
}

PanelWindowFit::PanelWindowFit(PanelViewState& view, QWidget* window, platform::Clock& clock,
                               Screens screens, QObject* parent)
    : QObject(parent),
      view_(view),
      window_(window),
      screens_(std::move(screens)),
      debounce_(clock.createTimer()) {
    debounce_->setCallback([this] { runScreenFit(); });
}

PanelWindowFit::~PanelWindowFit() = default;

void PanelWindowFit::naturalSizeMeasured(QSizeF natural, std::optional<QSizeF> scaleFor,
                                         std::optional<Layout> layout) {
    // Worked out before the size is stored, because storing it would make the measurement no
    // longer look like the first.
    const bool first = view_.panelNaturalSize().isEmpty() && !view_.fitDecided();
    view_.setPanelNaturalSize(natural);
    if (first) {
        decideScreenFit(natural);
    }
    syncWindow(natural, scaleFor.value_or(natural), layout);
    placeFirst();
}

void PanelWindowFit::windowShown() {
    shown_ = true;
    placeFirst();
}

void PanelWindowFit::placeFirst() {
    // The first show and the fit decision can come in either order; whichever comes second gets
    // past this check.
    if (placed_ || !shown_ || !view_.fitDecided() || window_ == nullptr) {
        return;
    }
    // Set ahead of the exits below, so a framed window or a missing screen also uses up the single
    // attempt.
    placed_ = true;
    // A window the window manager framed is placed by it. When the window is first exposed the
    // toolkit still gives the position it asked for (0,0 under openbox, its frame at -1,-20),
    // not the manager's: moving by it overrode openbox's placement.
    if (window_->frameGeometry() != window_->geometry()) {
        return;
    }
    const auto work = screens_.workAreaOf(window_);
    if (!work) {
        return;
    }
    if (const auto to = firstPlace(QRectF(window_->frameGeometry()), *work)) {
        window_->move(to->toPoint());
    }
}

void PanelWindowFit::decideScreenFit(QSizeF natural) {
    // Used up by the first measurement even when it cannot run.
    if (view_.fitDecided()) {
        return;
    }
    view_.setFitDecided(true);
    const auto work = screens_.workAreaOf(window_);
    if (!work) {
        return;
    }
    const auto s = firstFitScale(work->size(), natural);
    if (!s) {
        return;
    }
    AppLog::write(screenFitLogLine(work->size(), natural, *s));
    // This step only shrinks: a fit of 0.95 is applied, while 0.9995 counts as full size. The
    // user's zoom is left alone, since this scale comes from the screen.
    if (*s < 0.999) {
        view_.setFitScale(*s);
    }
}

void PanelWindowFit::syncWindow(QSizeF natural, QSizeF scaleFor, std::optional<Layout> layout) {
    if (natural.width() <= 0 || natural.height() <= 0 || window_ == nullptr) {
        return;
    }
    std::optional<QSizeF> work;
    if (auto area = screens_.workAreaOf(window_)) {
        work = area->size();
    }
    // A missing layout never counts as the same, so that call starts again from the user's zoom.
    // Two unknown work areas do compare equal.
    const bool sameLayout = layout && layout == fittedLayout_ && work == fittedWork_;
    const double s = sameLayout ? keptScale(view_.fitScale(), work, scaleFor)
                                : syncScale(view_.userZoom(), work, scaleFor);
    fittedLayout_ = layout;
    fittedWork_ = work;
    if (scaleDiffers(s, view_.fitScale())) {
        view_.setFitScale(s);
    }
    resizeContent(s);
}

void PanelWindowFit::resizeContent(double scale) {
    if (window_ == nullptr) {
        return;
    }
    const QSize target = scaledContentSize(view_.panelNaturalSize(), scale);
    // The lower limit follows the current fit scale when that is below kMinUserScale; otherwise
    // the minimum would stop the window from shrinking to its target. Callers therefore store a
    // changed scale before calling this.
    const QSize minimum =
        scaledContentSize(view_.panelNaturalSize(), std::min(view_.fitScale(), kMinUserScale));
    const QSize maximum = scaledContentSize(view_.panelNaturalSize(), kMaxScale);
    const bool resizing = contentDiffers(window_->size(), target);
    if (resizing) {
        // Recorded before the callback and the window calls, so anything that reacts to them
        // already finds the new size in askedSize().
        asked_ = target;
        // Before the limits too: a maximum below the window's size resizes it at once.
        if (aboutToResize_) {
            aboutToResize_(target);
        }
    }
    window_->setMinimumSize(minimum);
    window_->setMaximumSize(maximum);
    // Resizing a top-level widget keeps its top-left corner, so the title bar stays put.
    if (resizing && contentDiffers(window_->size(), target)) {
        window_->resize(target);
    }
}

void PanelWindowFit::windowResized(QSizeF offered, bool byUser) {
    // Sizes that the user did not drag, such as those set by resizeContent(), must not turn into
    // zoom.
    if (!byUser) {
        return;
    }
    asked_.reset();
    const double s = liveScale(offered, view_.panelNaturalSize(), view_.fitScale());
    if (scaleDiffers(s, view_.fitScale())) {
        // Zoom and shown scale move together, so a later fit for another layout or work area
        // starts from what the user chose.
        view_.setUserZoom(s);
        view_.setFitScale(s);
    }
}

void PanelWindowFit::scheduleScreenFit() {
    debounce_->start(kDebounce, false);
}

void PanelWindowFit::runScreenFit() {
    if (window_ == nullptr) {
        return;
    }
    // Each expiry with a button still down starts the timer again, so the check repeats every 500
    // ms until release.
    if (screens_.buttonHeld()) {
        scheduleScreenFit();  // wait until the user lets go
        return;
    }
    // Compact mode skips the rescaling, but the nudge below still applies to it.
    if (!view_.compactMode() && !view_.panelNaturalSize().isEmpty()) {
        std::optional<QSizeF> work;
        if (auto area = screens_.workAreaOf(window_)) {
            work = area->size();
        }
        // Needs both the work area of the last fit and the present one, so fittedWork_ may be
        // overwritten only after this call.
        const double s = roomScale(view_.fitScale(), view_.userZoom(), fittedWork_, work,
                                   view_.panelNaturalSize());
        // The measurements that follow the new scale keep it: they are of the same room.
        fittedWork_ = work;
        if (scaleDiffers(s, view_.fitScale())) {
            view_.setFitScale(s);
            resizeContent(s);
        }
    }
    // Comes after the resize, since a new size can change whether the frame is in view.
    if (auto n = nudgeIntoView(QRectF(window_->frameGeometry()), screens_.allWorkAreas())) {
        AppLog::write(nudgeLogLine(*n));
        window_->move(n->to.toPoint());
    }
}

}  // namespace ovistra::panel
