#include "engine/DepthModelCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "common/DurableFileCalls.h"

#include "platform/DepthError.h"
#include "support/LogMark.h"
#include "support/TestSupport.h"
#include "support/Tmpfs.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
const fs::path kTinyModel = fs::path(OVISTRA_TEST_MODEL_DIR) / "tiny-16x12-w3.onnx";

class DepthModelCacheTest : public testing::Test {
protected:
    DepthModelCacheTest() { fs::copy_file(kTinyModel, source.path() / "DepthCoreF16Fast.onnx"); }
    fs::path package() const { return source.path() / "DepthCoreF16Fast.onnx"; }
    // The cache in the case's own data folder, as the application keeps it in $XDG_DATA_HOME.
    fs::path compile(const fs::path& file) const {
        return DepthModelCache::compileIfNeeded(file, data.path() / "Vantor");
    }

    test::TempDir data;
    test::TempDir source;
};

TEST_F(DepthModelCacheTest, CopiesOnceIntoTheVantorFolderWithAStamp) {
    const fs::path cached = compile(package());
    EXPECT_EQ(cached, data.path() / "Vantor" / "DepthCoreF16Fast.onnx");
    EXPECT_EQ(test::readFile(cached), test::readFile(package()));
    EXPECT_TRUE(fs::exists(data.path() / "Vantor" / "DepthCoreF16Fast.onnx.stamp"));

    // unchanged source: the cached copy is used as it is
    const auto written = fs::last_write_time(cached);
    fs::last_write_time(cached, written - std::chrono::hours(1));
    EXPECT_EQ(compile(package()), cached);
    EXPECT_EQ(fs::last_write_time(cached), written - std::chrono::hours(1));
}

TEST_F(DepthModelCacheTest, StaleOrUnreadableCopiesAreReplaced) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& cached, const fs::path& stamp)> spoil;
    };
    const Case cases[] = {
        {"source replaced",
         [this](const fs::path&, const fs::path&) {
             // another valid model under the same name
             test::writeFile(
                 package(),
                 test::readFile(*DepthModelCache::locatePackage("DepthCoreF16Fast.onnx")));
         }},
        {"source touched",
         [this](const fs::path&, const fs::path&) {
             fs::last_write_time(package(),
                                 fs::last_write_time(package()) + std::chrono::seconds(5));
         }},
        {"cache truncated",
         [](const fs::path& cached, const fs::path&) { fs::resize_file(cached, 100); }},
        {"cache not a model",
         [](const fs::path& cached, const fs::path&) { test::writeFile(cached, "junk"); }},
        {"stamp missing", [](const fs::path&, const fs::path& stamp) { fs::remove(stamp); }},
        {"stamp garbled",
         [](const fs::path&, const fs::path& stamp) {
             test::writeFile(stamp, "size=1 mtime=2\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path cached = compile(package());
        const fs::path stamp = cached.parent_path() / "DepthCoreF16Fast.onnx.stamp";
        c.spoil(cached, stamp);
        EXPECT_EQ(compile(package()), cached);
        EXPECT_EQ(test::readFile(cached), test::readFile(package()));
        // and it is now current
        const auto t = fs::last_write_time(cached);
        EXPECT_EQ(compile(package()), cached);
        EXPECT_EQ(fs::last_write_time(cached), t);
    }
}

// The cache is a convenience: a data folder that is full, read-only or no folder at all costs the
// copy, never the model. The package is used where it is, which is said once per package.
TEST_F(DepthModelCacheTest, AnUnwritableCacheUsesThePackageWhereItIs) {
    OVISTRA_NEED_TMPFS();
    struct Case {
        const char* name;
        std::function<void(test::Tmpfs&)> spoil;  // makes the data folder unfit
        const char* why;                          // in the line
    };
    const Case cases[] = {
        {"full", [](test::Tmpfs& disk) { ASSERT_TRUE(disk.fill()); }, "No space left on device"},
        {"read-only", [](test::Tmpfs& disk) { ASSERT_TRUE(disk.setReadOnly(true)); },
         "Read-only file system"},
        {"a file where the folder should be",
         [](test::Tmpfs& disk) { test::writeFile(disk.path() / "Vantor", "a file"); },
         "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A package of its own per case: the line is said once per package and process.
        test::TempDir home;
        const fs::path package = home.path() / "DepthCoreF16Fast.onnx";
        fs::copy_file(kTinyModel, package);
        test::Tmpfs disk(home.path() / "data", 64 * 1024);
        ASSERT_TRUE(disk.ok()) << disk.why();
        ASSERT_NO_FATAL_FAILURE(c.spoil(disk));
        const test::LogMark mark;
        EXPECT_EQ(DepthModelCache::compileIfNeeded(package, disk.path() / "Vantor"), package);
        EXPECT_EQ(DepthModelCache::compileIfNeeded(package, disk.path() / "Vantor"), package);
        const auto lines = mark.lines();
        const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("model cache: cannot keep a copy of DepthCoreF16Fast.onnx (", 0) == 0;
        });
        EXPECT_EQ(said, 1) << "once, not at every load";
        const std::string tail =
            std::string(c.why) + ") \u2014 loading it from " + package.string();
        EXPECT_EQ(mark.countEndingWith(tail), 1) << (lines.empty() ? "" : lines.back());
    }
}

// A copy whose bits were taken away (chmod 000) is replaced by one that reads: the old copy's
// bits are not carried over, which once left depth off at every launch.
TEST_F(DepthModelCacheTest, AReplacedCopyHasItsOwnModeNotTheOldOnes) {
    const fs::path cached = compile(package());
    ASSERT_EQ(::chmod(cached.c_str(), 0), 0);
    // As root a mode of 000 still reads: a stale stamp makes the replace happen all the same.
    test::writeFile(cached.parent_path() / "DepthCoreF16Fast.onnx.stamp", "size=1 mtime=2\n");
    EXPECT_EQ(compile(package()), cached);
    EXPECT_EQ(fs::status(cached).permissions(), fs::perms(0644));
    EXPECT_EQ(test::readFile(cached), test::readFile(package()));
}

// A fresh copy that does not read back as the model (here every byte written is garbled on its
// way to the disk) is not used, nor stamped: the package is loaded where it is, which is said.
TEST_F(DepthModelCacheTest, AFreshCopyThatDoesNotReadUsesThePackageWhereItIs) {
    struct Garbled {
        Garbled() : saved(durableFileCalls()) {
            durableFileCalls().write = [](int fd, const void*, std::size_t size) {
                const std::string junk(size, '\x7f');
                return ::write(fd, junk.data(), junk.size());
            };
        }
        ~Garbled() { durableFileCalls() = saved; }
        DurableFileCalls saved;
    };
    const test::LogMark mark;
    {
        const Garbled garbled;
        EXPECT_EQ(compile(package()), package());
    }
    const fs::path cached = data.path() / "Vantor" / "DepthCoreF16Fast.onnx";
    EXPECT_FALSE(fs::exists(cached.parent_path() / "DepthCoreF16Fast.onnx.stamp"));
    const auto lines = mark.lines();
    const auto said = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind("model cache: cannot keep a copy of DepthCoreF16Fast.onnx (the fresh copy " +
                           cached.string() + " does not read: ",
                       0) == 0;
    });
    EXPECT_EQ(said, 1) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(mark.countEndingWith(") \u2014 loading it from " + package().string()), 1);
    // Once the disk keeps what is written, the copy is made and used.
    EXPECT_EQ(compile(package()), cached);
}

