/*
 * Holds each PNG of the application icon against its SVG, drawn afresh at the same size, and saves
 * a copy of the PNG to the test output directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "platform/ResourcePaths.h"
#include "support/TestSupport.h"

namespace ovistra::ui {
namespace {

// A resource that is not found gives a null string, from which no valid renderer or image can be
// loaded, so the assertions after each load report it.
QString resource(const std::string& relative) {
    const auto path = platform::findResource(relative);
    return path ? QString::fromStdString(path->string()) : QString();
}

// The application icon: every drawn size is there, square, transparent in its rounded corners
// and solid in the middle, and still the picture its SVG draws (a changed drawing needs
// scripts/render-app-icon.sh).
TEST(AppIcon, EverySizeIsTheDrawingAtThatSize) {
    QSvgRenderer svg(resource("icons/app/ovistra.svg"));
    ASSERT_TRUE(svg.isValid());
    const auto dir = test::outputDir() / "icon";
    std::filesystem::create_directories(dir);
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(side);
        const QImage png(resource("icons/app/ovistra-" + std::to_string(side) + ".png"));
        ASSERT_FALSE(png.isNull());
        ASSERT_EQ(png.size(), QSize(side, side));
        EXPECT_EQ(png.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(png.pixelColor(side - 1, side - 1).alpha(), 0);
        EXPECT_EQ(png.pixelColor(side / 2, side / 4).alpha(), 255);

        QImage drawn(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the drawing leaves the corners uncovered.
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, side, side));
        p.end();
        // Both images need the same unpremultiplied format before their channels can be compared.
        const QImage a = png.convertToFormat(QImage::Format_ARGB32);
        const QImage b = drawn.convertToFormat(QImage::Format_ARGB32);
        int worst = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb pa = a.pixel(x, y);
                const QRgb pb = b.pixel(x, y);
                // Keeps the largest difference in a single channel over the whole image: red 120
                // against 126 and alpha 255 against 253 count as 6.
                worst = std::max(
                    {worst, std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                     std::abs(qBlue(pa) - qBlue(pb)), std::abs(qAlpha(pa) - qAlpha(pb))});
            }
        }
        // Leaves room for small rendering differences, but a single pixel beyond 8 of 255 fails
        // the size.
        EXPECT_LE(worst, 8);
        png.save(
            QString::fromStdString((dir / ("ovistra-" + std::to_string(side) + ".png")).string()));
    }
}

}  // namespace
}  // namespace ovistra::ui
