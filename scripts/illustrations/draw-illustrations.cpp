// Draws the four start-check dialog illustrations (PNG, twice the 396 x 264 display size) into
// the folder given on the command line. Run by draw-illustrations.sh; the output is committed
// under resources/assets/images/.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace {

// Scene positions are plain pixel numbers on this canvas, with y growing downwards. Changing the
// size therefore moves only the background, the glow and the caption box as wide as kW, while the
// other figures stay where they are.
constexpr int kW = 792;
constexpr int kH = 528;

const QColor kInk(236, 232, 250);
const QColor kDim(150, 140, 180);
const QColor kPurple(158, 112, 250);
const QColor kTeal(77, 194, 199);
const QColor kPink(237, 120, 168);
const QColor kGold(230, 184, 89);
const QColor kOrange(255, 159, 10);
const QColor kGreen(115, 204, 140);

// Takes a painter that is not yet active and leaves it painting on `img`, so the caller must keep
// `img` in place until it calls end(). The transparent fill is needed because a new QImage holds
// undefined pixels and the rounded background does not cover the corners.
QImage canvas(QPainter& p, QImage& img) {
    img = QImage(kW, kH, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    p.begin(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient bg(0, 0, kW, kH);
    bg.setColorAt(0, QColor(38, 28, 66));
    bg.setColorAt(1, QColor(20, 14, 36));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0, 0, kW, kH), 24, 24);
    // A soft glow behind the subject.
    QRadialGradient glow(kW / 2.0, kH / 2.0, kW / 2.2);
    glow.setColorAt(0, QColor(158, 112, 250, 70));
    glow.setColorAt(1, QColor(158, 112, 250, 0));
    p.setBrush(glow);
    // A full rectangle does not spoil the transparent corners: the glow's radius is 792 / 2.2 =
    // 360, a corner lies about 476 from the centre, and beyond the radius the last colour, with
    // alpha 0, carries on.
    p.drawRect(0, 0, kW, kH);
    return img;
}

QFont font(int px, bool bold = true) {
    QFont f("DejaVu Sans");
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Centres the text in `r` at a fixed pixel size; nothing shrinks it to fit, so the caller picks
// `px` to suit the box. The font and the pen stay set afterwards, so a shape drawn next must
// choose its own pen.
void label(QPainter& p, const QRectF& r, const QString& text, int px, const QColor& c,
           bool bold = true) {
    p.setFont(font(px, bold));
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, text);
}

// Front view of a pair of AR/XR glasses centred at (cx, cy), `w` wide. The lenses show the two
// eye pictures when `sbs` is set.
void glasses(QPainter& p, double cx, double cy, double w, bool sbs, const QColor& frame) {
    // All measures follow from `w`, so the glasses scale as a whole. With cx = 330 and w = 440 the
    // lenses are 184.8 wide, from 127.6 to 312.4 and from 347.6 to 532.4, which leaves a gap of
    // 35.2 for the bridge.
    const double h = w * 0.34;
    const double lensW = w * 0.42;
    const QRectF left(cx - w / 2 + w * 0.04, cy - h / 2, lensW, h);
    const QRectF right(cx + w / 2 - w * 0.04 - lensW, cy - h / 2, lensW, h);
    for (const QRectF& lens : {left, right}) {
        QLinearGradient g(lens.topLeft(), lens.bottomRight());
        if (sbs) {
            g.setColorAt(0, QColor(77, 194, 199, 200));
            g.setColorAt(1, QColor(158, 112, 250, 200));
        } else {
            g.setColorAt(0, QColor(60, 52, 92));
            g.setColorAt(1, QColor(34, 28, 56));
        }
        p.setBrush(g);
        p.setPen(QPen(frame, w * 0.03));
        p.drawRoundedRect(lens, h * 0.38, h * 0.38);
    }
    // Bridge and temples.
    p.setPen(QPen(frame, w * 0.03, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath bridge;
    bridge.moveTo(left.right(), cy - h * 0.15);
    bridge.quadTo(cx, cy - h * 0.45, right.left(), cy - h * 0.15);
    p.drawPath(bridge);
    p.drawLine(QPointF(left.left(), cy - h * 0.3), QPointF(left.left() - w * 0.06, cy - h * 0.36));
    p.drawLine(QPointF(right.right(), cy - h * 0.3),
               QPointF(right.right() + w * 0.06, cy - h * 0.36));
    if (sbs) {
        label(p, left, "L", int(h * 0.45), kInk);
        label(p, right, "R", int(h * 0.45), kInk);
    }
}

// A round badge with text, e.g. the "3D" mark or a step number.
void badge(QPainter& p, const QPointF& c, double r, const QString& text, const QColor& fill) {
    // The text height follows the radius, cut to whole pixels: 52 gives 46, and 30 gives 27.
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c, r, r);
    label(p, QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), text, int(r * 0.9), Qt::white);
}

