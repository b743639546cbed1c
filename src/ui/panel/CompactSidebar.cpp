/*
 * Shows the panel as a narrow strip of tiles, laid out as a row or a column, with popovers opened
 * from its icons. build() creates the widgets once from currentTiles(), arrange() lays them out
 * anew for each direction, and refresh() copies fresh tile data into them by index. Clicks mostly
 * change AppState or PanelViewState, and the signals of those objects bring the change back
 * through refresh(), syncPopover() or arrange(). Expanding and opening the settings are left to
 * the owner through signals. The constructor must build before it arranges, and arrange before it
 * refreshes.
 */
#include "ui/panel/CompactSidebar.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "engine/LiveStats.h"
#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverHelpers.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/SidebarButtonFace.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/kit/WindowDragHandle.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/SidebarPopover.h"
#include "ui/panel/StartButton.h"
#include "ui/panel/StatusPresentation.h"

namespace ovistra::panel {

namespace FacePainter = ui::FacePainter;
namespace Theme = ui::Theme;
using ui::UiScale;

namespace {

// Sizes in points. The UiScale bind functions turn them into pixels for widget sizes, and the
// paint code multiplies by UiScale::of() itself.
constexpr double kTileWidth = 38;
constexpr double kToolHeight = 32;
constexpr double kIconHeight = 38;
constexpr double kRadius = 10;
constexpr double kBandThickness = 7;
constexpr double kHintHeight = 22;

// Tile 1: the move handle, a grey tile whose whole area drags the window.
class DragHandleTile final : public QWidget {
public:
    explicit DragHandleTile(QWidget* parent) : QWidget(parent) {
        UiScale::bindFixedSize(this, QSizeF(kTileWidth, kToolHeight));
        handle_ = new ui::WindowDragHandle(this);
    }

protected:
    // The handle is in no layout, so it follows the tile's size here; otherwise the area that
    // drags the window would not match the tile.
    void resizeEvent(QResizeEvent*) override { handle_->setGeometry(rect()); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        const QRectF r(rect());
        FacePainter::fill(p, FacePainter::roundedRect(r, kRadius * s),
                          QColor::fromRgbF(0.24, 0.24, 0.24));
        FacePainter::stroke(p, r, kRadius * s, ui::at(QColor::fromRgbF(0.42, 0.42, 0.42), 0.5), s);
        const double box = ui::SymbolIcon::glyphBox(13 * s);
        ui::SymbolIcon::paint(
            p, QRectF(r.center().x() - box / 2, r.center().y() - box / 2, box, box),
            QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"), ui::at(Qt::white, 0.55));
    }

private:
    ui::WindowDragHandle* handle_;
};

// Tile 4: the status dot with its glow.
class StatusDotTile final : public QWidget {
public:
    explicit StatusDotTile(QWidget* parent) : QWidget(parent) {
        // Room for the 5-point glow around the 10-point dot.
        UiScale::bindFixedSize(this, QSizeF(18, 18));
    }
    void setColor(const QColor& c) {
        color_ = c;
        update();
    }
    const QColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        const QPointF c = QRectF(rect()).center();
        QPainterPath dot;
        dot.addEllipse(c, 5 * s, 5 * s);
        ui::ShadowPainter::paint(p, dot, ui::at(color_, 0.7), 5 * s);
        FacePainter::fill(p, dot, color_);
    }

private:
    // Invalid until refresh() sets it at the end of the strip's constructor.
    QColor color_;
};

// Tile 12: the round start/stop button.
class StartTile final : public QAbstractButton {
public:
    explicit StartTile(QWidget* parent) : QAbstractButton(parent) {
        hover_ = new ui::HoverState(this);
        // Room for the hover glow around the 38-point circle.
        UiScale::bindFixedSize(this, QSizeF(kTileWidth, kTileWidth));
        setCursor(Qt::PointingHandCursor);
    }
    // Only the look is set here. Whether the button takes clicks is set apart from it, with
    // setEnabled() in refresh(), so a changed opacity alone does not disable anything.
    void setLook(bool stop, double opacity) {
        stop_ = stop;
        opacity_ = opacity;
        update();
    }
    bool stopLook() const { return stop_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        const double s = UiScale::of(this);
        const QRectF r(rect());
        // Hover progress scales both effects: at 0.5 the glow has opacity 0.35 and the white veil
        // 0.035. At 0 neither is drawn. The glow comes before the circle, which then covers its
        // inner part.
        const double hot = hover_->progress();
        QPainterPath circle;
        circle.addEllipse(r);
        if (hot > 0) {
            const QColor glow = stop_ ? QColor(Qt::red) : Theme::purple();
            ui::ShadowPainter::paint(p, circle, ui::at(glow, 0.7 * hot), 8 * s);
        }
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, stop_ ? QColor::fromRgbF(0.78, 0.22, 0.28) : Theme::purple());
        g.setColorAt(1, stop_ ? QColor::fromRgbF(0.48, 0.10, 0.22) : Theme::purpleDeep());
        p.fillPath(circle, g);
        if (hot > 0) {
            p.fillPath(circle, ui::at(Qt::white, 0.07 * hot));
        }
        p.setPen(QPen(ui::at(Theme::gold(), stop_ ? 0.35 : 0.7), 1.2 * s));
        p.setBrush(Qt::NoBrush);
        // Half the 1.2-point pen width: the ring's outer edge then falls on the circle's edge
        // instead of being cut off by the widget's bounds.
        const double inset = 0.6 * s;
        p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
        const double box = ui::SymbolIcon::glyphBox(15 * s);
        ui::SymbolIcon::paint(
            p, QRectF(r.center().x() - box / 2, r.center().y() - box / 2, box, box),
            stop_ ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), Qt::white);
    }
    // Limits clicks to the circle, leaving out the corners of the square widget. At 38 pixels the
    // radius is 19: a press at (2, 2) is 17 off the centre both ways, about 24 away, and is
    // refused.
    bool hitButton(const QPoint& pos) const override {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return std::hypot(d.x(), d.y()) <= width() / 2.0;
    }

private:
    ui::HoverState* hover_;
    bool stop_ = false;
    double opacity_ = 1.0;
};

