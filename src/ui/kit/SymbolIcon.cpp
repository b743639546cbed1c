/*
 * Turns a symbol name into a tinted pixmap and draws it centred in a box. A name goes through
 * SymbolMap to an SVG file, whose parsed renderer is kept; the rendered result then goes into a
 * pixmap cache limited by total pixels. Both caches are shared static state without a lock, so
 * calls belong on the GUI thread, where QPixmap is used.
 */
#include "ui/kit/SymbolIcon.h"

#include <cmath>
#include <map>
#include <memory>

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "common/AppLog.h"
#include "platform/ResourcePaths.h"
#include "ui/kit/SymbolMap.h"

namespace ovistra::ui {

namespace {

// Renderers parsed once per symbol name and kept for the process (null when the name is unknown
// or its file cannot be read; that is logged once).
QSvgRenderer* renderer(const QString& name) {
    static std::map<QString, std::unique_ptr<QSvgRenderer>> loaded;
    // A stored null counts as found, so a failed name is neither loaded nor logged again.
    if (auto it = loaded.find(name); it != loaded.end()) return it->second.get();
    std::unique_ptr<QSvgRenderer> r;
    const std::string key = name.toStdString();
    if (const auto file = SymbolMap::iconFile(key)) {
        const auto path = platform::resourcePath("icons/" + std::string(*file));
        r = std::make_unique<QSvgRenderer>(QString::fromStdString(path.string()));
        if (!r->isValid()) r.reset();
    }
    if (!r) AppLog::write("symbol not available: " + key);
    return loaded.emplace(name, std::move(r)).first->second.get();
}

// Small tinted icons; the cost is the pixel count.
QCache<QString, QPixmap>& pixmapCache() {
    static QCache<QString, QPixmap> c(2 * 1024 * 1024);
    return c;
}

}  // namespace

bool SymbolIcon::exists(const QString& name) {
    return renderer(name) != nullptr;
}

QPixmap SymbolIcon::pixmap(const QString& name, double logicalSize, const QColor& tint,
                           double devicePixelRatio) {
    QSvgRenderer* r = renderer(name);
    // Rounding up avoids a pixmap smaller than asked for: 16.8 at ratio 1.5 is 25.2, so 26 pixels.
    // A size of zero or less gives a null pixmap.
    const int px = static_cast<int>(std::ceil(logicalSize * devicePixelRatio));
    if (!r || px <= 0) return {};
    // The ratio is needed beside the pixel size: 20 at ratio 1 and 10 at ratio 2 are both 20
    // pixels but differ in logical size.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(name)
                            .arg(px)
                            .arg(tint.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    if (QPixmap* cached = pixmapCache().object(key)) return *cached;

    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and leftover alpha would be tinted along with the icon.
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        r->render(&p, QRectF(0, 0, px, px));
        // Tint at draw time: the icon's own colour is replaced, its coverage kept.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(img.rect(), tint);
    }
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(devicePixelRatio);
    // QCache owns the copy and may delete it at once or on a later insert, so the local pixmap is
    // returned instead of the cached pointer.
    pixmapCache().insert(key, new QPixmap(pm), px * px);
    return pm;
}

void SymbolIcon::paint(QPainter& p, const QRectF& box, const QString& name, const QColor& tint) {
    const double side = std::min(box.width(), box.height());
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, side, tint, dpr);
    if (pm.isNull()) return;
    // Centring uses the rounded-up size, not side: 26 pixels at ratio 1.5 are about 17.33 wide,
    // not 16.8.
    const QSizeF logical(pm.width() / dpr, pm.height() / dpr);
    p.drawPixmap(
        QPointF(box.center().x() - logical.width() / 2, box.center().y() - logical.height() / 2),
        pm);
}

}  // namespace ovistra::ui
