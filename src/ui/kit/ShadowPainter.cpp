/*
 * Draws soft shadows by blurring a shape's coverage into an alpha mask, tinting the mask and
 * drawing it under the caller's offset. Masks are cached without colour or position, so the costly
 * blur is shared by equal shapes wherever they are painted. Wide rounded rectangles go further: a
 * narrow mask is blurred and its middle column repeated to the full width. The cache is a plain
 * process-wide static without a lock.
 */
#include "ui/kit/ShadowPainter.h"

#include <cmath>
#include <cstring>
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

// Weights reach three sigmas to each side: a sigma of 2 gives half = 6 and 13 weights. Sigma must
// be above zero, which holds because a radius of zero or less never gets as far as the blur.
std::vector<float> gaussianKernel(double sigma) {
    const int half = std::max(1, static_cast<int>(std::ceil(sigma * 3.0)));
    std::vector<float> k(2 * half + 1);
    double sum = 0.0;
    for (int i = -half; i <= half; ++i) {
        const double v = std::exp(-(i * i) / (2.0 * sigma * sigma));
        k[i + half] = static_cast<float>(v);
        sum += v;
    }
    // Dividing by the sum makes the weights add up to 1, so fully covered areas keep their alpha.
    for (float& v : k) v = static_cast<float>(v / sum);
    return k;
}

// Blurs the alpha plane of a Format_Alpha8 image in place, rows then columns.
void blurAlpha(QImage& img, double sigma) {
    // A Gaussian splits into a horizontal and a vertical pass, so each pixel costs two runs of the
    // kernel instead of its square.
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
                // Samples beyond the image count as transparent and the weights are not rescaled.
                if (xx >= 0 && xx < w) acc += row[xx] * k[i + half];
            }
            // Results wait in a separate line, because the pixels that follow still need the
            // unblurred neighbours.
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

// The blurred alpha of `shape` with room for its reach, kept by shape, radius and pixel ratio.
const QImage& blurredMask(const QPainterPath& shape, double radius, double dpr) {
    const QRectF bounds = shape.boundingRect();
    const double margin = ShadowPainter::reach(radius);
    // Moving the shape to a fixed corner keeps its position out of the key, so a control that
    // moves finds its mask again.
    const QPainterPath local = shape.translated(-bounds.topLeft() + QPointF(margin, margin));

    QByteArray key;
    {
        QDataStream s(&key, QIODevice::WriteOnly);
        s << local << radius << dpr;
    }
    QImage* mask = cache().object(key);
    if (mask == nullptr) {
        // The margin is added on both sides before scaling: a width of 100 with a margin of 10 at
        // ratio 2 makes 240 pixels.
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
        // Sigma is half the radius, in device pixels: a radius of 8 at ratio 2 blurs with sigma 8.
        blurAlpha(*img, radius * 0.5 * dpr);
        // Set only after painting. A painter on an image that already had the ratio would apply it
        // on top of the explicit scale.
        img->setDevicePixelRatio(dpr);
        mask = img.get();
        cache().insert(key, img.release(), size.width() * size.height());
    }
    return *mask;
}

// The colour drawn through `mask` with its corner at `corner`.
void drawTinted(QPainter& p, const QImage& mask, QPointF corner, const QColor& color) {
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(mask.devicePixelRatio());
    tinted.fill(color);
    {
        QPainter tp(&tinted);
        // DestinationIn multiplies the filled colour by the mask's alpha, so a translucent colour
        // keeps its own alpha as well.
        tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tp.drawImage(QPointF(0, 0), mask);
    }
    p.drawImage(corner, tinted);
}

double deviceRatio(const QPainter& p) {
    return p.device() ? p.device()->devicePixelRatioF() : 1.0;
}

}  // namespace

void ShadowPainter::paint(QPainter& p, const QPainterPath& shape, const QColor& color,
                          double radius, QPointF offset) {
    if (color.alpha() == 0 || shape.isEmpty()) return;
    // Without blur the shadow is the shape itself, filled sharply at the offset.
    if (radius <= 0.0) {
        p.fillPath(shape.translated(offset), color);
        return;
    }
    const QImage& mask = blurredMask(shape, radius, deviceRatio(p));
    const double margin = reach(radius);
    // The mask starts one margin above and left of the shape, so its corner is moved back by that
    // much.
    drawTinted(p, mask, shape.boundingRect().topLeft() - QPointF(margin, margin) + offset, color);
}

void ShadowPainter::paintRoundedRect(QPainter& p, const QRectF& r, double cornerRadius,
                                     const QColor& color, double radius, QPointF offset) {
    // A corner cannot exceed half the shorter side: 12 on a height of 20 becomes 10.
    const double rr = std::min(cornerRadius, std::min(r.width(), r.height()) / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(r, rr, rr);
    const double dpr = deviceRatio(p);
    const double margin = reach(radius);
    // Columns further than the corner and the blur's reach from both ends are all alike.
    const double extraPx = std::floor((r.width() - 2 * (rr + margin + 2)) * dpr);
    // At ratio 1, a width of 200 with corner 10 and margin 12 leaves 200 - 2 * 24 = 152 spare
    // columns. With less than one to spare, the whole shape is blurred instead.
    if (color.alpha() == 0 || radius <= 0.0 || extraPx < 1) {
        paint(p, shape, color, radius, offset);
        return;
    }
    QPainterPath narrowShape;
    // Only whole device pixels are taken out, so the right edge keeps its position within a pixel
    // and its antialiasing.
    narrowShape.addRoundedRect(QRectF(r.x(), r.y(), r.width() - extraPx / dpr, r.height()), rr, rr);
    const QImage& narrow = blurredMask(narrowShape, radius, dpr);
    const int extra = static_cast<int>(extraPx);
    // In that example the narrow mask is 48 + 24 = 72 wide and split at 36, inside the uniform
    // middle. Each row becomes 36 copied bytes, 152 repeats of the middle one and the last 36,
    // together 224 = 200 + 24. Alpha8 holds one byte per pixel, so pixel counts serve as byte
    // counts.
    const int split = narrow.width() / 2;
    QImage mask(narrow.width() + extra, narrow.height(), QImage::Format_Alpha8);
    for (int y = 0; y < narrow.height(); ++y) {
        const uchar* from = narrow.constScanLine(y);
        uchar* to = mask.scanLine(y);
        std::memcpy(to, from, split);
        std::memset(to + split, from[split], extra);
        std::memcpy(to + split + extra, from + split, narrow.width() - split);
    }
    mask.setDevicePixelRatio(dpr);
    drawTinted(p, mask, r.topLeft() - QPointF(margin, margin) + offset, color);
}

void ShadowPainter::clearCache() {
    cache().clear();
}

}  // namespace ovistra::ui