TEST_F(DepthModelCacheTest, MissingForeignOrDamagedPackagesThrow) {
    test::writeFile(source.path() / "notes.onnx", "hello");
    ASSERT_EQ(::mkfifo((source.path() / "pipe.onnx").c_str(), 0644), 0);
    fs::create_directory(source.path() / "folder.onnx");
    const std::string good = test::readFile(package());
    test::writeFile(source.path() / "cut.onnx", good.substr(0, good.size() * 2 / 3));
    struct Case {
        fs::path file;
        DepthError::Kind kind;
        std::string description;  // "": not checked
    };
    const Case cases[] = {
        {source.path() / "absent.onnx", DepthError::Kind::modelNotFound,
         "depth model (.onnx) not found in resources"},
        {source.path() / "notes.onnx", DepthError::Kind::damagedModel, ""},
        {source.path() / "cut.onnx", DepthError::Kind::damagedModel,
         "damaged or unreadable model file: truncated field"},
        {source.path() / "pipe.onnx", DepthError::Kind::damagedModel,
         "damaged or unreadable model file: " + (source.path() / "pipe.onnx").string() +
             " is a FIFO, not a regular file"},
        {source.path() / "folder.onnx", DepthError::Kind::damagedModel,
         "damaged or unreadable model file: " + (source.path() / "folder.onnx").string() +
             " is a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        try {
            compile(c.file);
            ADD_FAILURE() << c.file;
        } catch (const DepthError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            if (!c.description.empty()) {
                EXPECT_EQ(std::string(e.what()), c.description);
            }
        }
        EXPECT_FALSE(fs::exists(data.path() / "Vantor" / c.file.filename()));
    }
}

TEST(DepthModelFiles, PackagedNamesAreFoundInTheResourceFolderOnly) {
    const std::pair<DepthQuality, const char*> names[] = {
        {DepthQuality::high, "DepthCoreF16.onnx"},
        {DepthQuality::balanced, "DepthCoreF16Balanced169.onnx"},
        {DepthQuality::fast, "DepthCoreF16Fast.onnx"}};
    for (const auto& [quality, name] : names) {
        EXPECT_EQ(DepthModelCache::packageName(quality), name);
        const auto found = DepthModelCache::locatePackage(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->parent_path().filename(), "models");
    }
    for (const char* bad : {"", "..", "../models/DepthCoreF16.onnx", "absent.onnx"}) {
        EXPECT_FALSE(DepthModelCache::locatePackage(bad)) << bad;
    }
}

}  // namespace
}  // namespace ovistra
