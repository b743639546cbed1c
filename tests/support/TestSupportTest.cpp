#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

namespace ovistra {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Going, a TempDir takes everything in it along, unreadable and read-only folders too, and
// changes nothing its links lead to: through a link to /dev/null, a root run once made the
// machine's /dev/null 0766.
TEST(TempDir, RemovesItsFoldersWithoutChangingWhatItsLinksLeadTo) {
    const test::TempDir outside;
    const fs::path file = outside.path() / "file";
    const fs::path folder = outside.path() / "folder";
    test::writeFile(file, "outside");
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(file.c_str(), 0440), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0550), 0);

    fs::path inside;
    {
        std::optional<test::TempDir> dir(std::in_place);
        inside = dir->path();
        fs::create_symlink(file, inside / "to-file");
        fs::create_symlink(folder, inside / "to-folder");
        fs::create_directories(inside / "locked" / "deeper");
        test::writeFile(inside / "locked" / "deeper" / "kept", "x");
        fs::create_symlink(file, inside / "locked" / "deeper" / "to-file");
        ASSERT_EQ(::chmod((inside / "locked" / "deeper").c_str(), 0), 0);
        ASSERT_EQ(::chmod((inside / "locked").c_str(), 0500), 0);
        dir.reset();
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(inside)));
    EXPECT_EQ(modeOf(file), 0440u);
    EXPECT_EQ(modeOf(folder), 0550u);
    EXPECT_EQ(test::readFile(file), "outside");
}

}  // namespace
}  // namespace ovistra
