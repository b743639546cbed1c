/*
 * Renders on-screen messages to pixel buffers and checks them by size, alpha and rough colour
 * counts, so the tests do not depend on the exact shapes of a font. Further tests cover the size
 * limits and the sample dump, whose failures are looked up in the application log. One test
 * changes the working directory of the whole process and has to put it back.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <QImage>

#include "common/AppLog.h"
#include "engine/OSDMessages.h"
#include "engine/OSDRaster.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

TEST(OSDRaster, FontSizeFollowsTheEyeHeightWithAFloor) {
    struct Case {
        int eyeHeight;
        double fontSize;
    };
    // The size is 0.028 of the eye height: 1080 x 0.028 = 30.24. A height of 400 would give 11.2
    // but gets the 13.44 of 480, and 0 gets the size for 1080.
    for (const Case& c : {Case{400, 13.44}, Case{480, 13.44}, Case{1080, 30.24}, Case{0, 30.24},
                          Case{2160, 60.48}}) {
        EXPECT_NEAR(OSDRaster::fontSize(c.eyeHeight), c.fontSize, 1e-9) << c.eyeHeight;
    }
}

// Counts pixels that are clearly text (near-white) and clearly bar (gold: red high, blue low).
struct Inks {
    int text = 0;
    int gold = 0;
};
// The blue limits (above 200, below 150) keep a pixel from counting as both inks, and blended edge
// pixels between them count as neither.
Inks inks(const QImage& pill) {
    Inks out;
    for (int y = 0; y < pill.height(); ++y) {
        for (int x = 0; x < pill.width(); ++x) {
            const QColor c = QColor::fromRgba(pill.pixel(x, y));
            if (c.alpha() > 200 && c.red() > 200 && c.green() > 200 && c.blue() > 200) {
                ++out.text;
            }
            if (c.alpha() > 200 && c.red() > 200 && c.blue() < 150) {
                ++out.gold;
            }
        }
    }
    return out;
}

TEST(OSDRaster, PillHasTextBarAndTransparentCorners) {
    struct Case {
        const char* name;
        QString text;
        std::optional<double> level;
        int minGold;  // pixels of the gold fill
        int maxGold;
    };
    // The levels match the depth over 5: 1.5 / 5 = 0.3 and 6.5 / 5 = 1.3. The gold ranges are wide
    // on purpose, as they only tell a dot, a part and a full bar apart.
    const Case cases[] = {
        {"no level", osdtext::pinOnTop(AppLanguage::en, true), std::nullopt, 0, 0},
        {"level 0 still draws a dot", osdtext::depth(AppLanguage::en, 0.0), 0.0, 1, 30},
        {"level 0.3", osdtext::depth(AppLanguage::en, 1.5), 0.3, 30, 200},
        {"level 1.3 fills the bar", osdtext::depth(AppLanguage::en, 6.5), 1.3, 150, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBufferRef pill = OSDRaster::make(c.text, OSDStyle::status, c.level, 1080);
        ASSERT_TRUE(pill);
        const QImage image = OSDRaster::toImage(*pill);
        EXPECT_GT(image.width(), image.height());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded, transparent corner";
        // Mid-left inside the pill: the dark fill at alpha 0.78 (199).
        EXPECT_NEAR(qAlpha(image.pixel(6, image.height() / 2)), 199, 6);
        const Inks found = inks(image);
        EXPECT_GT(found.text, 40) << "text pixels are present";
        EXPECT_GE(found.gold, c.minGold);
        EXPECT_LE(found.gold, c.maxGold);
        const double fs = OSDRaster::fontSize(1080);
        // One line of text plus 0.42 of the font size above and below: 30.24 + 2 x 12.7 = 55.64,
        // cut to 55.
        EXPECT_GE(image.height(), static_cast<int>(2 * fs * 0.42 + fs));
    }
}

TEST(OSDRaster, TooLargeMessagesGetNoPill) {
    EXPECT_FALSE(OSDRaster::make(QString(400, QChar('W')), OSDStyle::status, std::nullopt, 1080));
    // The font size alone would be 40000 x 0.028 = 1120 here.
    EXPECT_FALSE(OSDRaster::make("Depth", OSDStyle::status, std::nullopt, 40000))
        << "taller than 1023";
    EXPECT_TRUE(OSDRaster::make("", OSDStyle::status, std::nullopt, 1080))
        << "an empty text is an empty pill";
}

TEST(OSDRaster, DumpSamplesWritesEveryPng) {
    const auto dir = test::outputDir() / "osd-samples";
    EXPECT_TRUE(OSDRaster::dumpSamples(dir));
    for (const char* name :
         {"status-en", "status-th", "edge-th", "lower-th", "hint-en", "hint-th", "pin-th"}) {
        SCOPED_TRACE(name);
        QImage image;
        ASSERT_TRUE(image.load(
            QString::fromStdString((dir / (std::string("osd-") + name + ".png")).string())));
        // The pill sits at (40, 40) on a grey canvas 80 pixels larger.
        EXPECT_EQ(image.pixel(5, 5), qRgb(115, 128, 140));
        // 80 is the canvas margin, so the pill itself must be wider than 50.
        EXPECT_GT(image.width(), 80 + 50);
        EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), image.pixel(5, 5));
    }
}

// No folder must not mean the working directory, and a folder that cannot be written must not be
// logged as written.
TEST(OSDRaster, DumpSamplesWritesNothingWithoutAFolderAndSaysWhatFailed) {
    const auto before = std::filesystem::current_path();
    // An empty folder as working directory makes a file written to a relative path show up.
    test::TempDir cwd;
    std::filesystem::current_path(cwd.path());
    EXPECT_FALSE(OSDRaster::dumpSamples(""));
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
    // Restored before the temporary folder goes away. The checks above are EXPECT, not ASSERT, so
    // a failure still reaches this line.
    std::filesystem::current_path(before);
    EXPECT_NE(AppLog::tail(4096).value_or("").find("osd TEST: FAILED: no folder given"),
              std::string::npos);

    test::TempDir dir;
    // A plain file in the place of a parent folder makes the write fail whatever the user's
    // permissions are.
    test::writeFile(dir.path() / "file", "not a folder");
    EXPECT_FALSE(OSDRaster::dumpSamples(dir.path() / "file" / "samples"));
    const std::string log = AppLog::tail(8192).value_or("");
    EXPECT_NE(log.find("osd TEST: hint-en FAILED: cannot write"), std::string::npos);
    EXPECT_EQ(log.find("\xE2\x86\x92 " + (dir.path() / "file" / "samples").string()),
              std::string::npos);
}

}  // namespace
}  // namespace ovistra
