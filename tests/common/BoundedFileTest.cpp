#include "common/BoundedFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "common/BoundedFileCalls.h"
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

// The read under the bounded reader, swapped for one that counts what the file gave. As an
// endless file it gives whatever is asked, until far past any cap, so a reader that stops
// bounding ends all the same and shows how much it took.
class CountedReads {
public:
    explicit CountedReads(bool endless) : saved_(boundedFileCalls()) {
        given_ = 0;
        endless_ = endless;
        boundedFileCalls().read = [](int fd, void* data, std::size_t size) -> ssize_t {
            if (!endless_) {
                const ssize_t n = ::read(fd, data, size);
                given_ += n > 0 ? static_cast<std::uint64_t>(n) : 0;
                return n;
            }
            if (given_ >= kEndlessUntil) {
                return 0;
            }
            std::memset(data, 'x', size);
            given_ += size;
            return static_cast<ssize_t>(size);
        };
    }
    ~CountedReads() { boundedFileCalls() = saved_; }
    CountedReads(const CountedReads&) = delete;
    CountedReads& operator=(const CountedReads&) = delete;

    std::uint64_t given() const { return given_; }

    static constexpr std::uint64_t kEndlessUntil = 1 << 20;

private:
    BoundedFileCalls saved_;
    static inline std::uint64_t given_ = 0;
    static inline bool endless_ = false;
};

// "At most cap + 1 bytes are read": a file that keeps growing while it is read (here one that
// never ends, behind a size of 4 bytes) costs cap + 1 bytes and is refused as too large; a file
// within the cap is read whole and no further.
TEST(BoundedFile, NeverReadsMoreThanOneBytePastTheCap) {
    constexpr std::uint64_t kCap = 4096;
    test::TempDir dir;
    const fs::path small = dir.path() / "small.json";
    test::writeFile(small, "[1] ");
    const fs::path full = dir.path() / "full.json";
    test::writeFile(full, std::string(kCap, 'y'));
    {
        const CountedReads reads(true);
        const BoundedRead r = readFileBounded(small, kCap);
        EXPECT_EQ(r.outcome, Outcome::tooLarge);
        EXPECT_EQ(r.reason, "is too large (more than 4096 bytes, still growing while read)");
        EXPECT_LE(reads.given(), kCap + 1);
    }
    {
        const CountedReads reads(false);
        const BoundedRead r = readFileBounded(full, kCap);
        EXPECT_EQ(r.outcome, Outcome::read);
        EXPECT_EQ(r.bytes.size(), kCap);
        EXPECT_EQ(reads.given(), kCap);
    }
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
