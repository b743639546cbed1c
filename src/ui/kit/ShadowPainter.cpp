#include "ui/kit/ShadowPainter.h"

#include <cmath>
#include <vector>

#include <QBuffer>
#include <QCache>
#include <QDataStream>
#include <QImage>
#include <QPainter>

namespace ovistra::ui {

namespace {

// About 200 small control shadows; each entry is weighed by its pixel count.
constexpr int kCacheCostPixels = 4 * 1024 * 1024;

QCache<QByteArray, QImage>& cache() {
    static QCache<QByteArray, QImage> c(kCacheCostPixels);
    return c;
}

std::vector<float> gaussianKernel(double sigma) {
    const int half = std::max(1, static_cast<int>(std::ceil(sigma * 3.0)));
    std::vector<float> k(2 * half + 1);
    double sum = 0.0;
    for (int i = -half; i <= half; ++i) {
        const double v = std::exp(-(i * i) / (2.0 * sigma * sigma));
        k[i + half] = static_cast<float>(v);
        sum += v;
    }
    for (float& v : k) v = static_cast<float>(v / sum);
    return k;
}

// Blurs the alpha plane of a Format_Alpha8 image in place, rows then columns.
void blurAlpha(QImage& img, double sigma) {
    const auto k = gaussianKernel(sigma);
    const int half = static_cast<int>(k.size() / 2);
    const int w = img.width(), h = img.height();
    std::vector<float> line(std::max(w, h));
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            float acc = 0.f;
            for (int i = -half; i <= half; ++i) {
                const int xx = x + i;
                if (xx >= 0 && xx < w) acc += row[xx] * k[i + half];
            }
            line[x] = acc;
        }
        for (int x = 0; x < w; ++x) row[x] = static_cast<uchar>(std::lround(line[x]));
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            float acc = 0.f;
            for (int i = -half; i <= half; ++i) {
                const int yy = y + i;
                if (yy >= 0 && yy < h) acc += img.scanLine(yy)[x] * k[i + half];
            }
            line[y] = acc;
        }
        for (int y = 0; y < h; ++y) img.scanLine(y)[x] = static_cast<uchar>(std::lround(line[y]));
    }
}

}  // namespace

void ShadowPainter::paint(QPainter& p, const QPainterPath& shape, const QColor& color,
                          double radius, QPointF offset) {
    if (color.alpha() == 0 || shape.isEmpty()) return;
    if (radius <= 0.0) {
        p.fillPath(shape.translated(offset), color);
        return;
    }
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QRectF bounds = shape.boundingRect();
    const double margin = reach(radius);
    const QPainterPath local = shape.translated(-bounds.topLeft() + QPointF(margin, margin));

    QByteArray key;
    {
        QDataStream s(&key, QIODevice::WriteOnly);
        s << local << radius << dpr;
    }
    QImage* mask = cache().object(key);
    if (mask == nullptr) {
        const QSize size(static_cast<int>(std::ceil((bounds.width() + 2 * margin) * dpr)),
                         static_cast<int>(std::ceil((bounds.height() + 2 * margin) * dpr)));
        auto img = std::make_unique<QImage>(size, QImage::Format_Alpha8);
        img->fill(0);
        {
            QPainter mp(img.get());
            mp.setRenderHint(QPainter::Antialiasing);
            mp.scale(dpr, dpr);
            mp.fillPath(local, Qt::black);
        }
        blurAlpha(*img, radius * 0.5 * dpr);
        img->setDevicePixelRatio(dpr);
        mask = img.get();
        cache().insert(key, img.release(), size.width() * size.height());
    }
    // Tint: the colour drawn through the blurred alpha.
    QImage tinted(mask->size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(dpr);
    tinted.fill(color);
    {
        QPainter tp(&tinted);
        tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tp.drawImage(QPointF(0, 0), *mask);
    }
    p.drawImage(bounds.topLeft() - QPointF(margin, margin) + offset, tinted);
}

void ShadowPainter::clearCache() { cache().clear(); }

}  // namespace ovistra::ui
