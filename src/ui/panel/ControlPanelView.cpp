#include "ui/panel/ControlPanelView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <cmath>

#include "session/AppState.h"
#include "ui/kit/CloseButtonInterceptor.h"
#include "ui/kit/PanelBackground.h"
#include "ui/kit/ScreenWorkAreas.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/BannerStack.h"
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
        if (win != this) {
            win->installEventFilter(this);
        }
    }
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
    // arrives during construction; the reminder follows only when nothing started.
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
    }
    return QWidget::eventFilter(watched, event);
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
    // The hidden full panel has no say over the compact window; it is measured on expanding.
    if (full_ == nullptr || view_->compactMode()) {
        return;
    }
    full_->layout()->activate();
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
    }
    relayout();
}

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
    // While the panel's size animates the window trails the size asked for by a round trip to
    // the window manager; scaling to what it offers then changed the whole panel's fonts and
    // layout at every step. The scale chosen for the whole way holds.
    const double s = full_->resizing() ? view_->fitScale()
                                       : liveScale(QSizeF(size()), natural, view_->fitScale());
    if (scaleDiffers(s, applied_)) {
        applied_ = s;
        UiScale::set(full_, s);
    }
    const int w = static_cast<int>(std::lround(full_->naturalWidth() * applied_));
    full_->setFixedWidth(w);
    const int h = full_->shownHeight();
    const double x = natural.isEmpty() ? 0.0 : centringOffset(QSizeF(size()), natural, applied_);
    full_->setGeometry(static_cast<int>(std::lround(x)), 0, w, h);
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
    full_->hide();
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
