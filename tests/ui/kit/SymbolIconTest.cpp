/*
 * Checks that the symbol table and the icon files agree, then renders a few symbols and reads back
 * their pixels to see that the requested tint reaches them.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/kit/KitTestSupport.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/SymbolMap.h"

namespace ovistra::ui {
namespace {

TEST(SymbolMap, IsSortedAndEveryIconLoads) {
    const auto& all = SymbolMap::all();
    // Without this an empty table would pass, since both loops would have nothing to check.
    ASSERT_FALSE(all.empty());
    for (size_t i = 1; i < all.size(); ++i) {
        // Strictly less, so a repeated name fails as well as a misplaced one.
        EXPECT_LT(all[i - 1].first, all[i].first) << "sorted and unique at " << all[i].first;
    }
    for (const auto& [name, file] : all) {
        // Built from pointer and length, so the name need not end in a null character.
        const QString n = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
        EXPECT_TRUE(SymbolIcon::exists(n)) << name << " -> " << file;
        EXPECT_EQ(SymbolMap::iconFile(name), file);
    }
}

TEST(SymbolMap, UnknownNamesDrawNothing) {
    EXPECT_FALSE(SymbolMap::iconFile("no.such.symbol"));
    EXPECT_FALSE(SymbolIcon::exists(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(SymbolIcon::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::white, 1).isNull());
}

TEST(SymbolIcon, IsTintedAtDrawTime) {
    struct Case {
        const char* name;
        QColor tint;
    };
    for (const Case& c : {Case{"play.fill", QColor(230, 184, 89)}, Case{"eyeglasses", Qt::white},
                          Case{"stop.fill", QColor(0, 200, 120)}}) {
        const QPixmap pm = SymbolIcon::pixmap(QString::fromLatin1(c.name), 48, c.tint, 1.0);
        ASSERT_FALSE(pm.isNull()) << c.name;
        const QImage img = pm.toImage();
        int opaque = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                // Soft edges are partly transparent, and their colour is rounded when the alpha is
                // divided out again; full pixels carry the tint itself.
                if (px.alpha() == 255) {
                    ++opaque;
                    EXPECT_LT(test::colorDistance(px, c.tint), 2) << c.name;
                }
            }
        }
        // A fully transparent picture would skip every colour check above and pass unnoticed.
        EXPECT_GT(opaque, 20) << c.name << " draws something";
    }
}

}  // namespace
}  // namespace ovistra::ui
