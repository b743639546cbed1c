/*
 * Checks that the resource directory is absolute, holds the font and icon licence files, and is
 * the base that resourcePath() joins names to.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/ResourcePaths.h"

namespace ovistra::platform {
namespace {

TEST(ResourcePaths, BuildTreeResourcesNotTheWorkingDirectory) {
    const auto dir = resourceDir();
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(resourcePath("fonts/OFL.txt"))) << dir;
    EXPECT_TRUE(std::filesystem::is_regular_file(resourcePath("icons/LICENSE"))) << dir;
    EXPECT_EQ(resourcePath("icons/outline/pin.svg"), dir / "icons" / "outline" / "pin.svg");
    // Canonical forms are compared, so a symlink or ".." cannot hide that both are one directory.
    EXPECT_NE(std::filesystem::weakly_canonical(dir),
              std::filesystem::weakly_canonical(std::filesystem::current_path()));
}

}  // namespace
}  // namespace ovistra::platform
