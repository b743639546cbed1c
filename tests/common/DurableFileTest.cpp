#include "common/DurableFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <functional>
#include <regex>
#include <set>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/DurableFileCalls.h"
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
    OVISTRA_NEED_TMPFS();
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::Tmpfs disk(dir.path() / "disk", 64 * 1024);
        ASSERT_TRUE(disk.ok() || !c.onTmpfs) << disk.why();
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

// A link to a device or FIFO is not a file to replace: renaming over its target would, as root,
// replace the node itself (a settings file linked to /dev/zero would take /dev/zero with it). A
// FIFO standing at the path itself is only a name in our folder and is replaced.
TEST(DurableFile, ALinkToANonRegularFileIsRefusedAndANonRegularFileInPlaceIsReplaced) {
    TempDir dir;
    const auto fifo = dir.path() / "node" / "fifo";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto link = dir.path() / "settings.json";
    fs::create_symlink(fifo, link);

    const FileWriteResult refused = replaceFileDurably(link, "{}");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error.find("not a regular file"), std::string::npos) << refused.error;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(namesIn(fifo.parent_path()), (std::set<std::string>{"fifo"}));
    EXPECT_FALSE(replaceFileDurablyWithCopy(link, link));

    const auto record = dir.path() / "display-changes.json";
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    ASSERT_TRUE(replaceFileDurably(record, "[]"));
    EXPECT_TRUE(fs::is_regular_file(record));
    EXPECT_EQ(readFile(record), "[]");
}

// The real calls, each noted as "<call> <path>" with paths below `root` and a temporary file's
// number left out; a run of writes to one file is noted once.
class RecordedCalls {
public:
    explicit RecordedCalls(const fs::path& root) : saved_(durableFileCalls()) {
        // Descriptors name the canonical path, arguments the one the test gave.
        roots_ = {root.string() + "/", fs::canonical(root).string() + "/"};
        calls_.clear();
        durableFileCalls() = {
            [](int fd, const void* data, std::size_t size) {
                note("write " + pathOf(fd));
                return ::write(fd, data, size);
            },
            [](int fd) {
                note("fsync " + pathOf(fd));
                return ::fsync(fd);
            },
            [](const char* from, const char* to) {
                note("rename " + shown(from) + " " + shown(to));
                return ::rename(from, to);
            },
            [](const char* path) {
                note("unlink " + shown(path));
                return ::unlink(path);
            },
        };
    }
    ~RecordedCalls() { durableFileCalls() = saved_; }
    RecordedCalls(const RecordedCalls&) = delete;
    RecordedCalls& operator=(const RecordedCalls&) = delete;

    static const std::vector<std::string>& calls() { return calls_; }

private:
    static void note(const std::string& call) {
        if (calls_.empty() || calls_.back() != call || call.rfind("write ", 0) != 0) {
            calls_.push_back(call);
        }
    }
    static std::string pathOf(int fd) {
        char path[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
        return shown(n > 0 ? std::string(path, static_cast<std::size_t>(n)) : link);
    }
    static std::string shown(std::string path) {
        for (const std::string& root : roots_) {
            if (path.rfind(root, 0) == 0) {
                path.erase(0, root.size());
                break;
            }
        }
        return std::regex_replace(path, std::regex(R"(\.tmp-[0-9]+-[0-9]+$)"), ".tmp");
    }

    static inline std::vector<std::string> roots_;
    static inline std::vector<std::string> calls_;
    DurableFileCalls saved_;
};

// The order that survives a power cut at any moment: the new bytes are on disk before the rename
// makes them the file, and the folder that lists the rename (or the removal) is synced after it,
// before the caller is told the change is made. A link is replaced in its target's folder, and
// that is the folder synced.
TEST(DurableFile, SyncsTheDataBeforeTheRenameAndTheFolderAfterIt) {
    struct Case {
        const char* what;
        std::function<FileWriteResult(const fs::path& root)> change;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a replace",
         [](const fs::path& root) {
             return replaceFileDurably(root / "config/settings.json", "{}");
         },
         {"write config/.settings.json.tmp", "fsync config/.settings.json.tmp",
          "rename config/.settings.json.tmp config/settings.json", "fsync config"}},
        {"a replace with a copy of a file of several blocks",
         [](const fs::path& root) {
             writeFile(root / "model.onnx", std::string(3 << 20, 'm'));
             return replaceFileDurablyWithCopy(root / "config/settings.json", root / "model.onnx");
         },
         {"write config/.settings.json.tmp", "fsync config/.settings.json.tmp",
          "rename config/.settings.json.tmp config/settings.json", "fsync config"}},
        {"a replace through a link into another folder",
         [](const fs::path& root) {
             fs::create_directories(root / "dotfiles");
             writeFile(root / "dotfiles/settings.json", "{}");
             fs::remove(root / "config/settings.json");
             fs::create_symlink(root / "dotfiles/settings.json", root / "config/settings.json");
             return replaceFileDurably(root / "config/settings.json", R"({"a": 1})");
         },
         {"write dotfiles/.settings.json.tmp", "fsync dotfiles/.settings.json.tmp",
          "rename dotfiles/.settings.json.tmp dotfiles/settings.json", "fsync dotfiles"}},
        {"a removal",
         [](const fs::path& root) { return removeFileDurably(root / "config/settings.json"); },
         {"unlink config/settings.json", "fsync config"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir.path() / "config");
        writeFile(dir.path() / "config/settings.json", "old");
        std::vector<std::string> calls;
        {
            RecordedCalls recorded(dir.path());
            const FileWriteResult r = c.change(dir.path());
            EXPECT_TRUE(r.ok()) << r.error;
            calls = RecordedCalls::calls();
        }
        EXPECT_EQ(calls, c.calls);
    }
}

}  // namespace
}  // namespace ovistra