// One centred line in `room` points: the font shrinks in steps of 5 % down to `minFactor` of
// `basePx` before the text is cut with an ellipsis.
void drawShrunkLine(QPainter& p, const QRectF& r, double room, QFont f, double basePx,
                    double minFactor, const QString& text, const QColor& colour) {
    // With a base of 13 pixels the first sizes tried are 13, 12 (from 12.35), 12 (from 11.7) and
    // 11 (from 11.05). The loop stops at the first that fits; if none does, the last size tried
    // stays in `f` and the text is cut below. The lower bound of 1 is there because Qt takes no
    // pixel size of zero.
    for (double k = 1.0; k >= minFactor; k -= 0.05) {
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(basePx * k))));
        if (QFontMetricsF(f).horizontalAdvance(text) <= room) {
            break;
        }
    }
    p.setFont(f);
    p.setPen(colour);
    // Measured with the font chosen above; text that fits comes back unchanged.
    p.drawText(r, Qt::AlignCenter, QFontMetricsF(f).elidedText(text, Qt::ElideRight, room));
}

// Tile 14: the render rate.
class FpsTile final : public QWidget {
public:
    explicit FpsTile(QWidget* parent) : QWidget(parent) {
        UiScale::bindFixedSize(this, QSizeF(kTileWidth, 28));
    }
    void setFigure(const QString& text, bool running) {
        text_ = text;
        running_ = running;
        // The figure is painted by hand, so assistive tools can read it only through the
        // accessible name.
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        const QRectF r(rect());
        FacePainter::fill(p, FacePainter::roundedRect(r, kRadius * s), Theme::card());
        FacePainter::stroke(p, r, kRadius * s, Theme::cardBorder(), s);
        QFont f = ui::systemFont(13 * s, QFont::DemiBold);
        f.setStyleHint(QFont::Monospace);
        // Two points are kept free on each side, which leaves 34 of the tile's 38 points for the
        // figure. It is dimmed while the status is anything but running.
        drawShrunkLine(p, r, r.width() - 4 * s, f, 13 * s, 0.7, text_,
                       running_ ? QColor(Qt::white) : Theme::textDim());
    }

private:
    QString text_;
    bool running_ = false;
};