// A finger pressing a button, the fingertip at `tip`.
void pressing(QPainter& p, const QPointF& tip, const QColor& ring) {
    // Three rings spread from the tip with radii 16, 30 and 44 and fade with alpha 200, 140 and
    // 80. A fourth would still have a valid alpha of 20, a fifth would not.
    for (int i = 0; i < 3; ++i) {
        QColor c = ring;
        c.setAlpha(200 - i * 60);
        p.setPen(QPen(c, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(tip, 16.0 + i * 14, 16.0 + i * 14);
    }
    // Drawn after the rings, so that the finger covers their lower part. It starts 4 above the tip
    // and runs 110 down from there, and the nail goes on last.
    QPainterPath finger;
    finger.addRoundedRect(QRectF(tip.x() - 15, tip.y() - 4, 30, 110), 15, 15);
    p.setPen(QPen(QColor(90, 70, 130), 3));
    p.setBrush(QColor(246, 214, 190));
    p.drawPath(finger);
    p.setBrush(QColor(255, 236, 224));
    p.drawRoundedRect(QRectF(tip.x() - 9, tip.y() + 2, 18, 22), 8, 8);
}

// A keyboard whose key at (row, col) is lit.
void keyboard(QPainter& p, const QRectF& r, int litRow, int litCol, const QColor& lit) {
    p.setPen(QPen(QColor(120, 100, 170), 3));
    p.setBrush(QColor(44, 36, 70));
    p.drawRoundedRect(r, 16, 16);
    const int rows = 4;
    const int cols = 11;
    const double pad = 14;
    const double gap = 7;
    // The keys share what the padding and the gaps leave. A keyboard 290 x 180 gets keys (290 - 28
    // - 70) / 11 = 17.5 wide and (180 - 28 - 21) / 4 = 32.8 high.
    const double kw = (r.width() - 2 * pad - (cols - 1) * gap) / cols;
    const double kh = (r.height() - 2 * pad - (rows - 1) * gap) / rows;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            QRectF key(r.left() + pad + col * (kw + gap), r.top() + pad + row * (kh + gap), kw, kh);
            if (row == rows - 1) {
                // The bottom row: a space bar in the middle.
                if (col == 3) {
                    // The bar takes the place of columns 3 to 7, five keys and the four gaps
                    // between them, and those after 3 are skipped. To light it, `litCol` must be
                    // 3; with 4 to 7 on the bottom row nothing would light up.
                    key.setWidth(kw * 5 + gap * 4);
                } else if (col > 3 && col < 8) {
                    continue;
                }
            }
            const bool isLit = row == litRow && col == litCol;
            p.setPen(Qt::NoPen);
            p.setBrush(isLit ? lit : QColor(78, 66, 112));
            p.drawRoundedRect(key, 6, 6);
            if (isLit) {
                // The halo's stroke reaches 10 beyond the key, more than the gap of 7. The keys to
                // the right and below are drawn later and cover the part that falls on them.
                QColor halo = lit;
                halo.setAlpha(90);
                p.setPen(QPen(halo, 8));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(key.adjusted(-6, -6, 6, 6), 10, 10);
            }
        }
    }
}

