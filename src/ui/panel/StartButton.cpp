/*
 * Shows and runs the panel's start/stop button, painted entirely by hand. What it displays is
 * worked out anew from AppState by look() whenever it is needed; refresh() copies the text and
 * enabled state into the Qt button when a connected signal fires, and paintEvent() reads the rest
 * directly. Painting goes from back to front: glow, striped face, hover light, border, then the
 * row of symbol, title and hotkey hint. The face alone is kept as a pixmap between paints, while a
 * click goes through startOrStop(), which looks at the status again.
 */
#include "ui/panel/StartButton.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "common/KeyNames.h"
#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/StartMonitorModel.h"

namespace ovistra::panel {

using ui::UiScale;
namespace Theme = ui::Theme;

namespace {
// These lengths are for a scale of 1 and are multiplied by UiScale::of() where they are used;
// kHintPoints is handed over unscaled, to scaledSystemFont().
constexpr double kRadius = 14;
constexpr double kPadY = 14;
constexpr double kGap = 10;
// The glow reaches 18 × 1.5 at its largest; the face leaves room for most of it below.
constexpr double kGlowRoomX = 6;
constexpr double kGlowRoomBottom = 8;
constexpr double kHintPoints = 11;
constexpr double kHintPadX = 6;
constexpr double kHintPadY = 2;
const QColor kStopFrom = QColor::fromRgbF(0.78f, 0.22f, 0.28f);
const QColor kStopTo = QColor::fromRgbF(0.48f, 0.10f, 0.22f);
}  // namespace

StartButton::StartButton(PanelContext& context, QWidget* parent)
    : QAbstractButton(parent), context_(context), hover_(new ui::HoverState(this)) {
    setObjectName(QStringLiteral("startButton"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { startOrStop(context_); });
    AppState& state = context.state();
    // The list compiles only while these signals share one signature. Whatever look() depends on
    // needs its signal here, or the button keeps an outdated title or enabled state until another
    // one fires.
    for (auto signal :
         {&AppState::statusChanged, &AppState::languageChanged, &AppState::hotkeysEnabledChanged,
          &AppState::hotkeyFailuresChanged, &AppState::sourceKeyChanged,
          &AppState::outputKeyChanged, &AppState::singleGlassesModeChanged,
          &AppState::remoteScreenModeChanged, &AppState::remotePhaseChanged}) {
        connect(&state, signal, this, &StartButton::refresh);
    }
    connect(hover_, &ui::HoverState::hotChanged, this, qOverload<>(&QWidget::update));
    context.attachGuide(this, QStringLiteral("start"));
    // Gives the button its first title and enabled state; no signal has done so yet.
    refresh();
}

void StartButton::startOrStop(PanelContext& context) {
    AppState& state = context.state();
    // Decides by the status at the moment of the call, not by the look last painted.
    if (startAction(state.status()) == StartAction::stop) {
        state.stop();
    } else {
        state.startRequested();
    }
}

StartButtonLook StartButton::look() const {
    const AppState& state = context_.state();
    const bool hotkeyFailed = state.hotkeyFailures().count(HotkeyAction::startStop) > 0;
    return startButtonLook(state.status(), state.selectionReady(), state.hotkeysEnabled(),
                           hotkeyFailed, context_.lang());
}

bool StartButton::hoverLit() const {
    // A disabled button never counts as lit, the same rule paintEvent() applies to its hover
    // progress.
    return hover_->hot() && look().enabled;
}

void StartButton::refresh() {
    const StartButtonLook l = look();
    setText(l.title);
    setAccessibleName(l.title);
    setEnabled(l.enabled);
    // sizeHint() measures text(), so the title is set before the layout is told to ask again. The
    // update() covers changes that leave the title alone, such as the opacity or the hint.
    updateGeometry();
    update();
}

QRectF StartButton::faceRect() const {
    const double s = UiScale::of(this);
    // There is no room above the face. At scale 1 a 300 × 60 widget has a face from x 6 to 294 and
    // y 0 to 52.
    return QRectF(rect()).adjusted(kGlowRoomX * s, 0, -kGlowRoomX * s, -kGlowRoomBottom * s);
}

bool StartButton::hitButton(const QPoint& pos) const {
    // The strip around the face belongs to the glow and doesn't press: in that 300 × 60 widget a
    // click at (150, 56) misses.
    return faceRect().contains(pos);
}

QSize StartButton::sizeHint() const {
    const QFontMetricsF fm(ui::scaledStyleFont(this, ui::TextStyle::title3, QFont::Bold));
    const double s = UiScale::of(this);
    // The vertical policy is Fixed, so this is the real height. A 24 px font at scale 1 gives 24 +
    // 28 + 8 = 60, of which faceRect() leaves 52 for the title and its padding.
    const double h = fm.height() + 2 * kPadY * s + kGlowRoomBottom * s;
    // Only the title is measured; the symbol, gaps, hint and side room share the fixed 120 × s.
    // Rounding up avoids losing a fraction of a pixel.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text()) + 120 * s)),
            static_cast<int>(std::ceil(h))};
}

// Fills the plain rectangle and draws stripes beyond it, so the caller has to clip to the rounded
// shape first. `s` must be above zero, or the stripe loop never advances.
void StartButton::paintFace(QPainter& p, const QRectF& r, bool stopLook, double s) {
    QLinearGradient ground(r.topLeft(), r.bottomRight());
    ground.setColorAt(0, stopLook ? kStopFrom : Theme::purple());
    ground.setColorAt(1, stopLook ? kStopTo : Theme::purpleDeep());
    p.fillRect(r, ground);
    // Diagonal stripes, 9 apart.
    p.setPen(QPen(ui::at(Qt::white, 0.055), 2.5 * s));
    const double h = r.height();
    // Each stripe climbs at 45 degrees from the bottom edge to the top, shifting right by the
    // face's height. Starting one height to the left is what covers the top-left corner: a face 52
    // high starts at x = -52.
    for (double x = -h; x < r.width(); x += 9 * s) {
        p.drawLine(QPointF(r.left() + x, r.bottom()), QPointF(r.left() + x + h, r.top()));
    }
    // The gradient ends at mid-height and stays transparent below it: on a face 52 high the white
    // drops from 0.2 to 0.02 by y = 13 and is gone at 26.
    QLinearGradient sheen(r.topLeft(), QPointF(r.left(), r.center().y()));
    sheen.setColorAt(0, ui::at(Qt::white, 0.2));
    sheen.setColorAt(0.5, ui::at(Qt::white, 0.02));
    sheen.setColorAt(1, Qt::transparent);
    p.fillRect(r, sheen);
}

void StartButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const StartButtonLook l = look();
    const double lit = l.enabled ? hover_->progress() : 0.0;
    p.setOpacity(l.opacity);
    const QRectF r = faceRect();
    const QPainterPath shape = ui::FacePainter::roundedRect(r, kRadius * s);

