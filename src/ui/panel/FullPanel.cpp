#include "ui/panel/FullPanel.h"

#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "session/AppState.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Transition.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/BannerStack.h"
#include "ui/panel/PanelAnimations.h"
#include "ui/panel/PanelBody.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/StatusBox.h"

namespace ovistra::panel {

using ui::UiScale;

// The panel's column at the layout's own width, whatever width the panel is given: while the
// window narrows the panel stays as wide as the window's edge, which the header follows. The
// header is placed last, at the width the window shows.
class PanelColumnLayout final : public QVBoxLayout {
public:
    explicit PanelColumnLayout(FullPanel* panel) : QVBoxLayout(panel), panel_(panel) {}

    void setGeometry(const QRect& r) override {
        QRect laid = r;
        laid.setWidth(std::min(r.width(), panel_->layoutPixelWidth()));
        QVBoxLayout::setGeometry(laid);
        panel_->placeHeader();
    }

private:
    FullPanel* panel_;
};

FullPanel::FullPanel(PanelContext& context, PanelCards cards, std::optional<QPixmap> logo,
                     QWidget* parent)
    : QWidget(parent),
      context_(context),
      cards_(std::move(cards)),
      resize_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("fullPanel"));
    column_ = new PanelColumnLayout(this);
    UiScale::bindMargins(this, column_,
                         QMarginsF(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding));
    UiScale::bindSpacing(this, column_, 12);
    column_->setAlignment(Qt::AlignTop);
    HeaderBar::Available available;
    available.guideColumn = static_cast<bool>(cards_.guideColumn);
    available.settingsView = static_cast<bool>(cards_.settingsView);
    available.compactSidebar = true;
    header_ = new HeaderBar(context, std::move(logo), available, this);
    column_->addWidget(header_);
    banners_ = new BannerStack(context, this);
    column_->addWidget(banners_);
    status_ = new StatusBox(context, this);
    column_->addWidget(status_);
    body_ = new PanelBody(context, cards_, this);
    column_->addWidget(body_);
    // While the panel's size animates it can be taller than its content; the room goes below.
    column_->addStretch(1);

    resize_->setStartValue(0.0);
    resize_->setEndValue(1.0);
    // A step moves only the window's edge: the panel is laid out at its new size once, when the
    // change starts. Laying it out at every step's width took the whole of a frame and more on
    // a loaded machine, and left the window half laid out for up to a second.
    connect(resize_, &QVariantAnimation::valueChanged, this, &FullPanel::naturalSizeChanged);
    connect(resize_, &QVariantAnimation::finished, this, &FullPanel::naturalSizeChanged);
    // The header back at the layout's width when the window's edge stops.
    connect(resize_, &QVariantAnimation::finished, this, &FullPanel::placeHeader);

    AppState* state = &context.state();
    // The pieces that go take their pictures (in the body's and here) before the panel takes
    // its new width.
    connect(state, &AppState::showSettingsChanged, this, &FullPanel::applySettings);
    for (auto signal : {&AppState::showSettingsChanged, &AppState::advancedModeChanged,
                        &AppState::guideDialogEnabledChanged}) {
        connect(state, signal, this, &FullPanel::layoutChanging);
    }
    UiScale::bind(this, [this](double) { applyWidth(); });
    applySettings();
}

double FullPanel::naturalWidth() const {
    const AppState& state = context_.state();
    // Without a settings view the body stays, and so does its width.
    const bool settings = state.showSettings() && cards_.settingsView;
    return panelWidth(settings, state.advancedMode(),
                      state.guideDialogEnabled() && static_cast<bool>(cards_.guideColumn));
}

bool FullPanel::resizing() const {
    return resize_->state() == QAbstractAnimation::Running;
}

void FullPanel::restartResize() {
    if (resizing()) {
        resize_->setCurrentTime(0);
    }
}

QSizeF FullPanel::layoutSize() const {
    // The layout's size at its own width, whatever width the panel has on the way there.
    const double s = UiScale::of(this);
    const double w = naturalWidth();
    const int px = static_cast<int>(std::lround(w * s));
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(px)
                                                : layout()->totalSizeHint().height();
    return {w, std::ceil(h / s)};
}

QSizeF FullPanel::naturalSize() const {
    if (!resizing()) {
        return {naturalWidth(), std::ceil(scaledHeight() / UiScale::of(this))};
    }
    const double e = resize_->currentValue().toDouble();
    return resizeFrom_ + (layoutSize() - resizeFrom_) * e;
}

