#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "ui/kit/ShadowPainter.h"

namespace ovistra::ui {
namespace {

// The shadow of a wide rounded rectangle, built from a narrow one, is pixel for pixel the
// shadow of the whole shape: at whole and fractional positions and pixel ratios, for blurs that
// reach further than the corners and for corner radii larger than half the height.
TEST(ShadowPainterRoundedRect, IsTheShadowOfTheWholeShape) {
    struct Case {
        QRectF rect;
        double corner;
        double blur;
        qreal dpr;
    };
    const Case cases[] = {
        {{20, 30, 600, 50}, 14, 13, 1.0},  {{20.5, 30.25, 600, 50}, 14, 18, 1.0},
        {{20, 30, 333.3, 40}, 30, 6, 2.0}, {{12, 16, 480, 44}, 14, 15.5, 1.5},
        {{20, 30, 90, 50}, 14, 13, 1.0},  // too narrow to stretch: the shape's own shadow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.width() << " blur " << c.blur << " @" << c.dpr);
        const QColor color = QColor::fromRgbF(0.62, 0.44, 0.98, 0.6);
        const auto draw = [&](bool stretched) {
            QImage img(QSize(700, 140) * c.dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(c.dpr);
            img.fill(Qt::black);
            QPainter p(&img);
            if (stretched) {
                ShadowPainter::paintRoundedRect(p, c.rect, c.corner, color, c.blur, {0, 3});
            } else {
                const double rr = std::min(c.corner, std::min(c.rect.width(), c.rect.height()) / 2);
                QPainterPath shape;
                shape.addRoundedRect(c.rect, rr, rr);
                ShadowPainter::paint(p, shape, color, c.blur, {0, 3});
            }
            return img;
        };
        const QImage whole = draw(false);
        EXPECT_EQ(draw(true), whole);
        // Something was drawn: the middle below the shape is tinted.
        EXPECT_NE(
            whole.pixelColor(int(c.rect.center().x() * c.dpr), int((c.rect.bottom() + 4) * c.dpr)),
            QColor(Qt::black));
    }
}

}  // namespace
}  // namespace ovistra::ui