// A separator between tile groups, across the strip.
class DividerTile final : public QWidget {
public:
    explicit DividerTile(QWidget* parent) : QWidget(parent) {}
    // The divider has no bound size until this is called; arrange() does so whenever it lays out
    // the strip. The line is 38 - 12 = 26 points long in both directions.
    void setHorizontalStrip(bool horizontal) {
        horizontal_ = horizontal;
        // 6 points on the two sides across the strip, 1 point of line.
        if (horizontal) {
            UiScale::bindFixedSize(this, QSizeF(1, kIconHeight - 12));
        } else {
            UiScale::bindFixedSize(this, QSizeF(kTileWidth - 12, 1));
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::cardBorder());
    }

private:
    bool horizontal_ = true;
};

// The hint line of the row: the hovered tile's tip in gold, or one blank.
class HintLine final : public QWidget {
public:
    explicit HintLine(QWidget* parent) : QWidget(parent) {
        UiScale::bindFixedHeight(this, kHintHeight);
        // The ignored width keeps the hint out of the strip's measurements: the tiles decide how
        // wide the row is, and a long tip is shrunk or cut to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setText(const QString& t) {
        text_ = t;
        setAccessibleName(t);
        update();
    }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        const QRectF r(rect());
        FacePainter::fill(p, FacePainter::roundedRect(r, 8 * s), ui::at(Qt::white, 0.12));
        FacePainter::stroke(p, r, 8 * s, Theme::cardBorder(), s);
        QFont f = ui::styleFont(ui::TextStyle::caption);
        // pixelSize() is -1 for a font set in points, so 10 stands in then. The base is still
        // unscaled here and is multiplied by the scale in the call below.
        const double base = f.pixelSize() > 0 ? f.pixelSize() : 10;
        drawShrunkLine(p, r, r.width() - 12 * s, f, base * s, 0.75, text_, Theme::gold());
    }

private:
    QString text_;
};

