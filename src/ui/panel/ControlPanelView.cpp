#include "ui/panel/ControlPanelView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <utility>

#include "session/AppState.h"
#include "session/WindowFocus.h"
#include "ui/kit/CloseButtonInterceptor.h"
#include "ui/kit/PanelBackground.h"
#include "ui/kit/ScreenWorkAreas.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Transition.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/BannerStack.h"
#include "ui/panel/ChangeCompositor.h"
#include "ui/panel/CompactSidebar.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/HeaderBar.h"
#include "ui/panel/PanelBody.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/ScreenFit.h"
#include "ui/panel/SidebarPopover.h"
#include "ui/panel/StartButton.h"

namespace ovistra::panel {

using ui::UiScale;

ControlPanelView::ControlPanelView(AppState& state, platform::Clock& clock, Options options,
                                   QWidget* parent)
    : QWidget(parent),
      state_(state),
      clock_(clock),
      options_(std::move(options)),
      view_(std::make_unique<PanelViewState>()) {
    setObjectName(QStringLiteral("ControlPanelView"));
    if (!options_.screenAccess) {
        options_.screenAccess = [&state] { return state.screenCaptureAccess(); };
    }
    context_ = std::make_unique<PanelContext>(state, *view_, options_.screenAccess);
    background_ = new ui::PanelBackground(this);
    screens_ = options_.screens ? *options_.screens : PanelWindowFit::Screens::system();
    full_ = new FullPanel(*context_, options_.cards, options_.logo, this);
    full_->installEventFilter(this);
    compositor_ = new ChangeCompositor(
        full_, background_, [this] { return changeOver(); }, this);
    connect(full_, &FullPanel::animatedChangeBegan, this, [this] {
        changeBegan_ = true;
        scheduleMeasure();
    });
    sizeSettle_ = clock_.createTimer();
    sizeSettle_->setCallback([this] {
        onTheWay_ = false;
        relayout();
    });
    // The steps of an animated change of the panel's size, which request no layout.
    connect(full_, &FullPanel::naturalSizeChanged, this, &ControlPanelView::scheduleMeasure);
    connect(full_->header(), &HeaderBar::collapseRequested, this,
            &ControlPanelView::collapseToSidebar);
    // The settings view only exists in the full panel: a request while compact expands first.
    connect(&state_, &AppState::showSettingsChanged, this, [this] {
        if (state_.showSettings() && view_->compactMode()) {
            expandToFull();
        }
    });
    connect(view_.get(), &PanelViewState::fitScaleChanged, this, &ControlPanelView::relayout);

    // Return presses the start button, wherever the focus is in the window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ControlPanelView::pressDefaultAction);
    }
    // A screen's work area or the set of screens changed: check the fit once things settle.
    const auto screensChanged = [this] {
        if (fit_) {
            fit_->scheduleScreenFit();
        }
    };
    const auto watchScreen = [this, screensChanged](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    connect(qGuiApp, &QGuiApplication::screenAdded, this,
            [watchScreen, screensChanged](QScreen* s) {
                watchScreen(s);
                screensChanged();
            });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, screensChanged);
    // Qt's available geometry misses the docks as soon as there are two screens.
    connect(&ui::ScreenWorkAreas::shared(), &ui::ScreenWorkAreas::changed, this, screensChanged);
    scheduleMeasure();
}

ControlPanelView::~ControlPanelView() {
    // The widgets inside refer to the context and the view state: they go first.
    delete sidebar_;
    sidebar_ = nullptr;
    delete full_;
    full_ = nullptr;
}

void ControlPanelView::pressDefaultAction() {
    StartButton* start = full_->body()->startButton();
    if (start->isVisible() && start->isEnabled()) {
        start->click();
    }
}

QSize ControlPanelView::sizeHint() const {
    if (sidebar_ != nullptr) {
        return sidebar_->size();
    }
    const QSizeF n = view_->panelNaturalSize();
    if (n.isEmpty()) {
        return full_->sizeHint();
    }
    return scaledContentSize(n, view_->fitScale());
}

void ControlPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!fit_) {
        QWidget* win = window();
        fit_ = std::make_unique<PanelWindowFit>(*view_, win, clock_, screens_);
        fit_->setAboutToResize([this](QSize to) { windowAboutToResize(to); });
        if (win != this) {
            win->installEventFilter(this);
        }
    }
    watchHandle();
    if (!launched_) {
        launched_ = true;
        // After the window exists and is mapped.
        QTimer::singleShot(0, this, &ControlPanelView::runLaunchSteps);
    }
    scheduleMeasure();
}

void ControlPanelView::runLaunchSteps() {
    state_.applyPinOnTop();
    auto& interceptor = ui::CloseButtonInterceptor::shared();
    QPointer<AppState> state = &state_;
    interceptor.setState([state] {
        if (state) {
            state->stop();
        }
    });
    interceptor.attach(window());
    if (!view_->panelNaturalSize().isEmpty() && fit_) {
        fit_->naturalSizeMeasured(view_->panelNaturalSize());
    }
    // Auto-start at launch is decided once the window is up, not while the first display list
    // arrives during construction; the reminder follows only when nothing started. What they
    // show is the launch's, though it comes a turn of the event loop after the panel.
    const WindowFocus::LaunchSteps launch;
    if (!state_.maybeAutoStartAtLaunch()) {
        state_.maybeShowLaunchReminder();
    }
}

