#include "ui/kit/PanelBackground.h"

#include <QImageReader>
#include <QPainter>
#include <QRadialGradient>

#include "platform/ResourcePaths.h"
#include "ui/kit/Theme.h"

namespace ovistra::ui {

namespace {
constexpr double kDotStart = 5, kDotOddStart = 16, kDotStep = 22, kDotSize = 1.5;
constexpr double kPurpleGlowRadius = 760, kGoldGlowRadius = 820;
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
        for (double x = (row % 2 == 0) ? kDotStart : kDotOddStart; x < size.width(); x += kDotStep) {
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
        const QSizeF scaled = QSizeF(wallpaper.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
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

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(at(QColor(Qt::white), 0.04));
    for (const QPointF& d : dotOrigins(r.size())) {
        p.drawEllipse(QRectF(r.topLeft() + d, QSizeF(kDotSize, kDotSize)));
    }
    p.restore();
}

void PanelBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), wallpaper());
}

}  // namespace ovistra::ui