// A clear band along a long side of the strip: dragging it more than 28 points expands.
class ExpandBand final : public QWidget {
public:
    ExpandBand(PanelContext& context, QWidget* parent, std::function<void()> expand)
        : QWidget(parent), context_(context), expand_(std::move(expand)) {
        setObjectName(QStringLiteral("expandBand"));
    }
    void setHorizontalStrip(bool horizontal) {
        setCursor(horizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Kept in global coordinates, so that the distance dragged does not depend on where the
        // band itself lies or moves to.
        press_ = e->globalPosition();
        // Accepting the press keeps the drag with this band instead of passing it on to the parent
        // widget.
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Moves count only after a press on this band, and only while the panel is still compact,
        // since that mode can end while the button is held.
        if (!press_ || !context_.view().compactMode()) {
            return;
        }
        if (expandDragTriggers(e->globalPosition() - *press_)) {
            // Cleared before the call, so one drag expands once: further moves arrive until the
            // button is released, and expand_() may itself lead to more events.
            press_.reset();
            expand_();
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { press_.reset(); }

private:
    PanelContext& context_;
    std::function<void()> expand_;
    std::optional<QPointF> press_;
};

}  // namespace

CompactSidebar::CompactSidebar(PanelContext& context, const PanelCards& cards,
                               WorkAreaOf workAreaOf, QWidget* parent)
    : QWidget(parent), context_(context), cards_(cards), workAreaOf_(std::move(workAreaOf)) {
    setObjectName(QStringLiteral("compactSidebar"));
    build();
    arrange();

    AppState* st = &context.state();
    // The signals share one list, so their member pointers must have the same type; a signal with
    // other parameters needs a connect() of its own.
    for (auto signal : {&AppState::statusChanged, &AppState::languageChanged,
                        &AppState::pinOnTopChanged, &AppState::monitorEnabledChanged,
                        &AppState::sourceKeyChanged, &AppState::outputKeyChanged,
                        &AppState::singleGlassesModeChanged, &AppState::remoteScreenModeChanged,
                        &AppState::remotePhaseChanged, &AppState::autoStartWaitingChanged}) {
        connect(st, signal, this, &CompactSidebar::refresh);
    }
    connect(&context.stats(), &LiveStats::renderFPSChanged, this, &CompactSidebar::refresh);
    PanelViewState* view = &context.view();
    connect(view, &PanelViewState::activePanelChanged, this, [this] {
        // The icons take their new highlight first, then the popover is opened or closed to match.
        refresh();
        syncPopover();
    });
    connect(view, &PanelViewState::hoveredHelpChanged, this, [this, view] {
        // Only the hint line changes on hover, so the full refresh() is not needed. With nothing
        // hovered the line shows a single space, as it does after build().
        static_cast<HintLine*>(hint_)->setText(view->hoveredHelp().value_or(QStringLiteral(" ")));
    });
    connect(view, &PanelViewState::sidebarHorizontalChanged, this, &CompactSidebar::arrange);
    refresh();
}

CompactSidebar::~CompactSidebar() {
    if (popover_) {
        // Disconnected before deletion, so that a dismissal sent while the popover goes away
        // cannot call back into a sidebar that is being destroyed.
        popover_->disconnect(this);
        delete popover_;
    }
}

// Gathers the present facts from the state, the statistics and the view and leaves the choice of
// tiles to sidebarTiles(). Both build() and refresh() use it, and they match tiles to widgets by
// position, so the order and kinds must stay the same for as long as the sidebar lives.
std::vector<SidebarTile> CompactSidebar::currentTiles() const {
    const AppState& state = context_.state();
    StatusFacts sf;
    sf.status = state.status();
    sf.screenRecordingGranted = context_.screenRecordingGranted();
    sf.autoStartWaiting = state.autoStartWaiting();
    sf.autoStartEffective = state.autoStartEffective();
    sf.remoteNoGlasses = state.remotePhase().kind == RemotePhase::Kind::noGlasses;
    SidebarFacts f;
    f.status = state.status();
    f.selectionReady = state.selectionReady();
    f.monitorEnabled = state.monitorEnabled();
    f.pinOnTop = state.pinOnTop();
    f.renderFPS = context_.stats().renderFPS();
    f.statusText = statusText(sf, context_.lang());
    f.activePanel = context_.view().activePanel();
    return sidebarTiles(f, context_.lang());
}

void CompactSidebar::build() {
    PanelViewState* view = &context_.view();
    // Shared by the tips of the tiles and of the bands: they write the hovered text into the view
    // state, and its change signal carries it to the hint line.
    const ui::Binding<std::optional<QString>> hovered{
        [view] { return view->hoveredHelp(); },
        [view](std::optional<QString> v) { view->setHoveredHelp(std::move(v)); }};
    const bool horizontal = view->sidebarHorizontal();
    row_ = new QWidget(this);
    row_->setObjectName(QStringLiteral("sidebarTiles"));
    hint_ = new HintLine(this);
    hint_->setObjectName(QStringLiteral("sidebarHint"));
    static_cast<HintLine*>(hint_)->setText(QStringLiteral(" "));

    for (const SidebarTile& t : currentTiles()) {
        // Each kind needs a case below, because `w` is used right after the switch. The widget
        // class chosen here must also match the cast in refresh(), which is static and checks
        // nothing.
        QWidget* w = nullptr;
        using K = SidebarTileKind;
        switch (t.kind) {
            case K::dragHandle:
                w = new DragHandleTile(row_);
                break;
            case K::statusDot:
                w = new StatusDotTile(row_);
                break;
            case K::divider:
                w = new DividerTile(row_);
                break;
            case K::start: {
                auto* b = new StartTile(row_);
                connect(b, &QAbstractButton::clicked, this,
                        [this] { StartButton::startOrStop(context_); });
                w = b;
                break;
            }
            case K::fps:
                w = new FpsTile(row_);
                break;
            case K::panelIcon: {
                auto* b =
                    new ui::SidebarButtonFace(ui::FaceContent::symbol(t.symbol), kIconHeight, row_);
                b->setContentPoints(16);
                // A tile of kind panelIcon must carry a panel, as it is read without a check. The
                // copy is captured because `t` does not outlive the loop.
                const SidebarPanel panel = *t.panel;
                connect(b, &QAbstractButton::clicked, this, [this, panel] { iconClicked(panel); });
                // Kept by panel for icon() and for syncPopover(), which hands the icon to the
                // popover it creates.
                icons_[panel] = b;
                w = b;
                break;
            }
            case K::language: {
                auto* b =
                    new ui::SidebarButtonFace(ui::FaceContent::text(t.text), kToolHeight, row_);
                b->setContentPoints(10);
                connect(b, &QAbstractButton::clicked, this, [this] {
                    // Changes the state only. The button's new label comes from refresh(), which
                    // is connected to languageChanged.
                    AppState& s = context_.state();
                    s.setLanguage(s.language() == AppLanguage::en ? AppLanguage::th
                                                                  : AppLanguage::en);
                });
                w = b;
                break;
            }
            case K::expand:
            case K::rotate:
            case K::settings:
            // These four differ only in symbol and action, so they share one face and one handler
            // that branches on the captured kind.
            case K::pin: {
                auto* b =
                    new ui::SidebarButtonFace(ui::FaceContent::symbol(t.symbol), kToolHeight, row_);
                b->setContentPoints(13);
                const K kind = t.kind;
                connect(b, &QAbstractButton::clicked, this, [this, kind] {
                    AppState& s = context_.state();
                    if (kind == K::expand) {
                        emit expandRequested();
                    } else if (kind == K::rotate) {
                        rotate();
                    } else if (kind == K::settings) {
                        emit settingsRequested();
                    } else {
                        s.setPinOnTop(!s.pinOnTop());
                    }
                });
                w = b;
                break;
            }
        }
        // Lets tile() find the widget by its kind later.
        w->setProperty("sidebarTile", static_cast<int>(t.kind));
        tileWidgets_.push_back(w);
        // Dividers get a null entry so that tips_ keeps the same indexes as tileWidgets_; code
        // that walks tips_ has to test for it.
        tips_.push_back(t.kind == K::divider ? nullptr
                                             : new ui::SidebarTip(w, t.tip, horizontal, hovered));
    }
    for (int i = 0; i < 2; ++i) {
        auto* band = new ExpandBand(context_, this, [this] { emit expandRequested(); });
        bands_[i] = band;
        bandTips_[i] =
            new ui::SidebarTip(band, expandStripTip(context_.lang()), horizontal, hovered);
    }
}

void CompactSidebar::arrange() {
    const bool horizontal = context_.view().sidebarHorizontal();
    // Move the tiles into a fresh layout of the new direction.
    delete row_->layout();
    auto* tiles =
        new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, row_);
    tiles->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(row_, tiles, 10);
    for (QWidget* w : tileWidgets_) {
        tiles->addWidget(w, 0, Qt::AlignCenter);
        // dynamic_cast, because DividerTile has no Q_OBJECT macro, which qobject_cast requires.
        if (auto* d = dynamic_cast<DividerTile*>(w)) {
            d->setHorizontalStrip(horizontal);
        }
    }
    delete layout();
    outer_ = new QVBoxLayout(this);
    // Ties the strip to its layout's size hint, so it grows or shrinks with its contents rather
    // than being resized freely.
    outer_->setSizeConstraint(QLayout::SetFixedSize);
    outer_->addWidget(row_, 0, Qt::AlignHCenter);
    if (horizontal) {
        UiScale::bindSpacing(this, outer_, 4);
        UiScale::bindMargins(this, outer_, QMarginsF(12, 9, 12, 6));
        outer_->addWidget(hint_);
        hint_->show();
        // Lifts the fixed width that the column direction sets below; a row has to be as wide as
        // its tiles.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        UiScale::bindSpacing(this, outer_, 10);
        UiScale::bindMargins(this, outer_, QMarginsF(9, 12, 9, 12));
        // In a column the hint is in no layout. Left visible, it would stay where the row had put
        // it, over the tiles.
        hint_->hide();
    }
    for (ui::SidebarTip* tip : tips_) {
        if (tip != nullptr) {
            tip->setHorizontal(horizontal);
        }
    }
    for (int i = 0; i < 2; ++i) {
        static_cast<ExpandBand*>(bands_[i])->setHorizontalStrip(horizontal);
        bandTips_[i]->setHorizontal(horizontal);
        // The bands must lie on top to get the presses: a band is 7 points thick, while the row's
        // bottom margin is 6, so the lower one overlaps the hint line by a point.
        bands_[i]->raise();
    }
    // Activated now, so that the size set by the layout is in place before the column's width is
    // bound and the strip adjusted.
    outer_->activate();
    if (!horizontal) {
        // The column is exactly 56 points wide, whatever its tiles measure.
        UiScale::bindFixedWidth(this, kVerticalStripWidth);
    }
    adjustSize();
    // Needed besides resizeEvent(), which does not come if the new size equals the old one and
    // waits while the strip is hidden.
    placeBands();
}

void CompactSidebar::refresh() {
    const auto shown = currentTiles();
    const AppLanguage lang = context_.lang();
    // Pairs fresh tile data with the widgets from build() by index. The double bound only guards
    // against lists of different length; a changed order would still put data into the wrong
    // widget.
    for (std::size_t i = 0; i < shown.size() && i < tileWidgets_.size(); ++i) {
        const SidebarTile& t = shown[i];
        QWidget* w = tileWidgets_[i];
        if (tips_[i] != nullptr) {
            tips_[i]->setText(t.tip);
        }
        using K = SidebarTileKind;
        switch (t.kind) {
            case K::statusDot: {
                StatusFacts sf;
                const AppState& state = context_.state();
                sf.status = state.status();
                sf.screenRecordingGranted = context_.screenRecordingGranted();
                sf.autoStartWaiting = state.autoStartWaiting();
                sf.autoStartEffective = state.autoStartEffective();
                sf.remoteNoGlasses = state.remotePhase().kind == RemotePhase::Kind::noGlasses;
                static_cast<StatusDotTile*>(w)->setColor(toneColor(statusTone(sf)));
                break;
            }
            case K::start: {
                auto* b = static_cast<StartTile*>(w);
                b->setEnabled(t.enabled);
                b->setLook(t.stopLook, t.opacity);
                break;
            }
            case K::fps:
                static_cast<FpsTile*>(w)->setFigure(
                    t.text, context_.state().status().kind() == AppStatus::Kind::running);
                break;
            case K::language:
            case K::panelIcon:
            case K::expand:
            case K::rotate:
            case K::settings:
            case K::pin: {
                auto* b = static_cast<ui::SidebarButtonFace*>(w);
                b->setContent(t.kind == K::language ? ui::FaceContent::text(t.text)
                                                    : ui::FaceContent::symbol(t.symbol));
                // Starts from the default style each time, so an accent or fill from an earlier
                // state does not linger.
                ui::SidebarButtonStyle style;
                style.filled = t.filled;
                style.accent = t.accent;
                if (t.kind == K::language) {
                    style.iconColor = Theme::gold();
                }
                b->setStyle(style);
                break;
            }
            // Neither has a changing look; the drag handle's tip was already updated above.
            case K::dragHandle:
            case K::divider:
                break;
        }
    }
    for (ui::SidebarTip* tip : bandTips_) {
        tip->setText(expandStripTip(lang));
    }
}

void CompactSidebar::iconClicked(SidebarPanel panel) {
    PanelViewState& view = context_.view();
    QWidget* win = window();
    const std::optional<QRectF> frame =
        win != nullptr ? std::optional<QRectF>(QRectF(win->frameGeometry())) : std::nullopt;
    // The edge must be stored before the active panel changes: that change runs syncPopover(),
    // which reads the edge when it opens the popover.
    view.setPopoverEdge(preferredPopoverEdge(frame, workAreaOf_(win), view.sidebarHorizontal()));
    // A click on the icon of the open panel closes it; a click on another icon switches straight
    // to that one.
    if (view.activePanel() == panel) {
        view.setActivePanel(std::nullopt);
    } else {
        view.setActivePanel(panel);
    }
}

void CompactSidebar::syncPopover() {
    const auto active = context_.view().activePanel();
    // Closes a popover that is no longer wanted. If A is open and B is clicked, the active panel
    // is already B here: A's popover is closed and the block below opens B's.
    if (popover_ && (!active || popover_->panel() != *active)) {
        SidebarPopover* old = popover_;
        // Cleared and disconnected before close(), so that the dismissal this causes does not
        // reach the handler below.
        popover_ = nullptr;
        old->disconnect(this);
        old->close();
    }
    // Nothing opens while the strip is hidden. A panel that can become active needs an icon tile,
    // since icons_.at() throws for one without.
    if (active && !popover_ && isVisible()) {
        auto* p = new SidebarPopover(context_, cards_, *active, icons_.at(*active));
        popover_ = p;
        const SidebarPanel panel = *active;
        // Runs when the popover goes away by itself. popover_ is cleared first because clearing
        // the choice calls syncPopover() again, which then finds no popover and no active panel
        // and does nothing.
        connect(p, &SidebarPopover::dismissed, this, [this, panel] {
            popover_ = nullptr;
            // Only the popover still wanted clears the choice: a dismissal that another icon's
            // click caused leaves that icon's popover alone.
            if (context_.view().activePanel() == panel) {
                context_.view().setActivePanel(std::nullopt);
            }
        });
        p->open(context_.view().popoverEdge());
    }
}

void CompactSidebar::rotate() {
    PanelViewState& view = context_.view();
    // Popover and hint are cleared while the strip still has its old direction. The last call then
    // leads to arrange() through sidebarHorizontalChanged.
    view.setActivePanel(std::nullopt);
    view.setHoveredHelp(std::nullopt);
    view.setSidebarHorizontal(!view.sidebarHorizontal());
}

// Returns the first tile of the kind, or null if there is none. For a kind that several tiles
// share, such as the panel icons, use icon() to get a particular one.
QWidget* CompactSidebar::tile(SidebarTileKind kind) const {
    for (QWidget* w : tileWidgets_) {
        if (w->property("sidebarTile").toInt() == static_cast<int>(kind)) {
            return w;
        }
    }
    return nullptr;
}

QWidget* CompactSidebar::icon(SidebarPanel panel) const {
    auto it = icons_.find(panel);
    return it == icons_.end() ? nullptr : it->second;
}

// Top then bottom for a row, left then right for a column.
std::vector<QWidget*> CompactSidebar::expandBands() const {
    return {bands_[0], bands_[1]};
}

void CompactSidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBands();
}

// Lays the bands along the two long sides, inside the strip's bounds. With a thickness of 7 and a
// height of 90, the lower band of a row starts at y = 83. Both bands must exist, so build() has to
// come first.
void CompactSidebar::placeBands() {
    const int t = UiScale::ipx(this, kBandThickness);
    if (context_.view().sidebarHorizontal()) {
        bands_[0]->setGeometry(0, 0, width(), t);
        bands_[1]->setGeometry(0, height() - t, width(), t);
    } else {
        bands_[0]->setGeometry(0, 0, t, height());
        bands_[1]->setGeometry(width() - t, 0, t, height());
    }
}

}  // namespace ovistra::panel
