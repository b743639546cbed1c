#include "common/DurableFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>

#include "support/TestSupport.h"
#include "support/Tmpfs.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::TempDir;
using test::writeFile;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t modeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 0777;
}

// A process-wide file size limit for the life of the object, with SIGXFSZ ignored, so that a
// write past it fails with EFBIG instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit before_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST(DurableFile, ReplacesTheFileWholeAndLeavesNothingBeside) {
    TempDir dir;
    const auto file = dir.path() / "settings.json";
    ASSERT_TRUE(replaceFileDurably(file, "first")) << "a new file";
    EXPECT_EQ(readFile(file), "first");
    const std::string big(3 << 20, 'b');  // more than any one write call takes in one go
    const FileWriteResult r = replaceFileDurably(file, big);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(readFile(file), big);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"settings.json"}));

    const auto source = dir.path() / "model.onnx";
    writeFile(source, std::string(5 << 20, 'm'));
    ASSERT_TRUE(replaceFileDurablyWithCopy(file, source));
    EXPECT_EQ(readFile(file), readFile(source));
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"settings.json", "model.onnx"}));

    ASSERT_TRUE(removeFileDurably(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(removeFileDurably(file)) << "nothing to remove is success";
}

// Every way a write can fail leaves the old file byte for byte, no temporary file, and says
// why.
TEST(DurableFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFileAndSaysWhy) {
    const std::string old = R"({"maxFPS": 60})";
    const std::string fresh(6000, 'n');  // two pages: room for one page cuts it short
    struct Case {
        const char* what;
        bool onTmpfs;
        std::function<void(test::Tmpfs&)> arrange;
        std::function<FileWriteResult(const fs::path&)> replace;
        const char* reason;
    };
    const Case cases[] = {
        {"a file size limit", false, [](test::Tmpfs&) {},
         [&](const fs::path& f) {
             FileSizeLimit limit(4096);
             return replaceFileDurably(f, fresh);
         },
         "File too large"},
        {"a full disk", true, [](test::Tmpfs& t) { ASSERT_TRUE(t.fill()); },
         [&](const fs::path& f) { return replaceFileDurably(f, fresh); },
         "No space left on device"},
        {"room for part of the file", true,
         [](test::Tmpfs& t) { ASSERT_TRUE(t.fill(t.blockSize())); },
         [&](const fs::path& f) { return replaceFileDurably(f, fresh); },
         "No space left on device"},
        {"a copy with room for part of it", true,
         [](test::Tmpfs& t) { ASSERT_TRUE(t.fill(t.blockSize())); },
         [&](const fs::path& f) {
             const auto source = f.parent_path().parent_path() / "source";
             writeFile(source, fresh);
             return replaceFileDurablyWithCopy(f, source);
         },
         "No space left on device"},
    };
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::Tmpfs disk(dir.path() / "disk", 64 * 1024);
        if (c.onTmpfs && !disk.ok()) {
            skipped = disk.why();
            continue;
        }
        const fs::path folder = c.onTmpfs ? disk.path() : dir.path() / "plain";
        fs::create_directories(folder);
        const auto file = folder / "settings.json";
        writeFile(file, old);
        ASSERT_NO_FATAL_FAILURE(c.arrange(disk));
        const FileWriteResult r = c.replace(file);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_NE(r.errnum, 0);
        EXPECT_EQ(readFile(file), old);
        auto names = namesIn(folder);
        names.erase(".fill");
        EXPECT_EQ(names, std::set<std::string>{"settings.json"}) << "no temporary file left";
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << "the full-disk cases need a tmpfs, which could not be mounted (" << skipped
                     << "); the tests run as root in CI";
    }
}

TEST(DurableFile, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    // A non-empty folder where the file should be: nothing can be renamed over it.
    const auto target = dir.path() / "remote_devices.json";
    fs::create_directories(target);
    writeFile(target / "inside", "kept");
    const FileWriteResult r = replaceFileDurably(target, "[]", 0600);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.errnum, EISDIR) << r.error;
    EXPECT_NE(r.error.find("Is a directory"), std::string::npos) << r.error;
    EXPECT_EQ(readFile(target / "inside"), "kept");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"remote_devices.json"}));
}

// The paired phones' keys are secrets: their file is 0600 from its first byte, whatever the
// umask; other files keep the mode the user gave them.
TEST(DurableFile, ModesAreExactForSecretsAndKeptOtherwise) {
    TempDir dir;
    const mode_t umaskBefore = ::umask(0);
    const auto secret = dir.path() / "remote_devices.json";
    ASSERT_TRUE(replaceFileDurably(secret, "[]", 0600));
    EXPECT_EQ(modeOf(secret), 0600u);

    const auto settings = dir.path() / "settings.json";
    writeFile(settings, "{}");
    ::chmod(settings.c_str(), 0640);
    ASSERT_TRUE(replaceFileDurably(settings, R"({"a": 1})"));
    EXPECT_EQ(modeOf(settings), 0640u);
    ::umask(umaskBefore);
}

// A settings file kept in a dotfiles folder and linked in stays a link to the replaced file.
TEST(DurableFile, ALinkedFileIsReplacedThroughTheLink) {
    TempDir dir;
    const auto real = dir.path() / "dotfiles" / "settings.json";
    fs::create_directories(real.parent_path());
    writeFile(real, "{}");
    const auto link = dir.path() / "settings.json";
    fs::create_symlink(real, link);
    ASSERT_TRUE(replaceFileDurably(link, R"({"a": 1})"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), R"({"a": 1})");
    EXPECT_EQ(namesIn(real.parent_path()), (std::set<std::string>{"settings.json"}));
}

}  // namespace
}  // namespace ovistra
