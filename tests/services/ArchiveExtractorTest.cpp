#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes/FakeArchiveReader.h"
#include "platform/ArchiveReader.h"
#include "services/ArchiveExtractor.h"
#include "services/TestPackages.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using platform::ArchiveEntry;
using test::ZipItem;

// Writes the zip and unpacks it with the real reader into "dest" of a fresh folder whose
// sibling "outside" must stay empty.
struct Unpack {
    test::TempDir dir;
    fs::path dest = dir.path() / "dest";
    fs::path outside = dir.path() / "outside";
    std::string refusal;

    explicit Unpack(const std::vector<ZipItem>& items, ExtractLimits limits = {}) {
        fs::create_directories(dest);
        fs::create_directories(outside);
        const fs::path zip = dir.path() / "p.zip";
        const QByteArray bytes = test::makeZip(items);
        test::writeFile(zip, bytes.toStdString());
        try {
            auto reader = platform::openZipArchive(zip);
            extractArchive(*reader, dest, limits);
        } catch (const ExtractRefused& e) {
            refusal = e.what();
        }
    }
};

TEST(ArchiveExtractor, UnpacksAnApplicationFolderWithMaskedModesAndInsideLinks) {
    auto items = test::bundleItems("Ovistra.app", "9.9.9");
    items.push_back({"Ovistra.app/bin/setuid-tool", ZipItem::Kind::file, "x", 04777});
    items.push_back({"Ovistra.app/share/ovistra/open", ZipItem::Kind::file, "x", 0666});
    items.push_back({"Ovistra.app/share/ovistra/link", ZipItem::Kind::symlink, "version.txt"});
    items.push_back({"Ovistra.app/lib/up", ZipItem::Kind::symlink, "../share/ovistra"});
    items.push_back({"./Ovistra.app//share/./extra", ZipItem::Kind::file, "y", 0644});
    Unpack u(items);
    ASSERT_EQ(u.refusal, "");
    const fs::path app = u.dest / "Ovistra.app";
    EXPECT_EQ(test::readFile(app / "share/ovistra/version.txt"), "9.9.9");
    EXPECT_EQ(test::readFile(app / "share/extra"), "y");
    EXPECT_EQ(fs::status(app / "bin/setuid-tool").permissions(), fs::perms(0755))
        << "setuid bit kept";
    EXPECT_EQ(fs::status(app / "bin/ovistra").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(app / "share/ovistra/open").permissions(), fs::perms(0644));
    EXPECT_EQ(fs::read_symlink(app / "share/ovistra/link"), "version.txt");
    EXPECT_EQ(test::readFile(app / "lib/up/version.txt"), "9.9.9");
}

// What libarchive's zip format can carry: each hostile entry is refused, and nothing lands
// outside the destination.
TEST(ArchiveExtractor, RefusesHostileZipEntries) {
    struct Case {
        const char* name;
        std::vector<ZipItem> items;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"dot-dot", {{"a/../../outside/evil", ZipItem::Kind::file, "x"}}, "\"..\""},
        {"dot-dot-leading", {{"../outside/evil", ZipItem::Kind::file, "x"}}, "\"..\""},
        {"absolute", {{"/tmp/ovistra-evil", ZipItem::Kind::file, "x"}}, "absolute"},
        {"symlink-up", {{"a/link", ZipItem::Kind::symlink, "../../outside"}}, "symlink out"},
        {"symlink-absolute", {{"link", ZipItem::Kind::symlink, "/etc"}}, "symlink out"},
        // A link to "." then ".." through it climbs out of the tree in two steps.
        {"symlink-through-link",
         {{"here", ZipItem::Kind::symlink, "."}, {"up", ZipItem::Kind::symlink, "here/.."}},
         "symlink out"},
        {"write-through-link",
         {{"dir", ZipItem::Kind::symlink, "sub"},
          {"sub/", ZipItem::Kind::directory, ""},
          {"dir/file", ZipItem::Kind::file, "x"}},
         "under a symlink"},
        {"repeated",
         {{"f", ZipItem::Kind::file, "x"}, {"f", ZipItem::Kind::file, "y"}},
         "repeated"},
        {"huge", {{"big", ZipItem::Kind::file, "", 0644, 3u << 20}}, "over the limit"},
    };
    ExtractLimits limits;
    limits.maxTotalBytes = 2u << 20;
    for (const Case& c : cases) {
        Unpack u(c.items, limits);
        EXPECT_NE(u.refusal.find(c.refusal), std::string::npos) << c.name << ": " << u.refusal;
        EXPECT_TRUE(fs::is_empty(u.outside)) << c.name;
        EXPECT_FALSE(fs::exists("/tmp/ovistra-evil")) << c.name;
    }
}

// Entries a zip file can describe but libarchive's writer will not make.
TEST(ArchiveExtractor, RefusesDevicesHardLinksAndTooManyEntries) {
    using Type = ArchiveEntry::Type;
    struct Case {
        const char* name;
        std::vector<fakes::FakeArchiveReader::Item> items;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"device", {{{"dev/sda", Type::other, 0660, ""}, ""}}, "device"},
        {"hardlink", {{{"passwd", Type::hardlink, 0644, "/etc/passwd"}, ""}}, "hard link"},
        {"backslash", {{{"..\\..\\evil", Type::file, 0644, ""}, "x"}}, "backslash"},
        {"empty", {{{"./", Type::file, 0644, ""}, "x"}}, "empty"},
        {"count",
         {{{"a", Type::file, 0644, ""}, ""},
          {{"b", Type::file, 0644, ""}, ""},
          {{"c", Type::file, 0644, ""}, ""}},
         "too many"},
    };
    ExtractLimits limits;
    limits.maxEntries = 2;
    for (const Case& c : cases) {
        test::TempDir dir;
        fakes::FakeArchiveReader reader(c.items);
        try {
            extractArchive(reader, dir.path(), limits);
            ADD_FAILURE() << c.name << " was unpacked";
        } catch (const ExtractRefused& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(ArchiveExtractor, SymlinkTargetsTable) {
    struct Case {
        const char* link;
        const char* target;
        bool inside;
    };
    const Case cases[] = {
        {"a", "b", true},       {"a/b", "../c", true}, {"a/b", "../../c", false},
        {"a", "/etc", false},   {"a", "", false},      {"a/b/c", "../../x/y", true},
        {"a", "x/../y", false}, {"a", "./x", true},    {"a/b", "..", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(symlinkStaysInside(c.link, c.target), c.inside) << c.link << " -> " << c.target;
    }
}

}  // namespace
}  // namespace ovistra