QSizeF FullPanel::scaleSize() const {
    return resizing() ? resizeFrom_.expandedTo(layoutSize()) : naturalSize();
}

int FullPanel::scaledHeight() const {
    const int w = width();
    if (layout()->hasHeightForWidth()) {
        return layout()->totalHeightForWidth(w);
    }
    return layout()->totalSizeHint().height();
}

int FullPanel::shownHeight() const {
    const int own = scaledHeight();
    if (!resizing()) {
        return own;
    }
    return std::max(own, static_cast<int>(std::lround(naturalSize().height() * UiScale::of(this))));
}

int FullPanel::layoutPixelWidth() const {
    const double w = laidWidth_ > 0 ? laidWidth_ : naturalWidth();
    return static_cast<int>(std::lround(w * UiScale::of(this)));
}

void FullPanel::setShownWidth(int px) {
    if (px == shownWidth_) {
        return;
    }
    shownWidth_ = px;
    placeHeader();
}

void FullPanel::placeHeader() {
    const QMargins m = column_->contentsMargins();
    const int laid = std::min(width(), layoutPixelWidth());
    int w = laid - m.left() - m.right();
    // During the change the header follows the window's edge both ways. After it the window can
    // still trail the final size by the window manager's round trip (under load its last step came
    // 50 ms after the animation's end): the header keeps within what is seen until it arrives.
    if (shownWidth_ > 0 && (resizing() || shownWidth_ < laid)) {
        w = std::max(shownWidth_ - m.left() - m.right(), header_->minimumSizeHint().width());
    }
    const QRect r = header_->geometry();
    if (r.width() != w) {
        header_->setGeometry(r.x(), r.y(), w, r.height());
    }
}

void FullPanel::layoutChanging() {
    // The window shows the size last measured; inside an animation the panel goes from there.
    const QSizeF shown = context_.view().panelNaturalSize();
    const std::optional<ui::Animation> animation = ui::currentAnimation();
    const bool animated = animation && isVisible() && !shown.isEmpty();
    if (animated) {
        resize_->stop();
        resizeFrom_ = shown;
        resize_->setDuration(std::max(1, animation->durationMs));
        resize_->setEasingCurve(ui::easingCurve(animation->curve));
        resize_->start();
    } else if (resizing()) {
        // A change at once ends the animation where it was heading.
        resize_->stop();
        emit naturalSizeChanged();
    }
    applyWidth();
    // The new layout at once, at its full height too, so the pictures of what comes in are taken
    // at their final size, once: a panel body's picture took 300 ms to draw on a loaded machine,
    // and a first one at the old height was drawn again when the height followed.
    if (const int need = scaledHeight(); height() < need) {
        resize(width(), need);
    }
    layout()->activate();
    if (animated) {
        emit animatedChangeBegan();
    }
}

void FullPanel::applyWidth() {
    laidWidth_ = naturalWidth();
    // While the window narrows, the panel keeps up to its edge for the header.
    const int w = layoutPixelWidth();
    setFixedWidth(resizing() ? std::max(w, shownWidth_) : w);
}

void FullPanel::applySettings() {
    const bool show = context_.state().showSettings() && cards_.settingsView;
    // What goes out fades where it was over the whole window, which narrows past it, rather
    // than being cut at the panel's new edge.
    QWidget* outHost = window();
    if (show && !settings_) {
        // The body's picture is taken as it is, before the view takes room beside it.
        ui::setVisibleAnimated(body_, false, kPieceTransition, outHost);
        // A new view each time it is shown, with its own initial state.
        settings_ = cards_.settingsView(context_, this);
        column_->insertWidget(column_->indexOf(body_) + 1, settings_);
        ui::setVisibleAnimated(settings_, true, kPieceTransition);
    } else if (!show && settings_) {
        ui::animateRemoval(settings_, kPieceTransition, outHost);
        settings_->hide();
        settings_->deleteLater();
        settings_ = nullptr;
    }
    ui::setVisibleAnimated(body_, !show, kPieceTransition, show ? outHost : nullptr);
    // The warnings are about the conversion; the settings view has the whole column.
    banners_->setVisible(!show && !banners_->banners().isEmpty());
}

}  // namespace ovistra::panel
