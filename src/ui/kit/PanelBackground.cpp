#include "ui/kit/PanelBackground.h"

#include <cmath>

#include <QImageReader>
#include <QPainter>
#include <QRadialGradient>

#include "platform/ResourcePaths.h"
#include "ui/kit/Theme.h"

namespace ovistra::ui {

namespace {
constexpr double kDotStart = 5, kDotOddStart = 16, kDotStep = 22, kDotSize = 1.5;
constexpr double kPurpleGlowRadius = 760, kGoldGlowRadius = 820;

QColor dotColor() {
    return at(QColor(Qt::white), 0.04);
}

// One period of the staggered grid (a dot of an even row and one of an odd row) in device
// pixels, for a pattern fill: one fill instead of an antialiased ellipse per dot. Null when the
// period is not a whole number of device pixels at `dpr`, where a tiled pattern would drift.
QImage dotTile(qreal dpr) {
    const double w = 2 * (kDotOddStart - kDotStart) * dpr, h = 2 * kDotStep * dpr;
    if (std::abs(w - std::round(w)) > 1e-9 || std::abs(h - std::round(h)) > 1e-9 ||
        std::abs(kDotStep * dpr - std::round(kDotStep * dpr)) > 1e-9) {
        return {};
    }
    QImage tile(static_cast<int>(std::round(w)), static_cast<int>(std::round(h)),
                QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.scale(dpr, dpr);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    for (const QPointF& d : PanelBackground::dotOrigins(QSizeF(w / dpr, h / dpr))) {
        p.drawEllipse(QRectF(d, QSizeF(kDotSize, kDotSize)));
    }
    return tile;
}

void paintDots(QPainter& p, const QRectF& r) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    static qreal tileDpr = 0;
    static QImage tile;
    if (dpr != tileDpr) {
        tile = dotTile(dpr);
        tileDpr = dpr;
    }
    const QTransform& world = p.worldTransform();
    // The pattern only lines up with the grid on whole device pixels, unrotated and unscaled.
    const QPointF corner = world.map(r.topLeft()) * dpr;
    const bool aligned = world.type() <= QTransform::TxTranslate &&
                         std::abs(corner.x() - std::round(corner.x())) < 1e-9 &&
                         std::abs(corner.y() - std::round(corner.y())) < 1e-9;
    if (!tile.isNull() && aligned) {
        QBrush pattern(tile);
        pattern.setTransform(QTransform::fromTranslate(r.left(), r.top()).scale(1 / dpr, 1 / dpr));
        p.fillRect(r, pattern);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    for (const QPointF& d : PanelBackground::dotOrigins(r.size())) {
        p.drawEllipse(QRectF(r.topLeft() + d, QSizeF(kDotSize, kDotSize)));
    }
}
}  // namespace

PanelBackground::PanelBackground(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelBackground"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage PanelBackground::loadWallpaper(const std::filesystem::path& path) {
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    return reader.read();  // null on a missing or undecodable file
}

const QImage& PanelBackground::wallpaper() {
    static const QImage image =
        loadWallpaper(platform::resourcePath("assets/images/app-wallpaper.jpg"));
    return image;
}

std::vector<QPointF> PanelBackground::dotOrigins(QSizeF size) {
    std::vector<QPointF> dots;
    int row = 0;
    for (double y = kDotStart; y < size.height(); y += kDotStep, ++row) {
        for (double x = (row % 2 == 0) ? kDotStart : kDotOddStart; x < size.width();
             x += kDotStep) {
            dots.emplace_back(x, y);
        }
    }
    return dots;
}

void PanelBackground::paint(QPainter& p, const QRectF& r, const QImage& wallpaper) {
    p.save();
    p.setClipRect(r);
    if (!wallpaper.isNull()) {
        // Scaled to fill: aspect kept, the overflow cropped, centred.
        const QSizeF scaled =
            QSizeF(wallpaper.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(r.center().x() - scaled.width() / 2,
                            r.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, wallpaper);
        p.restore();
        return;
    }
    QLinearGradient base(r.topLeft(), r.bottomLeft());
    base.setColorAt(0, Theme::bg());
    base.setColorAt(1, Theme::bgDeep());
    p.fillRect(r, base);

    QRadialGradient purple(r.topLeft(), kPurpleGlowRadius);
    purple.setColorAt(0, at(Theme::purple(), 0.14));
    purple.setColorAt(1, at(Theme::purple(), 0.0));
    p.fillRect(r, purple);

    QRadialGradient gold(r.bottomRight(), kGoldGlowRadius);
    gold.setColorAt(0, at(Theme::gold(), 0.06));
    gold.setColorAt(1, at(Theme::gold(), 0.0));
    p.fillRect(r, gold);

    paintDots(p, r);
    p.restore();
}

const QPixmap& PanelBackground::Kept::at(QSize size, qreal dpr, const QImage& wallpaper) {
    if (size == size_ && dpr == dpr_ && wallpaper.cacheKey() == wallpaperKey_ &&
        !pixmap_.isNull()) {
        return pixmap_;
    }
    size_ = size;
    dpr_ = dpr;
    wallpaperKey_ = wallpaper.cacheKey();
    pixmap_ = QPixmap();
    if (size.isEmpty()) {
        return pixmap_;
    }
    pixmap_ = QPixmap(QSize(static_cast<int>(std::ceil(size.width() * dpr)),
                            static_cast<int>(std::ceil(size.height() * dpr))));
    pixmap_.setDevicePixelRatio(dpr);
    pixmap_.fill(Theme::bgDeep());  // what a wallpaper that does not cover would leave
    QPainter p(&pixmap_);
    paint(p, QRectF(QPointF(0, 0), QSizeF(size)), wallpaper);
    return pixmap_;
}

const QPixmap& PanelBackground::pictureAt(QSize size) {
    return kept_.at(size, devicePixelRatioF(), wallpaper());
}

void PanelBackground::paintEvent(QPaintEvent*) {
    const QPixmap& picture = kept_.at(size(), devicePixelRatioF(), wallpaper());
    // The painter is clipped to the region being repainted: only that much is copied.
    QPainter p(this);
    p.drawPixmap(QPointF(0, 0), picture);
}

}  // namespace ovistra::ui
