/*
 * Turns the current application state into a column of banners, each with a message and possibly a
 * button. Signals from AppState and the display manager lead to refresh, which gathers the facts,
 * asks bannerStack which banners apply and replaces all the views. A click travels from
 * BannerButton through BannerView's actionRequested to BannerStack::perform, which opens the
 * matching settings. Because the state can change during that click, old views are hidden at once
 * but deleted later.
 */
#include "ui/panel/BannerStack.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "common/AppLog.h"
#include "displays/DisplayManager.h"
#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/SymbolTile.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLabel.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kBannerRadius = 10;
constexpr double kButtonRadius = 8;
constexpr double kButtonPadX = 12;
constexpr double kButtonPadY = 6;
// Room around the button for its shadow and its 1.04 growth.
constexpr double kButtonRoom = 6;
}  // namespace

// A white push button painted by hand, whose hover progress drives its growth, shadow and text
// colour together.
BannerButton::BannerButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), hover_(new ui::HoverState(this)) {
    setObjectName(QStringLiteral("bannerButton"));
    setText(title);
    setAccessibleName(title);
    // Clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // QWidget::update has several overloads; the empty qOverload picks the one without arguments,
    // which repaints the whole widget.
    connect(hover_, &ui::HoverState::hotChanged, this, qOverload<>(&QWidget::update));
    UiScale::bind(this, [this](double) { updateGeometry(); });
}

// The hint covers the face and the room around it, so the layout sees a larger button than the
// user does. At scale 1, text 80.2 wide gives 80.2 + 2 * (12 + 6) = 116.2, rounded up to 117.
QSize BannerButton::sizeHint() const {
    const QFontMetricsF fm(ui::scaledStyleFont(this, ui::TextStyle::callout, QFont::Bold));
    const double s = UiScale::of(this);
    return {static_cast<int>(
                std::ceil(fm.horizontalAdvance(text()) + 2 * (kButtonPadX + kButtonRoom) * s)),
            static_cast<int>(std::ceil(fm.height() + 2 * (kButtonPadY + kButtonRoom) * s))};
}

void BannerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const double hot = hover_->progress();
    // The visible face is inset by the room that sizeHint added, which leaves space for the shadow
    // and growth inside the widget's clip.
    const QRectF face = QRectF(rect()).adjusted(kButtonRoom * s, kButtonRoom * s, -kButtonRoom * s,
                                                -kButtonRoom * s);
    const double grow = 1.0 + 0.04 * hot;
    // Moving the origin to the centre and back makes the face grow evenly on all sides. At full
    // hover a face 100 wide gains 2 at each end; scaling from the corner would push it right and
    // down.
    p.translate(face.center());
    p.scale(grow, grow);
    p.translate(-face.center());
    const QPainterPath shape = ui::FacePainter::roundedRect(face, kButtonRadius * s);
    // Painted before the face, which then covers the shadow's middle. Between rest and full hover
    // the opacity goes from 0.25 to 0.40, the spread from 3 to 6 and the drop from 1 to 2, the
    // last two times the scale.
    ui::ShadowPainter::paint(p, shape, QColor::fromRgbF(0, 0, 0, 0.25 + 0.15 * hot),
                             (3 + 3 * hot) * s, QPointF(0, (1 + hot) * s));
    ui::FacePainter::fill(p, shape, Qt::white);
    p.setFont(ui::scaledStyleFont(this, ui::TextStyle::callout, QFont::Bold));
    p.setPen(QColor::fromRgbF(0, 0, 0, 0.8 + 0.2 * hot));
    p.drawText(face, Qt::AlignCenter, text());
}

