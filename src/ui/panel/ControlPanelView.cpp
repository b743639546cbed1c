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
#include "ui/kit/UiScale.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/PanelBody.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/ScreenFit.h"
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
    full_ = new FullPanel(*context_, options_.cards, options_.logo, this);
    full_->installEventFilter(this);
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
    scheduleMeasure();
}

ControlPanelView::~ControlPanelView() {
    // The widgets inside refer to the context and the view state: they go first.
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
        fit_ = std::make_unique<PanelWindowFit>(
            *view_, win, clock_,
            options_.screens ? *options_.screens : PanelWindowFit::Screens::system());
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
}

bool ControlPanelView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == full_ && event->type() == QEvent::LayoutRequest) {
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
    if (full_ == nullptr) {
        return;
    }
    full_->layout()->activate();
    const double s = UiScale::of(full_);
    const QSizeF natural(full_->naturalWidth(), std::ceil(full_->scaledHeight() / s));
    const QSizeF known = view_->panelNaturalSize();
    // Rounding at other scales moves the measured height by a pixel or so: not a new size.
    const bool same = !known.isEmpty() && std::abs(known.width() - natural.width()) < 0.5 &&
                      std::abs(known.height() - natural.height()) <= 1.0;
    if (!same) {
        if (fit_) {
            fit_->naturalSizeMeasured(natural);
        } else {
            view_->setPanelNaturalSize(natural);
        }
        updateGeometry();
    }
    relayout();
}

void ControlPanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fit_) {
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
    const QSizeF natural = view_->panelNaturalSize();
    const double s = liveScale(QSizeF(size()), natural, view_->fitScale());
    if (scaleDiffers(s, applied_)) {
        applied_ = s;
        UiScale::set(full_, s);
    }
    const int w = static_cast<int>(std::lround(full_->naturalWidth() * applied_));
    full_->setFixedWidth(w);
    const int h = full_->scaledHeight();
    const double x = natural.isEmpty() ? 0.0 : centringOffset(QSizeF(size()), natural, applied_);
    full_->setGeometry(static_cast<int>(std::lround(x)), 0, w, h);
}

}  // namespace ovistra::panel