bool ControlPanelView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sidebar_ && sidebar_ != nullptr && event->type() == QEvent::Resize) {
        syncCompactWindow(QSizeF(sidebar_->size()));
    } else if (watched == full_ && event->type() == QEvent::LayoutRequest) {
        scheduleMeasure();
    } else if (watched == window() && watched != this && event->type() == QEvent::Move && fit_) {
        fit_->scheduleScreenFit();
    } else if (watched == window() && event->type() == QEvent::WinIdChange) {
        watchHandle();
    } else if (watched == handle_ && handle_ != nullptr) {
        // Its first exposure: where a window manager runs, after it placed the window.
        if (event->type() == QEvent::Expose && fit_ && !exposed_ && handle_->isExposed()) {
            exposed_ = true;
            fit_->windowShown();
        } else if (event->type() == QEvent::Resize && event->spontaneous()) {
            const QSize report = static_cast<QResizeEvent*>(event)->size();
            const auto asked = fit_ ? fit_->askedSize() : std::nullopt;
            onTheWay_ = asked && stillOnTheWay(onTheWay_, report, *asked);
            if (onTheWay_) {
                sizeSettle_->start(kSizeSettle, false);
            }
            confirmed_ = report;
            reportedAt_ = clock_.now();
            if (window()->size() != report) {
                // The relayout once the widgets stop trailing, should they never catch up.
                sizeSettle_->start(kSizeSettle, false);
            }
            // The native window hears of a reported size before the toolkit gives it to the
            // window's widgets: the header follows the report now, the scale waits for the
            // widgets' own resize. Fitted here, to the size the widgets still had, the whole panel
            // showed at 0.83 for a frame and jumped back, and under load that frame stood while
            // the header's controls were looked for.
            reportArriving_ = true;
            relayout();
            reportArriving_ = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ControlPanelView::watchHandle() {
    QWindow* handle = window()->windowHandle();
    if (handle == handle_) {
        return;
    }
    if (handle_ != nullptr) {
        handle_->removeEventFilter(this);
    }
    handle_ = handle;
    confirmed_.reset();
    if (handle_ != nullptr) {
        handle_->installEventFilter(this);
    }
}

void ControlPanelView::scheduleMeasure() {
    if (measurePending_) {
        return;
    }
    measurePending_ = true;
    QTimer::singleShot(0, this, &ControlPanelView::measure);
}

void ControlPanelView::measure() {
    measurePending_ = false;
    const bool changeBegan = std::exchange(changeBegan_, false);
    // The hidden full panel has no say over the compact window; it is measured on expanding.
    if (full_ == nullptr || view_->compactMode()) {
        return;
    }
    full_->layout()->activate();
    if (changeBegan && isVisible() && fit_) {
        compositor_->begin(scaledContentSize(full_->layoutSize(), view_->fitScale()));
        // The change plays from its start now that its first step can be shown: its pictures
        // took 30-90 ms of the thread, a third of the way, and under load the whole of it, so
        // that the change jumped to its end.
        ui::restartTransitions(this);
        full_->restartResize();
    }
    // Before the window is asked for a larger size.
    updateBackdrop();
    const QSizeF natural = full_->naturalSize();
    const QSizeF known = view_->panelNaturalSize();
    // Rounding at other scales moves the measured height by a pixel or so: not a new size.
    const bool same = !known.isEmpty() && std::abs(known.width() - natural.width()) < 0.5 &&
                      std::abs(known.height() - natural.height()) <= 1.0;
    if (!same) {
        if (fit_) {
            std::optional<PanelWindowFit::Layout> layout;
            // While the size animates every step is a new layout.
            if (!full_->resizing()) {
                layout = currentLayout(natural.width());
            }
            fit_->naturalSizeMeasured(natural, full_->scaleSize(), layout);
        } else {
            view_->setPanelNaturalSize(natural);
        }
        updateGeometry();
    }
    relayout();
}

void ControlPanelView::updateBackdrop() {
    if (!options_.backdrop || !fit_ || view_->compactMode()) {
        return;
    }
    const QSize to = scaledContentSize(full_->layoutSize(), view_->fitScale());
    if (to.width() > width() || to.height() > height()) {
        // Before the window is asked for a larger size: its new parts show the settled panel
        // the moment the server adds them, where they showed the flat fill until the panel's
        // next paint had reached the screen (up to 0.6 s and 958 columns on a loaded machine,
        // and for good where the animation was over before the window's first step). Made
        // again only for a larger size: a pixel of rounding is not worth a second picture.
        if (!growing_) {
            growing_ = true;
            backdropFrom_ = rect();
        } else if (backdropSize_ && to.width() <= backdropSize_->width() + 1 &&
                   to.height() <= backdropSize_->height() + 1) {
            return;
        }
        backdropSize_ = to;
        // A change shown from kept pictures has the settled one already.
        options_.backdrop(
            compositor_->active() && !compositor_->settledPicture().isNull()
                ? compositor_->settledPicture()
                : settledPicture(to, QRegion(QRect(QPoint(0, 0), to)) - QRegion(backdropFrom_)));
        return;
    }
    growing_ = false;
    // Kept while the panel stays at that size: the toolkit reports the size it asked for before
    // the server has added the new parts, and a flat fill set then showed in them.
    if (backdropSize_ && contentDiffers(QSizeF(*backdropSize_), QSizeF(to))) {
        releaseBackdrop();
    }
}

void ControlPanelView::releaseBackdrop() {
    if (backdropSize_) {
        backdropSize_.reset();
        options_.backdrop(QImage());
    }
}

void ControlPanelView::windowAboutToResize(QSize to) {
    onTheWay_ = true;
    sizeSettle_->start(kSizeSettle, false);
    if (to.width() >= width() || sidebar_ != nullptr) {
        return;
    }
    // The window manager narrows the window's frame as soon as it is asked, before the panel
    // hears of it and paints: the header's controls are moved to the new edge and shown there
    // first, or the frame cut them off until the next paint (0.1-0.2 s under load).
    const int before = full_->header()->geometry().right();
    full_->setShownWidth(to.width() - full_->x());
    const QRect band = full_->header()->geometry().translated(full_->pos());
    repaint(QRect(band.left(), band.top(), std::max(before + full_->x(), band.right()) + 1,
                  band.height()));
}

QImage ControlPanelView::settledPicture(QSize size, const QRegion& region) const {
    const qreal ratio = devicePixelRatioF();
    // As wide and tall as the window is now too: the server repeats a background picture
    // across a window larger than it, and a panel growing taller while it narrows showed its
    // start button three times side by side.
    const QSize whole = size.expandedTo(this->size());
    QImage picture(whole * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(ui::Theme::bgDeep());
    QPainter p(&picture);
    p.setClipRegion(region +
                    (QRegion(QRect(QPoint(0, 0), whole)) - QRegion(QRect(QPoint(0, 0), size))));
    ui::PanelBackground::paint(p, QRectF(QPointF(0, 0), QSizeF(whole)),
                               ui::PanelBackground::wallpaper());
    p.setClipRegion(region);
    const QPoint at(
        static_cast<int>(std::lround(centringOffset(QSizeF(size), full_->layoutSize(), applied_))),
        0);
    const QRegion source = region.translated(-at);
    // What comes in at full strength in its place, what goes out gone.
    const ui::SettledLooks settled;
    // The source region's corner lands on the target offset.
    full_->render(&p, at + source.boundingRect().topLeft(), source, QWidget::DrawChildren);
    return picture;
}

PanelWindowFit::Layout ControlPanelView::currentLayout(double naturalWidth) const {
    PanelWindowFit::Layout l;
    l.width = naturalWidth;
    l.language = static_cast<int>(context_->lang());
    l.banners = static_cast<int>(full_->banners()->banners().size());
    l.settings = state_.showSettings();
    l.status = static_cast<int>(state_.status().kind());
    l.displays = static_cast<int>(state_.displays().size());
    l.singleGlasses = state_.singleGlassesMode();
    l.remoteScreen = state_.remoteScreenMode();
    l.remotePhase = static_cast<int>(state_.remotePhase().kind);
    return l;
}

void ControlPanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);

    if (fit_ && !view_->compactMode()) {
        const bool byUser = QGuiApplication::mouseButtons() != Qt::NoButton;
        fit_->windowResized(QSizeF(size()), byUser);
        // The user's zoom shows the panel at another scale than the pictures'.
        if (byUser) {
            releaseBackdrop();
            compositor_->end();
        }
    }
    relayout();
}

namespace {

// Whether a window's widgets can take `size`: within its minimum and maximum size.
bool takesSize(const QWidget* window, QSize size) {
    const QSize least = window->minimumSize();
    const QSize most = window->maximumSize();
    return size.width() >= least.width() && size.height() >= least.height() &&
           size.width() <= most.width() && size.height() <= most.height();
}

}  // namespace

void ControlPanelView::relayout() {
    if (full_ == nullptr) {
        return;
    }
    background_->setGeometry(rect());
    if (sidebar_ != nullptr) {
        sidebar_->move(0, 0);
        return;
    }
    const QSizeF natural = view_->panelNaturalSize();
    // A window still larger than asked is narrowing, and the window manager already shows it at
    // the size asked: the panel is neither scaled up nor centred for the moment (and then
    // jumps back), and the header keeps to the edge that is seen.
    QSize seen = size();
    if (const auto asked = fit_ ? fit_->askedSize() : std::nullopt) {
        seen = seen.boundedTo(*asked);
    }
    // While the panel's size animates the window trails the size asked for by a round trip to
    // the window manager; scaling to what it offers then changed the whole panel's fonts and
    // layout at every step. The scale chosen for the whole way holds.
    double s = full_->resizing() || onTheWay_ ? view_->fitScale()
                                              : liveScale(QSizeF(seen), natural, view_->fitScale());
    // A window at the size fitted, to the pixel its rounding allows, is at the fitted scale: the
    // scale read back from its whole pixels relaid the panel out at 0.999 and back.
    if (!natural.isEmpty() &&
        !contentDiffers(QSizeF(seen), QSizeF(scaledContentSize(natural, view_->fitScale())))) {
        s = view_->fitScale();
    }
    // The widgets trail the window system's last report (a stale step of a change delivered
    // after the report of its end): fitted to their size, the whole panel showed at 0.98 for
    // frames. A report beyond the window's size limits is one the widgets never take, and the
    // scale follows them at once; one they stay behind for longer than a settle follows too.
    const bool widgetsTrail = confirmed_ && window()->size() != *confirmed_ &&
                              takesSize(window(), *confirmed_) &&
                              clock_.now() - reportedAt_ < kSizeSettle;
    if (reportArriving_ || widgetsTrail) {
        s = applied_;
    }
    if (scaleDiffers(s, applied_)) {
        applied_ = s;
        // The kept pictures are of the other scale.
        compositor_->end();
        UiScale::set(full_, s);
    }
    const int w = static_cast<int>(std::lround(full_->naturalWidth() * applied_));
    const int x = static_cast<int>(
        std::lround(natural.isEmpty() ? 0.0 : centringOffset(QSizeF(seen), natural, applied_)));
    // A growing window is shown at its new width only once the window manager has passed the
    // request on; the toolkit takes the width at once. Laid out for that width, the header drew
    // its trailing controls beyond what the server showed, and under load that picture stood for
    // a whole frame (collapse and pin gone at 276 ms of a 220 ms change). The header keeps to the
    // width the server last reported until the next report moves it.
    int shown = seen.width() - x;
    if (confirmed_) {
        shown = std::min(shown, confirmed_->width() - x);
    }
    full_->setShownWidth(shown);
    // While the window narrows the panel reaches to its edge, for the header.
    const int fw = full_->resizing() ? std::max(w, shown) : w;
    full_->setFixedWidth(fw);
    const int h = full_->shownHeight();
    full_->setGeometry(x, 0, fw, h);
    if (compositor_->active()) {
        // A pixel of centring is rounding; more moves the panel off its picture.
        if (std::abs(x - compositor_->panelX()) > 1) {
            compositor_->end();
        } else {
            compositor_->follow();
        }
    }
}

bool ControlPanelView::changeOver() const {
    return !full_->resizing() && !ui::transitionsRunning(this) && !onTheWay_;
}

void ControlPanelView::collapseToSidebar() {
    if (view_->compactMode()) {
        return;
    }
    view_->setActivePanel(std::nullopt);
    state_.setShowSettings(false);
    view_->setCompactMode(true);
    if (placement_) {
        placement_->stop();
    }
    compositor_->end();
    full_->hide();
    releaseBackdrop();
    QWidget* win = window();
    // The full panel's zoom limits do not apply to the strip.
    win->setMinimumSize(0, 0);
    win->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    sidebar_ = new CompactSidebar(*context_, options_.cards, screens_.workAreaOf, this);
    sidebar_->installEventFilter(this);
    connect(sidebar_, &CompactSidebar::expandRequested, this, &ControlPanelView::expandToFull);
    connect(sidebar_, &CompactSidebar::settingsRequested, this, [this] {
        expandToFull();
        state_.openSettings(state_.settingsPage());
    });
    sidebar_->move(0, 0);
    sidebar_->show();
    updateGeometry();
    syncCompactWindow(QSizeF(sidebar_->size()));
}

void ControlPanelView::expandToFull() {
    if (!view_->compactMode()) {
        return;
    }
    view_->setActivePanel(std::nullopt);
    QWidget* win = window();
    const std::optional<QRectF> remembered =
        win != nullptr ? std::optional<QRectF>(QRectF(win->frameGeometry())) : std::nullopt;
    view_->setCompactMode(false);
    if (sidebar_ != nullptr) {
        sidebar_->removeEventFilter(this);
        sidebar_->hide();
        sidebar_->deleteLater();
        sidebar_ = nullptr;
    }
    full_->show();
    updateGeometry();
    if (fit_ && !view_->panelNaturalSize().isEmpty()) {
        fit_->naturalSizeMeasured(view_->panelNaturalSize());
    }
    scheduleMeasure();
    relayout();
    if (!remembered) {
        return;
    }
    if (!placement_) {
        placement_ = clock_.createTimer();
    }
    QPointer<ControlPanelView> self = this;
    const QRectF r = *remembered;
    placement_->setCallback([self, r] {
        if (self) {
            self->placeAfterExpand(r);
        }
    });
    placement_->start(kPlacementDelay, false);
}

void ControlPanelView::placeAfterExpand(QRectF remembered) {
    QWidget* win = window();
    if (win == nullptr || view_->compactMode()) {
        return;
    }
    const auto work = screens_.workAreaOf(win);
    if (!work) {
        return;
    }
    const QRectF frame(win->frameGeometry());
    const QPointF to = expandPlacement(remembered, frame.size(), *work);
    win->move(to.toPoint());
}

void ControlPanelView::syncCompactWindow(QSizeF size) {
    QWidget* win = window();
    if (!view_->compactMode() || win == nullptr) {
        return;
    }
    const auto frame = compactWindowFrame(QRectF(win->frameGeometry()), QSizeF(win->size()), size);
    if (!frame) {
        return;
    }
    const QPoint topLeft = win->frameGeometry().topLeft();
    win->resize(size.toSize());
    // The top-left corner is the strip's anchor.
    win->move(topLeft);
}

}  // namespace ovistra::panel