    const QColor glow = l.stopLook ? Theme::systemRed() : Theme::purple();
    // Painted first so that the face covers its middle. Hovering takes the alpha from 0.5 to 0.75
    // and the radius from 13 to 18, before scaling.
    ui::ShadowPainter::paintRoundedRect(p, r, kRadius * s, ui::at(glow, 0.5 + 0.25 * lit),
                                        (13 + 5 * lit) * s, QPointF(0, 3 * s));

    // Drawn through the painter's opacity the kept face would blend its layers otherwise.
    const FaceKey key{size(), devicePixelRatioF(), s, l.stopLook};
    // A new key is painted directly and remembered; the second paint in a row with it builds the
    // pixmap, and later ones reuse it. Resizing through sizes A, B, C therefore builds nothing,
    // and returning to a size already kept uses its pixmap at once. A dimmed button always takes
    // the direct path.
    if (l.opacity < 1.0 || (key != faceKey_ && key != lastFaceKey_)) {
        lastFaceKey_ = key;
        p.save();
        p.setClipPath(shape);
        paintFace(p, r, l.stopLook, s);
        p.restore();
    } else {
        if (key != faceKey_) {
            faceKey_ = key;
            // Allocated in device pixels, 600 × 120 for a 300 × 60 widget at ratio 2. The ratio is
            // set before the painter opens, so paintFace() keeps working in widget coordinates.
            // The transparent fill clears the new pixmap and keeps the area outside the clip
            // see-through.
            face_ = QPixmap(size() * key.dpr);
            face_.setDevicePixelRatio(key.dpr);
            face_.fill(Qt::transparent);
            QPainter fp(&face_);
            fp.setRenderHint(QPainter::Antialiasing);
            fp.setClipPath(shape);
            paintFace(fp, r, l.stopLook, s);
        }
        // The pixmap spans the whole widget, not just the face, so it goes to the origin.
        p.drawPixmap(QPointF(0, 0), face_);
    }
    p.save();
    p.setClipPath(shape);
    // The hover light lies over the face instead of in it; it changes during the fade, and the
    // kept pixmap can stay as it is.
    if (lit > 0) {
        p.fillRect(r, ui::at(Qt::white, 0.07 * lit));
    }
    p.restore();

