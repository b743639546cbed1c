#include "common/BoundedFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "support/TestSupport.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using Outcome = BoundedRead::Outcome;

// Every kind of entry a settings file or a record may turn out to be. A FIFO is never opened
// (opening one for reading waits for a writer, for good); /dev/zero never ends; neither may take
// more than the cap's memory or any time.
TEST(BoundedFile, ReadsOnlyARegularFileWithinItsCap) {
    constexpr std::uint64_t kCap = 16;
    test::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        Outcome outcome;
        std::string bytes;   // when read
        std::string reason;  // when not
    };
    const Case cases[] = {
        {"regular", [](const fs::path& p) { test::writeFile(p, R"({"a":1})"); }, Outcome::read,
         R"({"a":1})", ""},
        {"empty", [](const fs::path& p) { test::writeFile(p, ""); }, Outcome::read, "", ""},
        {"exactly the cap", [](const fs::path& p) { test::writeFile(p, std::string(16, 'x')); },
         Outcome::read, std::string(16, 'x'), ""},
        {"one byte too large", [](const fs::path& p) { test::writeFile(p, std::string(17, 'x')); },
         Outcome::tooLarge, "", "is too large (17 bytes; at most 16)"},
        {"link to a regular file",
         [&](const fs::path& p) {
             test::writeFile(dir.path() / "target", "[]");
             fs::create_symlink(dir.path() / "target", p);
         },
         Outcome::read, "[]", ""},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         Outcome::special, "", "is a FIFO, not a regular file"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         Outcome::special, "", "is a link to a character device (/dev/zero), not a regular file"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, Outcome::notRegular, "",
         "is a folder, not a regular file"},
        {"missing", [](const fs::path&) {}, Outcome::missing, "", ""},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); },
         Outcome::missing, "", ""},
        // A mode of 000 does not stop root, under whom the tests may run: a loop of links is
        // unreadable for everyone.
        {"unreadable", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         Outcome::unreadable, "", "cannot be read: Too many levels of symbolic links"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / ("file" + std::to_string(++n) + ".json");
        c.make(file);
        const BoundedRead r = readFileBounded(file, kCap);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.bytes, c.bytes);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(r.leaveInPlace(), c.outcome == Outcome::special);
    }
}

// A file whose size reads as 0 but that has content (as /proc files do) is read all the same, up
// to the cap: the size the system gives is only a hint.
TEST(BoundedFile, TheSizeGivenIsOnlyAHint) {
    const BoundedRead status = readFileBounded("/proc/self/status", FileCap::systemText);
    ASSERT_TRUE(status.ok()) << status.reason;
    EXPECT_NE(status.bytes.find("Name:"), std::string::npos);
    const BoundedRead cut = readFileBounded("/proc/self/status", 8);
    EXPECT_EQ(cut.outcome, Outcome::tooLarge);
    EXPECT_TRUE(cut.bytes.empty());
}

// A damaged file is kept under a name of its own, never over one kept before.
TEST(BoundedFile, CorruptAsideNamesNeverOverwriteAnEarlierOne) {
    test::TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    const fs::path first = corruptAsideName(file);
    const std::string name = first.filename().string();
    ASSERT_EQ(name.rfind("settings.json.corrupt-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("settings.json.corrupt-yyyyMMdd-HHmmss").size()) << name;
    test::writeFile(first, "one");
    const fs::path second = corruptAsideName(file);
    EXPECT_NE(second, first);
    test::writeFile(second, "two");
    EXPECT_NE(corruptAsideName(file), second);
}

}  // namespace
}  // namespace ovistra