// The head is two strokes, 18 long, laid back from `b` at 0.5 radians (about 29 degrees) on either
// side of the shaft. `a` and `b` must differ for the head to follow a real direction.
void arrow(QPainter& p, const QPointF& a, const QPointF& b, const QColor& c) {
    p.setPen(QPen(c, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    const double ang = std::atan2(b.y() - a.y(), b.x() - a.x());
    const double s = 18;
    QPainterPath head;
    head.moveTo(b);
    head.lineTo(b.x() - s * std::cos(ang - 0.5), b.y() - s * std::sin(ang - 0.5));
    // Going back to the tip starts a second separate stroke. Neither encloses an area, so the
    // brush left over from an earlier shape fills nothing.
    head.moveTo(b);
    head.lineTo(b.x() - s * std::cos(ang + 0.5), b.y() - s * std::sin(ang + 0.5));
    p.drawPath(head);
}

// `c` is not quite the middle of the height: the apex is 0.55 `s` above it and the base 0.5 `s`
// below. For `s` = 100 at (470, 200) the corners are (470, 145), (530, 250) and (410, 250).
void warning(QPainter& p, const QPointF& c, double s) {
    QPainterPath tri;
    tri.moveTo(c.x(), c.y() - s * 0.55);
    tri.lineTo(c.x() + s * 0.6, c.y() + s * 0.5);
    tri.lineTo(c.x() - s * 0.6, c.y() + s * 0.5);
    tri.closeSubpath();
    p.setPen(QPen(kOrange, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(58, 40, 30));
    p.drawPath(tri);
    // The text box starts below the apex and ends on the base, which keeps the mark in the wider
    // part of the triangle.
    label(p, QRectF(c.x() - s / 2, c.y() - s * 0.3, s, s * 0.8), "!", int(s * 0.55), kOrange);
}

// A flat screen (TV or projector picture) showing the two eye pictures side by side.
void sbsScreen(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(120, 100, 170), 5));
    p.setBrush(QColor(26, 20, 44));
    p.drawRoundedRect(r, 12, 12);
    const QRectF inner = r.adjusted(14, 14, -14, -14);
    // Each half gives up 4 at the middle, so a gap of 8 parts them. A screen 380 wide at x = 90
    // has an inner width of 352 and halves from 104 to 276 and from 284 to 456.
    const QRectF halfL(inner.left(), inner.top(), inner.width() / 2 - 4, inner.height());
    const QRectF halfR(inner.center().x() + 4, inner.top(), inner.width() / 2 - 4, inner.height());
    for (const QRectF& h : {halfL, halfR}) {
        QLinearGradient g(h.topLeft(), h.bottomRight());
        g.setColorAt(0, QColor(77, 194, 199, 170));
        g.setColorAt(1, QColor(158, 112, 250, 170));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(h, 6, 6);
        // A simple scene: a hill and a sun, the same in both eyes.
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawEllipse(QPointF(h.left() + h.width() * 0.72, h.top() + h.height() * 0.3),
                      h.height() * 0.12, h.height() * 0.12);
        QPainterPath hill;
        hill.moveTo(h.left(), h.bottom());
        hill.quadTo(h.left() + h.width() * 0.4, h.top() + h.height() * 0.35, h.right(), h.bottom());
        hill.closeSubpath();
        p.setBrush(QColor(20, 14, 36, 120));
        p.drawPath(hill);
    }
    // Raising the bottom of the box by 55 % centres the letter in the upper 45 % of the half,
    // above most of the hill.
    label(p, halfL.adjusted(0, 0, 0, -halfL.height() * 0.55), "L", 30, kInk);
    label(p, halfR.adjusted(0, 0, 0, -halfR.height() * 0.55), "R", 30, kInk);
    // Stand.
    p.setPen(QPen(QColor(120, 100, 170), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.bottom() + 22));
    p.drawLine(QPointF(r.center().x() - 50, r.bottom() + 24),
               QPointF(r.center().x() + 50, r.bottom() + 24));
}

QImage activate3DMode() {
    QImage img;
    QPainter p;
    canvas(p, img);
    glasses(p, 330, 250, 440, true, kInk);
    // The 3D button on the right temple, pressed.
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    // Placed by hand for the glasses above, whose right temple ends near (559, 196). The fingertip
    // shares the button's middle, x = 582, and the finger's top at 224 lies just under its lower
    // edge at 223. Moving or resizing the glasses means moving these too.
    p.drawRoundedRect(QRectF(560, 205, 44, 18), 8, 8);
    pressing(p, QPointF(582, 228), kTeal);
    badge(p, QPointF(640, 120), 52, "3D", kPurple);
    label(p, QRectF(0, 420, kW, 60), "SBS · Full-SBS", 34, kDim);
    p.end();
    return img;
}

QImage activate3DModeAndPressKey() {
    QImage img;
    QPainter p;
    canvas(p, img);
    badge(p, QPointF(70, 70), 30, "1", kTeal);
    glasses(p, 250, 150, 300, true, kInk);
    badge(p, QPointF(460, 100), 36, "3D", kPurple);
    arrow(p, QPointF(420, 200), QPointF(470, 280), kDim);
    badge(p, QPointF(420, 330), 30, "2", kTeal);
    // Row and column count from 0, so this lights the seventh key of the second row.
    keyboard(p, QRectF(470, 290, 290, 180), 1, 6, kGold);
    p.end();
    return img;
}

QImage activateSbsOnDisplayAndPressKey() {
    QImage img;
    QPainter p;
    canvas(p, img);
    badge(p, QPointF(60, 60), 30, "1", kTeal);
    sbsScreen(p, QRectF(90, 60, 380, 230));
    // The caption starts at 330 to clear the stand, whose foot lies 24 below the screen's bottom
    // edge, at 314.
    label(p, QRectF(90, 330, 380, 50), "3D · Side-by-Side", 30, kDim);
    arrow(p, QPointF(490, 200), QPointF(560, 270), kDim);
    badge(p, QPointF(500, 330), 30, "2", kTeal);
    keyboard(p, QRectF(550, 290, 220, 160), 1, 5, kGold);
    p.end();
    return img;
}

QImage cableRequired() {
    QImage img;
    QPainter p;
    canvas(p, img);
    glasses(p, 190, 150, 280, false, kInk);
    // The cable from the glasses down to a computer port.
    p.setPen(QPen(QColor(200, 190, 230), 10, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    // Starts by the end of the right temple and ends inside the plug, which is drawn over the
    // cable's round cap. Cable end, plug, tip and port are all centred on y = 330 and have to move
    // together.
    cable.moveTo(330, 125);
    cable.cubicTo(420, 120, 380, 330, 520, 330);
    p.drawPath(cable);
    // The plug.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 190, 230));
    p.drawRoundedRect(QRectF(515, 312, 60, 36), 8, 8);
    p.setBrush(QColor(60, 52, 92));
    p.drawRoundedRect(QRectF(575, 320, 22, 20), 6, 6);
    // The computer's side with its port.
    p.setBrush(QColor(70, 60, 104));
    p.drawRoundedRect(QRectF(610, 250, 140, 170), 14, 14);
    p.setBrush(QColor(20, 14, 36));
    // The port begins at x = 597, exactly where the plug's tip ends, and overlaps the computer's
    // left edge at 610.
    p.drawRoundedRect(QRectF(597, 318, 30, 24), 8, 8);
    warning(p, QPointF(470, 200), 100);
    // What helps: a direct DisplayPort-capable port or a newer HDMI cable.
    for (int i = 0; i < 2; ++i) {
        const double y = 400 + i * 56;
        p.setPen(QPen(kGreen, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(70, y + 24), QPointF(84, y + 38));
        p.drawLine(QPointF(84, y + 38), QPointF(108, y + 10));
        // The text is drawn with the green pen of the tick beside it. The two rows start at 400
        // and 456, so the second ends at 506, within the canvas.
        p.setFont(font(30));
        p.drawText(QRectF(124, y, 500, 50), Qt::AlignLeft | Qt::AlignVCenter,
                   i == 0 ? "USB-C · DisplayPort 1.2+" : "HDMI 2.0+");
    }
    // Painting is finished before the image is handed to the caller, while the painter's target is
    // still in place.
    p.end();
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when it is
    // constructed; with this one no display is needed. The application in turn must exist before
    // text is drawn.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = activate3DMode().save(dir + "/activate-3d-mode.png");
    // save() stands before `&& ok` so that each picture is still written after an earlier one
    // failed; the other order would skip it. The folder must already exist, as save() does not
    // create it.
    ok =
        activate3DModeAndPressKey().save(dir + "/activate-3d-mode-and-press-on-keyboard.png") && ok;
    ok = activateSbsOnDisplayAndPressKey().save(
             dir + "/activate-sbs-on-display-and-press-on-keyboard.png") &&
         ok;
    ok = cableRequired().save(dir + "/cable-required.png") && ok;
    return ok ? 0 : 1;
}