// The arrangement is settled here and not changed afterwards; a new mode or text needs a new view,
// which BannerStack::refresh makes.
BannerView::BannerView(const Banner& banner, bool advancedMode, QWidget* parent)
    : QWidget(parent), banner_(banner) {
    setObjectName(QStringLiteral("banner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Icon and text share one widget so that they move as a unit, whether the button ends up
    // beside them or below.
    auto* message = new QWidget(this);
    auto* row = new QHBoxLayout(message);
    row->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(message, row, 10);
    ui::SymbolTile::Style tile;
    tile.size = 22;
    tile.radius = 6;
    tile.symbolPoints = 11;
    tile.top = QColor::fromRgbF(0.98f, 0.72f, 0.25f);
    tile.bottom = QColor::fromRgbF(0.92f, 0.5f, 0.16f);
    tile.shadow = Qt::transparent;
    row->addWidget(
        new ui::SymbolTile(QStringLiteral("exclamationmark.triangle.fill"), tile, message), 0,
        Qt::AlignVCenter);
    QLabel* text =
        plainLabel(banner.text, ui::TextStyle::callout, QFont::Normal, Qt::white, message);
    text->setObjectName(QStringLiteral("bannerText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);

    QBoxLayout* outer = nullptr;
    // The button goes beside the message only in advanced mode. Without a button title the column
    // is used in either mode, holding just the message.
    beside_ = advancedMode && !banner.buttonTitle.isEmpty();
    if (beside_) {
        outer = new QHBoxLayout(this);
        UiScale::bindSpacing(this, outer, 10);
    } else {
        outer = new QVBoxLayout(this);
        // 8 between text and button, less the room kept around the button's face.
        UiScale::bindSpacing(this, outer, 8 - kButtonRoom);
    }
    UiScale::bindMargins(this, outer, QMarginsF(12, 10, 12, 10));
    outer->addWidget(message, 1);
    if (!banner.buttonTitle.isEmpty()) {
        button_ = new BannerButton(banner.buttonTitle, this);
        // Copied by value because the click comes long after the constructor's banner reference
        // may have ended.
        const BannerAction action = banner.action;
        connect(button_, &QAbstractButton::clicked, this,
                [this, action] { emit actionRequested(action); });
        if (beside_) {
            outer->addWidget(button_, 0, Qt::AlignVCenter);
        } else {
            // The holder takes the column's full width while the button inside keeps its own size
            // at the left.
            auto* holder = new QWidget(this);
            auto* h = new QHBoxLayout(holder);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(button_, 0, Qt::AlignLeft);
            outer->addWidget(holder);
        }
    }
}

void BannerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF r = QRectF(rect());
    // Fill first, so that the border is drawn over its edge.
    ui::FacePainter::fill(p, ui::FacePainter::roundedRect(r, kBannerRadius * s), banner_.fill);
    ui::FacePainter::stroke(p, r, kBannerRadius * s, banner_.border, s);
}

BannerStack::BannerStack(PanelContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("bannerStack"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, column_, 12);
    AppState* state = &context.state();
    // These signals cover the facts read in refresh as well as the language and advanced mode,
    // which alter the wording and layout of banners already on show.
    for (auto signal :
         {&AppState::statusChanged, &AppState::showSettingsChanged, &AppState::languageChanged,
          &AppState::advancedModeChanged, &AppState::singleGlassesModeChanged,
          &AppState::remoteScreenModeChanged, &AppState::remotePhaseChanged,
          &AppState::remoteInputTrustedChanged, &AppState::herdTrustedChanged,
          &AppState::displaysChanged, &AppState::outputKeyChanged, &AppState::sbsFormatChanged,
          &AppState::glassesOverridesChanged}) {
        connect(state, signal, this, &BannerStack::refresh);
    }
    // There may be no display manager; refresh makes the same check and then counts mirroring as
    // inactive.
    if (DisplayManager* dm = state->displayManager()) {
        connect(dm, &DisplayManager::mirroringActiveChanged, this, &BannerStack::refresh);
    }
    refresh();
}

QList<BannerView*> BannerStack::banners() const {
    return shown_;
}

void BannerStack::refresh() {
    const AppState& state = context_.state();
    BannerFacts f;
    f.showSettings = state.showSettings();
    f.status = state.status();
    f.screenRecordingGranted = context_.screenRecordingGranted();
    f.singleGlassesMode = state.singleGlassesMode();
    f.mirroringActive =
        state.displayManager() != nullptr && state.displayManager()->mirroringActive();
    f.glassesAreMain = state.glassesAreMain();
    f.halfFallbackActive = state.halfFallbackActive();
    f.remoteScreenMode = state.remoteScreenMode();
    // Two phases are folded into one fact: connected, and noGlasses.
    const auto phase = state.remotePhase().kind;
    f.remoteConnectedOrNoGlasses =
        phase == RemotePhase::Kind::connected || phase == RemotePhase::Kind::noGlasses;
    f.remoteInputTrusted = state.remoteInputTrusted();
    f.remoteInputSupport = state.remoteInputSupport();
    f.herdTrusted = state.herdTrusted();
    f.glassesOnlyDesk = state.glassesOnlyDesk();
    const std::vector<Banner> shown = bannerStack(f, context_.lang());

    // The exchange empties shown_ before the loop, so the list never holds a view that is waiting
    // for deletion.
    for (BannerView* old : std::exchange(shown_, {})) {
        // Later: the banner may be the sender of the click that led here. It stays a child until
        // then: taken out of the panel it was a top-level window, which the next request to bring
        // the panel forward (the settings opened from the tray) showed at the screen's corner in
        // the panel's place.
        column_->removeWidget(old);
        // Out of the layout but still a child, the old view would otherwise stay visible over the
        // new ones until the event loop deletes it.
        old->hide();
        old->deleteLater();
    }
    bool cable = false;
    for (const Banner& b : shown) {
        auto* view = new BannerView(b, state.advancedMode(), this);
        connect(view, &BannerView::actionRequested, this, &BannerStack::perform);
        column_->addWidget(view);
        shown_.append(view);
        cable = cable || b.kind == BannerKind::cable;
    }
    // Once per showing, not per redraw.
    if (cable && !cableShown_) {
        AppLog::write(kCableBannerLogLine);
    }
    cableShown_ = cable;
    // A hidden widget takes no room in its parent's layout, so an empty stack leaves no gap.
    setVisible(!shown.empty());
}

// Runs while the button's click is still being delivered. If opening the settings changes the
// state, refresh can replace the clicked banner before this returns.
void BannerStack::perform(BannerAction action) {
    AppState& state = context_.state();
    switch (action) {
        case BannerAction::screenRecordingSettings:
            state.openScreenRecordingSettings();
            break;
        case BannerAction::displaySettings:
            state.openDisplaySettings();
            break;
        case BannerAction::accessibilitySettings:
            state.openAccessibilitySettings();
            break;
        case BannerAction::none:
            break;
    }
}

}  // namespace ovistra::panel
