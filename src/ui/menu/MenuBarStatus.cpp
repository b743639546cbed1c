/*
 * Turns application state into what the tray shows: a status sentence, a remote line and an icon.
 * The overloads taking AppState only read its values and pass them on to overloads of plain
 * values, which hold the decisions. trayIconFace() chooses a symbol and an optional number, and
 * trayIcon() has renderTrayIcon() draw that face once per size.
 */
#include "ui/menu/MenuBarStatus.h"

#include <cmath>

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "common/Localized.h"
#include "engine/LiveStats.h"
#include "session/AppState.h"
#include "ui/kit/SymbolIcon.h"

namespace ovistra::menu {

QString fpsText(double renderFPS) {
    // NaN and infinity have no integer value and casting them is undefined, so they show as 0.
    if (!std::isfinite(renderFPS)) {
        return QStringLiteral("0");
    }
    // Rounds before the cast, which alone would cut 59.9 down to 59.
    return QString::number(static_cast<long long>(std::round(renderFPS)));
}

TrayIconFace trayIconFace(const AppStatus& status, bool remoteScreenMode, bool monitorEnabled,
                          double renderFPS) {
    // Only the running kind counts: while starting or waiting, the face is the eyeglasses without
    // a number, even in remote mode.
    const bool running = status.kind() == AppStatus::Kind::running;
    if (running && remoteScreenMode) {
        TrayIconFace face{QStringLiteral("iphone.gen3"), std::nullopt};
        if (monitorEnabled) {
            face.fpsText = fpsText(renderFPS);
        }
        return face;
    }
    if (running && monitorEnabled) {
        return {QStringLiteral("eyeglasses"), fpsText(renderFPS)};
    }
    return {QStringLiteral("eyeglasses"), std::nullopt};
}

TrayIconFace trayIconFace(const AppState& state) {
    return trayIconFace(state.status(), state.remoteScreenMode(), state.monitorEnabled(),
                        state.stats().renderFPS());
}

QString statusLine(const AppStatus& status, bool autoStartWaiting, bool autoStartEffective,
                   AppLanguage lang) {
    using K = AppStatus::Kind;
    switch (status.kind()) {
        case K::idle:
            // Tested first, so the waiting text wins when both flags are set.
            if (autoStartWaiting) {
                return localized(
                    lang,
                    "Waiting for 3D Mode on the glasses \u2014 converting will start automatically",
                    "กำลังรอโหมด 3D บนแว่น \u2014 จะเริ่มแปลงภาพโดยอัตโนมัติ");
            }
            if (autoStartEffective) {
                return localized(lang,
                                 "Ready \u2014 will start converting when glasses are connected",
                                 "พร้อม \u2014 จะเริ่มแปลงภาพเมื่อเชื่อมต่อแว่น");
            }
            return localized(lang, "Ready", "พร้อม");
        case K::needsPermission:
            return localized(lang, "Needs Screen Recording permission", "ต้องการสิทธิ์บันทึกหน้าจอ");
        case K::starting:
            return localized(lang, "Starting\u2026", "กำลังเริ่ม\u2026");
        case K::running:
            return localized(lang, "Converting to 3D SBS", "กำลังแปลงเป็น 3D SBS");
        case K::waitingOutput:
            return localized(lang, "Output/glasses unplugged \u2014 will resume when reconnected",
                             "จอแสดงผล/แว่นถูกถอดออก \u2014 จะทำงานต่อเมื่อเชื่อมต่อใหม่");
        case K::waitingSource:
            return localized(lang, "Source display unplugged \u2014 will resume when reconnected",
                             "จอต้นทางถูกถอดออก \u2014 จะทำงานต่อเมื่อเชื่อมต่อใหม่");
        case K::waitingRemote:
            return localized(lang,
                             "Waiting for the smartphone \u2014 will resume when it reconnects",
                             "กำลังรอสมาร์ทโฟน \u2014 จะทำงานต่อเมื่อเชื่อมต่อใหม่");
        case K::needsGlasses3D:
            return localized(
                lang,
                "Enable 3D Mode / Full-SBS on your glasses, then press Start again. For a 3D "
                "projector or TV, set 3D Format to Half-SBS instead.",
                "เปิดโหมด 3D / Full-SBS บนแว่น แล้วกดเริ่มอีกครั้ง สำหรับโปรเจกเตอร์หรือทีวี 3D "
                "ให้ตั้งรูปแบบ 3D เป็น Half-SBS แทน");
        case K::error:
            // Only the label is translated; the message follows as the status carries it.
            return localized(lang, "Error", "ข้อผิดพลาด") + QStringLiteral(": ") + status.message();
    }
    return {};
}

QString statusLine(const AppState& state) {
    return statusLine(state.status(), state.autoStartWaiting(), state.autoStartEffective(),
                      state.language());
}

QString remoteLine(const RemotePhase& phase, AppLanguage lang) {
    using K = RemotePhase::Kind;
    // The prefix stays English in both languages; only what follows it is translated.
    QString prefix = QStringLiteral("Remote: ");
    switch (phase.kind) {
        case K::confirm:
            return prefix + localized(lang, "confirm the device", "ยืนยันอุปกรณ์");
        case K::connected:
            return prefix + phase.description;
        case K::noGlasses:
            return prefix + phase.description +
                   localized(lang, " \u2014 no glasses on the smartphone",
                             " \u2014 ไม่มีแว่นที่สมาร์ทโฟน");
        case K::dropped:
            return prefix + localized(lang, "connection lost", "การเชื่อมต่อขาดหาย");
        // Both kinds share one text: menuEntries() adds this line only while the remote mode is
        // on, where "off" reads as still waiting.
        case K::off:
        case K::waiting:
            return prefix + localized(lang, "waiting for the smartphone", "กำลังรอสมาร์ทโฟน");
    }
    return prefix;
}

QImage renderTrayIcon(const TrayIconFace& face, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(255, 255, 255);
    if (!face.fpsText) {
        ui::SymbolIcon::paint(p, QRectF(0, 0, side, side), face.symbol, ink);
        return image;
    }
    // Symbol in the upper part, the number below it: both must read at 22 px panels.
    const double symbolSide = side * 0.5;
    // The symbol takes the top half, centred: at a side of 22 it is an 11 px square starting at x
    // = 5.5.
    ui::SymbolIcon::paint(p, QRectF((side - symbolSide) / 2, 0, symbolSide, symbolSide),
                          face.symbol, ink);
    QFont font;
    font.setBold(true);
    // Half the side, so 11 at 22 px and 8 at 16 px; the floor of 6 matters only below a side of
    // 12.
    font.setPixelSize(std::max(6, static_cast<int>(side * 0.5)));
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    QFontMetricsF metrics(font);
    const QRectF textBox(0, side * 0.5, side, side * 0.5);
    double width = metrics.horizontalAdvance(*face.fpsText);
    // Three digits and more are squeezed into the icon's width rather than cut off.
    if (width > side) {
        // Text width grows about in line with font size, so one division is enough: an 11 px font
        // measuring 26.4 on a side of 22 gives 9.17, cut to 9. The floor of 5 takes precedence
        // over fitting the width.
        font.setPixelSize(std::max(5, static_cast<int>(font.pixelSize() * side / width)));
        metrics = QFontMetricsF(font);
        // Measured again because the centring below uses the width, ascent and descent of the
        // final font.
        width = metrics.horizontalAdvance(*face.fpsText);
    }
    QPainterPath path;
    // Centres the line's full height in the lower half: with a box from 11 to 22, ascent 10 and
    // descent 3, the baseline is 11 + (11 + 10 - 3) / 2 = 20, so the text spans 10 to 23 around
    // the box's middle of 16.5.
    const double baseline =
        textBox.top() + (textBox.height() + metrics.ascent() - metrics.descent()) / 2;
    path.addText(QPointF((side - width) / 2, baseline), font, *face.fpsText);
    // The outline grows with the icon, 4 px at 64, but never gets thinner than 1 px.
    p.setPen(QPen(QColor(0, 0, 0, 200), std::max(1.0, side / 16.0)));
    p.setBrush(Qt::NoBrush);
    // The outline goes first: it is centred on the glyph edge, and the fill then covers its inner
    // half so the digits keep their full thickness.
    p.drawPath(path);
    p.fillPath(path, ink);
    return image;
}

QIcon trayIcon(const TrayIconFace& face, const QIcon& appIcon) {
    if (!ui::SymbolIcon::exists(face.symbol)) {
        return appIcon;
    }
    QIcon icon;
    // Each size is drawn afresh instead of scaled from one picture, since font size and outline
    // width have their own lower limits.
    for (int side : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(renderTrayIcon(face, side)));
    }
    return icon;
}

}  // namespace ovistra::menu
