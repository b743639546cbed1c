#include "ui/dialogs/IllustrationLoader.h"

#include <gtest/gtest.h>
#include <QImage>

#include "platform/ResourcePaths.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

void writePng(const std::filesystem::path& path, QColor colour) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

TEST(IllustrationLoader, ResourcesFirstThenCachedFallbackOnlyWhenMissing) {
    test::TempDir dir;
    const auto images = dir.path() / "resources";
    const auto fallback = dir.path() / "fallback";
    writePng(images / "a.png", Qt::red);
    writePng(fallback / "a.png", Qt::blue);
    writePng(fallback / "b.png", Qt::green);
    test::writeFile(images / "broken.png", "not a png");
    writePng(fallback / "broken.png", Qt::blue);

    IllustrationLoader loader(images, fallback);
    EXPECT_EQ(loader.load("a").pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(loader.load("b").pixelColor(0, 0), QColor(Qt::green));
    // A file in the resources that cannot be read does not send the loader elsewhere.
    EXPECT_TRUE(loader.load("broken").isNull());

    // Loaded once, served from memory afterwards.
    std::filesystem::remove(images / "a.png");
    std::filesystem::remove(fallback / "b.png");
    EXPECT_EQ(loader.load("a").pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(loader.load("b").isNull());

    // A failed name is tried again on the next call.
    EXPECT_TRUE(loader.load("late").isNull());
    writePng(images / "late.png", Qt::yellow);
    EXPECT_EQ(loader.load("late").pixelColor(0, 0), QColor(Qt::yellow));

    // Without a fallback folder (release builds) only the resources count.
    IllustrationLoader release(images);
    EXPECT_TRUE(release.load("b").isNull());

    // Names never reach outside the folders.
    writePng(dir.path() / "outside.png", Qt::white);
    for (const char* bad : {"../outside", "", "sub/x", ".hidden"}) {
        EXPECT_TRUE(loader.load(bad).isNull()) << bad;
    }
}

TEST(IllustrationLoader, TheFourIllustrationsShipWithTheResources) {
    IllustrationLoader loader(platform::resourcePath("assets/images"));
    for (const char* name : {"activate-3d-mode", "activate-3d-mode-and-press-on-keyboard",
                             "activate-sbs-on-display-and-press-on-keyboard", "cable-required"}) {
        const QImage image = loader.load(name);
        ASSERT_FALSE(image.isNull()) << name;
        // Drawn at twice the 396 x 264 frame so they stay sharp on scaled screens.
        EXPECT_EQ(image.size(), QSize(792, 528)) << name;
    }
}

}  // namespace
}  // namespace ovistra
