#include <cmath>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "support/TestSupport.h"
#include "ui/kit/KitTestSupport.h"
#include "ui/kit/PanelBackground.h"
#include "ui/kit/Theme.h"

namespace ovistra::ui {
namespace {

using test::colorDistance;

TEST(PanelBackgroundDots, SitOnTheStaggeredGrid) {
    const std::vector<QPointF> expected = {{5, 5},   {27, 5},  {49, 5},  {71, 5},  {93, 5},
                                           {16, 27}, {38, 27}, {60, 27}, {82, 27}, {5, 49},
                                           {27, 49}, {49, 49}, {71, 49}, {93, 49}};
    EXPECT_EQ(PanelBackground::dotOrigins({100, 50}), expected);
}

TEST(PanelBackgroundDots, EdgeSizes) {
    struct Case {
        QSizeF size;
        size_t dots;
    };
    for (const Case& c : {Case{{100, 5}, 0}, Case{{100, 4}, 0}, Case{{5, 100}, 0}, Case{{0, 0}, 0},
                          Case{{6, 6}, 1}, Case{{17, 28}, 2}, Case{{16, 28}, 1}}) {
        EXPECT_EQ(PanelBackground::dotOrigins(c.size).size(), c.dots)
            << c.size.width() << "x" << c.size.height();
    }
}

TEST(PanelBackgroundWallpaper, MissingOrUndecodableFileGivesNone) {
    test::TempDir dir;
    EXPECT_TRUE(PanelBackground::loadWallpaper(dir.path() / "app-wallpaper.jpg").isNull());
    test::writeFile(dir.path() / "broken.jpg", "\xFF\xD8\xFF\xE0 not really a jpeg");
    EXPECT_TRUE(PanelBackground::loadWallpaper(dir.path() / "broken.jpg").isNull());

    QImage good(40, 20, QImage::Format_RGB32);
    good.fill(QColor(10, 200, 30));
    ASSERT_TRUE(good.save(QString::fromStdString((dir.path() / "good.jpg").string())));
    const QImage loaded = PanelBackground::loadWallpaper(dir.path() / "good.jpg");
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), QSize(40, 20));
}

TEST(PanelBackgroundPaint, GradientFallbackAndWallpaperFill) {
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&img);
        PanelBackground::paint(p, img.rect(), QImage());
    }
    img.save(QString::fromStdString((test::outputDir() / "kit-panel-background.png").string()));
    // The gradient, then the purple glow from the top-left and the gold one from the
    // bottom-right, each fading linearly to clear at its radius.
    auto expected = [](QPointF pt) {
        const double t = pt.y() / 300.0;
        QColor c = mix(Theme::bg(), Theme::bgDeep(), t);
        const double dPurple = std::hypot(pt.x(), pt.y());
        const double dGold = std::hypot(400 - pt.x(), 300 - pt.y());
        c = test::over(c, at(Theme::purple(), 0.14 * std::max(0.0, 1 - dPurple / 760)));
        return test::over(c, at(Theme::gold(), 0.06 * std::max(0.0, 1 - dGold / 820)));
    };
    for (QPoint pt : {QPoint(1, 1), QPoint(399, 299), QPoint(200, 150), QPoint(399, 1)}) {
        EXPECT_LT(colorDistance(img.pixelColor(pt), expected(pt)), 3) << pt.x() << "," << pt.y();
    }
    // A dot is lighter than the ground beside it.
    EXPECT_GT(img.pixelColor(27, 5).lightness(), img.pixelColor(38, 5).lightness());

    QImage wall(200, 100, QImage::Format_RGB32);
    wall.fill(QColor(200, 20, 20));
    QImage filled(300, 300, QImage::Format_ARGB32_Premultiplied);
    filled.fill(Qt::black);
    {
        QPainter p(&filled);
        PanelBackground::paint(p, filled.rect(), wall);
    }
    // Scaled to fill: no black border anywhere.
    for (QPoint pt : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 299), QPoint(299, 299)}) {
        EXPECT_LT(colorDistance(filled.pixelColor(pt), QColor(200, 20, 20)), 3);
    }
}

// The background as drawn afresh at `size`, as the widget must show it.
QImage drawnAfresh(QSize size, qreal dpr = 1.0) {
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::black);
    QPainter p(&img);
    PanelBackground::paint(p, QRectF(QPointF(0, 0), QSizeF(size)), QImage());
    return img;
}

// What the widget paints in `region` (the rest stays black), at its own size.
QImage painted(PanelBackground& w, const QRegion& region) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    // The region's corner lands at the target offset: kept where it lies in the widget.
    w.render(&img, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The widget draws its picture once per size and repaints strips of it from there: a repaint
// after a resize shows the new size's gradient and glows, never the old picture's.
TEST(PanelBackgroundPaint, RepaintsComeFromOnePicturePerSize) {
    PanelBackground w;
    const QSize sizes[] = {{400, 300}, {400, 300}, {520, 300}, {520, 340}, {400, 300}};
    qint64 previousKey = 0;
    QSize previousSize;
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        w.resize(size);
        const QImage whole = painted(w, QRegion(w.rect()));
        const qint64 key = w.keptPicture().cacheKey();
        EXPECT_EQ(key == previousKey, size == previousSize);
        EXPECT_EQ(whole, drawnAfresh(size).convertToFormat(whole.format()));

        // A strip across the gold glow's corner, repainted alone.
        const QRect strip(size.width() - 120, size.height() - 40, 120, 40);
        const QImage part = painted(w, QRegion(strip));
        EXPECT_EQ(w.keptPicture().cacheKey(), key);
        EXPECT_EQ(part.copy(strip), whole.copy(strip));
        EXPECT_EQ(part.pixelColor(strip.left() - 1, strip.top()), QColor(Qt::black));
        previousKey = key;
        previousSize = size;
    }
}

// The dots are laid as one repeating pattern where the grid's period is whole device pixels
// and one by one elsewhere: both put the same dots on the same grid.
TEST(PanelBackgroundPaint, DotsSitOnTheGridAtEveryPixelRatio) {
    const QSize size(200, 120);
    for (const qreal dpr : {1.0, 2.0, 1.5, 1.25}) {
        SCOPED_TRACE(dpr);
        const QImage img = drawnAfresh(size, dpr);
        const auto dots = PanelBackground::dotOrigins(QSizeF(size));
        for (const QPointF& d : dots) {
            const QPointF centre = d + QPointF(0.75, 0.75);
            if (centre.x() + 11 >= size.width()) {
                continue;
            }
            // Lighter than the ground halfway to the next dot of its row.
            EXPECT_GT(test::pixelAt(img, centre).lightness(),
                      test::pixelAt(img, centre + QPointF(11, 0)).lightness())
                << d.x() << "," << d.y();
        }
        // Between rows nothing is drawn: the ground is smooth there.
        for (int x = 0; x + 1 < size.width(); ++x) {
            EXPECT_LE(colorDistance(test::pixelAt(img, QPointF(x, 16)),
                                    test::pixelAt(img, QPointF(x + 1, 16))),
                      1)
                << x;
        }
    }
}

}  // namespace
}  // namespace ovistra::ui
