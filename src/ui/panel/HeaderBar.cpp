/*
 * Builds the panel's top row once and from then on only updates it. The constructor lays out the
 * logo, title, language switch and icon buttons, and wires clicks to setters on the shared
 * AppState, except collapse, which goes out as a signal. The setters' change signals come back to
 * refresh(), which asks headerControls() what to show and pushes symbol, on state, tooltip and
 * visibility into the buttons. No click handler touches a button's look directly, so a change made
 * elsewhere in the program shows up the same way.
 */
#include "ui/panel/HeaderBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/HoverHelpers.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelAnimations.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLabel.h"

namespace ovistra::panel {

using ui::UiScale;
namespace Theme = ui::Theme;

namespace {

// These sizes are unscaled; they are multiplied by the UiScale factor, or handed to a UiScale
// helper, where they are used.
constexpr double kLogoSize = 30;
constexpr double kLogoRadius = 8;
constexpr double kTitlePoints = 17;
constexpr double kSegmentW = 34;
constexpr double kSegmentH = 26;
// Shared by the switch's ground, its outline and the clip of each segment. With differing values a
// segment's fill would show outside the outline or leave a gap at the corners.
constexpr double kSwitchRadius = 8;

// The logo on a rounded tile with a purple glow; the glow is drawn in the widget's margin.
class LogoView final : public QWidget {
public:
    LogoView(QPixmap logo, QWidget* parent) : QWidget(parent), logo_(std::move(logo)) {
        setObjectName(QStringLiteral("logo"));
        // The margin counts on both sides: 30 + 2 * 4 gives a widget 38 units square around the 30
        // unit tile.
        UiScale::bindFixedSize(this, QSizeF(kLogoSize + 2 * kMargin, kLogoSize + 2 * kMargin));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double s = UiScale::of(this);
        const QRectF box(kMargin * s, kMargin * s, kLogoSize * s, kLogoSize * s);
        const QPainterPath shape = ui::FacePainter::roundedRect(box, kLogoRadius * s);
        // Painted before the clip is set, because the glow lies outside the tile and the clip
        // would cut it away.
        ui::ShadowPainter::paint(p, shape, ui::at(Theme::purple(), 0.5), 6 * s, QPointF(0, 1 * s));
        p.setClipPath(shape);
        // Fits the whole logo inside the tile and centres it, leaving bands on the short side. At
        // scale 1 a 200 x 100 pixmap becomes 30 x 15 and is drawn at (4, 11.5).
        const QSizeF fitted = QSizeF(logo_.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - fitted.width() / 2,
                            box.center().y() - fitted.height() / 2, fitted.width(),
                            fitted.height());
        p.drawPixmap(target, logo_, QRectF(logo_.rect()));
    }

private:
    // Room for the glow (radius 6, 1 down) without taking much of the row.
    static constexpr double kMargin = 4;
    QPixmap logo_;
};

// The outline sits over the segments, so it is its own layer on top.
class LanguageOutline final : public QWidget {
public:
    explicit LanguageOutline(QWidget* parent) : QWidget(parent) {
        // The outline covers the whole switch, so without this it would take the clicks and hover
        // meant for the segments below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        ui::FacePainter::stroke(p, QRectF(rect()), kSwitchRadius * s, Theme::cardBorder(), s);
    }
};

// The segments on a card ground, clipped to a rounded rectangle and outlined.
class LanguageSwitch final : public QWidget {
public:
    explicit LanguageSwitch(QWidget* parent)
        : QWidget(parent), outline_(new LanguageOutline(this)) {
        setObjectName(QStringLiteral("languageToggle"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        ui::FacePainter::fill(p, ui::FacePainter::roundedRect(QRectF(rect()), kSwitchRadius * s),
                              Theme::card());
    }
    // The outline is in no layout, so its size is followed by hand. The segments are created after
    // it and stack above it, hence the raise.
    void resizeEvent(QResizeEvent*) override {
        outline_->setGeometry(rect());
        outline_->raise();
    }

private:
    LanguageOutline* outline_;
};

}  // namespace

LanguageSegmentButton::LanguageSegmentButton(PanelContext& context, LanguageSegment segment,
                                             QWidget* parent)
    : QAbstractButton(parent),
      context_(context),
      segment_(std::move(segment)),
      hover_(new ui::HoverState(this)) {
    setObjectName(segment_.language == AppLanguage::th ? QStringLiteral("languageTh")
                                                       : QStringLiteral("languageEn"));
    setText(segment_.label);
    setAccessibleName(segment_.label);
    setFocusPolicy(Qt::NoFocus);
    UiScale::bindFixedSize(this, QSizeF(kSegmentW, kSegmentH));
    connect(hover_, &ui::HoverState::hotChanged, this, qOverload<>(&QWidget::update));
    // Written also when already chosen: the value is simply set again.
    connect(this, &QAbstractButton::clicked, this,
            [this] { context_.state().setLanguage(segment_.language); });
    // Every segment listens, so the one that loses the choice repaints along with the one that
    // gains it.
    connect(&context.state(), &AppState::languageChanged, this, qOverload<>(&QWidget::update));
}

// Read from the state on each call rather than stored, so a language set from elsewhere needs only
// a repaint.
bool LanguageSegmentButton::selected() const {
    return context_.state().language() == segment_.language;
}

QSize LanguageSegmentButton::sizeHint() const {
    return {UiScale::ipx(this, kSegmentW), UiScale::ipx(this, kSegmentH)};
}

void LanguageSegmentButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool sel = selected();
    // The chosen segment ignores hover and keeps its gold.
    const double lit = sel ? 0.0 : hover_->progress();
    const QRectF r = QRectF(rect());
    // The fills follow the switch's rounded corners.
    const double s = UiScale::of(this);
    // The parent's rectangle in this button's coordinates, so the parent has to be the switch
    // itself. In a switch 68 wide, a segment at x = 34 sees it span -34 to 34, and only its
    // right-hand corners are rounded.
    const QRectF whole = QRectF(parentWidget()->rect()).translated(-QPointF(pos()));
    p.setClipPath(ui::FacePainter::roundedRect(whole, kSwitchRadius * s));
    if (sel) {
        p.fillRect(r, Theme::gold());
    } else if (lit > 0) {
        p.fillRect(r, ui::at(ui::HoverTint::fill(), lit));
    }
    p.setFont(ui::scaledStyleFont(this, ui::TextStyle::caption, QFont::Bold));
    p.setPen(sel ? QColor(Qt::black) : ui::mix(Theme::textDim(), Qt::white, lit));
    p.drawText(r, Qt::AlignCenter, segment_.label);
}

HeaderBar::HeaderBar(PanelContext& context, std::optional<QPixmap> logo, Available available,
                     QWidget* parent)
    : QWidget(parent), context_(context), available_(available) {
    setObjectName(QStringLiteral("headerBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, row, 10);
    // An absent logo and a null pixmap are treated alike: no tile, and the row starts with the
    // title.
    if (logo && !logo->isNull()) {
        row->addWidget(new LogoView(*logo, this));
    }
    QLabel* title = new QLabel(this);
    title->setObjectName(QStringLiteral("productTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(QString::fromUtf8(kProductTitle));
    setLabelColor(title, Qt::white);
    UiScale::bind(title, [title](double s) { title->setFont(ui::titleFont(kTitlePoints * s)); });
    row->addWidget(title);
    // The stretch takes up the slack, which keeps the controls at the trailing edge when FullPanel
    // changes the header's width.
    row->addStretch(1);
    row->addSpacing(0);

    auto* lang = new LanguageSwitch(this);
    auto* segs = new QHBoxLayout(lang);
    segs->setContentsMargins(0, 0, 0, 0);
    segs->setSpacing(0);
    for (const LanguageSegment& seg : languageSegments()) {
        segs->addWidget(new LanguageSegmentButton(context, seg, lang));
    }
    language_ = lang;
    row->addWidget(lang);
    context.attachGuide(lang, QStringLiteral("language"));

    AppState* state = &context.state();
    // The order of the calls to this helper sets the order on the row; the map is only for lookup.
    // Buttons start with an empty symbol, which refresh() fills in.
    const auto add = [&](HeaderControl control, const char* guideId, auto onClick) {
        auto* b = new ui::HeaderButtonFace(ui::FaceContent::symbol(QString()), this);
        b->setFocusPolicy(Qt::NoFocus);
        buttons_[control] = b;
        connect(b, &QAbstractButton::clicked, this, onClick);
        context.attachGuide(b, QString::fromLatin1(guideId));
        row->addWidget(b);
    };
    // The guide and settings switches animate the layout change they make; pin, collapse and
    // language change at once.
    add(HeaderControl::guide, "guidetoggle", [state] {
        // The setter has to run inside withAnimation: FullPanel::layoutChanging looks for the
        // current animation while the state's signal is being delivered, and resizes at once if it
        // finds none.
        ui::withAnimation(kGuideSwitchAnimation,
                          [state] { state->setGuideDialogEnabled(!state->guideDialogEnabled()); });
    });
    add(HeaderControl::pin, "pin", [state] { state->setPinOnTop(!state->pinOnTop()); });
    add(HeaderControl::collapse, "collapse", [this] { emit collapseRequested(); });
    add(HeaderControl::settings, "settings", [state] {
        ui::withAnimation(kSettingsSwitchAnimation,
                          [state] { state->setShowSettings(!state->showSettings()); });
    });

    // One signal for each input of refresh(), the language included because the tooltips depend on
    // it. A new field in HeaderFacts needs its signal here, or the row goes stale.
    for (auto signal : {&AppState::languageChanged, &AppState::advancedModeChanged,
                        &AppState::guideDialogEnabledChanged, &AppState::pinOnTopChanged,
                        &AppState::showSettingsChanged}) {
        connect(state, signal, this, &HeaderBar::refresh);
    }
    // No signal has arrived yet, so the first look is set by hand.
    refresh();
}

// Gives null for the language control, which is a switch of its own and has no entry in the map.
ui::HeaderButtonFace* HeaderBar::button(HeaderControl control) const {
    auto it = buttons_.find(control);
    return it == buttons_.end() ? nullptr : it->second;
}

std::vector<HeaderControl> HeaderBar::shownControls() const {
    std::vector<HeaderControl> out{HeaderControl::language};
    for (HeaderControl c : {HeaderControl::guide, HeaderControl::pin, HeaderControl::collapse,
                            HeaderControl::settings}) {
        // isHidden() reports the button's own flag, so the answer is right even before the window
        // is shown, when isVisible() would be false for all of them.
        if (!button(c)->isHidden()) {
            out.push_back(c);
        }
    }
    return out;
}

// FullPanel creates the header before connecting its own slots, so on a signal they share this
// runs first, while the column is still laid out at its old width.
void HeaderBar::refresh() {
    const AppState& state = context_.state();
    HeaderFacts facts;
    facts.advancedMode = state.advancedMode();
    facts.guideDialogEnabled = state.guideDialogEnabled();
    facts.pinOnTop = state.pinOnTop();
    facts.showSettings = state.showSettings();
    // Everything is hidden first, so a control that headerControls() leaves out stays hidden
    // without being named here.
    for (auto& [control, b] : buttons_) {
        b->hide();
    }
    for (const HeaderControlLook& look : headerControls(facts, context_.lang())) {
        if (look.control == HeaderControl::language) {
            ui::ConditionalHelp::setPlainToolTip(language_, look.tooltip);
            continue;
        }
        // Each clause restricts one control and passes for the others. Without a guide column the
        // guide button stays hidden even when the model lists it, while pin passes all three.
        const bool available =
            (look.control != HeaderControl::guide || available_.guideColumn) &&
            (look.control != HeaderControl::collapse || available_.compactSidebar) &&
            (look.control != HeaderControl::settings || available_.settingsView);
        ui::HeaderButtonFace* b = button(look.control);
        b->setContent(ui::FaceContent::symbol(look.symbol));
        b->setOn(look.on);
        b->setAccessibleName(look.tooltip);
        ui::ConditionalHelp::setPlainToolTip(b, look.tooltip);
        b->setVisible(available);
    }
}

}  // namespace ovistra::panel