    QLinearGradient border(r.topLeft(), r.bottomRight());
    border.setColorAt(0, ui::at(Theme::gold(), l.stopLook ? 0.4 : 0.85));
    border.setColorAt(
        1, l.stopLook ? ui::at(Theme::systemRed(), 0.25) : ui::at(Theme::purple(), 0.45));
    // The path is inset by half the pen's width, so the stroke's outer side meets the face's edge
    // and doesn't spill into the glow.
    const double bw = 1.5 * s;
    p.setPen(QPen(QBrush(border), bw));
    p.setBrush(Qt::NoBrush);
    p.drawPath(
        ui::FacePainter::roundedRect(r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), kRadius * s));

    // Symbol, title and hint, centred as one row.
    const QFont font = ui::scaledStyleFont(this, ui::TextStyle::title3, QFont::Bold);
    const QFontMetricsF fm(font);
    const QFont hintFont = ui::scaledSystemFont(this, kHintPoints, QFont::DemiBold);
    const QFontMetricsF hfm(hintFont);
    const QString hint = QString::fromStdString(keys::hotkeyText("S"));
    const double box = ui::SymbolIcon::glyphBox(ui::textStylePixelSize(ui::TextStyle::title3)) * s;
    const double titleW = fm.horizontalAdvance(l.title);
    const double hintW = hfm.horizontalAdvance(hint) + 2 * kHintPadX * s;
    // With a symbol of 20, a title of 160, a hint of 40 and gaps of 10, the row is 240 wide;
    // around a centre of 150 it starts at x = 30, with the title at 60 and the hint at 230.
    // Without the hint it is 190 wide.
    double total = box + kGap * s + titleW;
    if (l.showHotkeyHint) {
        total += kGap * s + hintW;
    }
    double x = r.center().x() - total / 2;
    const double cy = r.center().y();
    // Runs `draw` twice, first in black and moved down by 1 × s, then in white in place. `draw`
    // has to apply the colour it is given; the saved state keeps the shift away from the white
    // copy.
    const auto shadowed = [&](auto draw) {
        p.save();
        p.translate(0, 1 * s);
        draw(QColor(0, 0, 0, 90));  // black at 0.35
        p.restore();
        draw(QColor(Qt::white));
    };
    const QRectF symbolBox(x, cy - box / 2, box, box);
    shadowed([&](const QColor& c) { ui::SymbolIcon::paint(p, symbolBox, l.symbol, c); });
    x += box + kGap * s;
    p.setFont(font);
    // The extra pixel is slack against rounding at the title's end; it isn't counted when x moves
    // on to the hint.
    const QRectF titleBox(x, r.top(), titleW + 1, r.height());
    shadowed([&](const QColor& c) {
        p.setPen(c);
        p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft, l.title);
    });
    x += titleW + kGap * s;
    // Has to be the same condition as the one that widened `total`, or the row would sit
    // off-centre.
    if (l.showHotkeyHint) {
        const QRectF pill(x, cy - (hfm.height() + 2 * kHintPadY * s) / 2, hintW,
                          hfm.height() + 2 * kHintPadY * s);
        const QPainterPath pillShape = ui::FacePainter::roundedRect(pill, 6 * s);
        ui::FacePainter::fill(p, pillShape, QColor(0, 0, 0, 71));  // black at 0.28
        ui::FacePainter::stroke(p, pill, 6 * s, ui::at(Qt::white, 0.28), s);
        p.setFont(hintFont);
        p.setPen(ui::at(Qt::white, 0.92));
        p.drawText(pill, Qt::AlignCenter, hint);
    }
}

}  // namespace ovistra::panel
