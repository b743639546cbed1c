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
        // Inside the application folder, up to the unpack root, which the swap makes the
        // install prefix.
        {"app-link-to-prefix",
         {{"Ovistra.app/share/", ZipItem::Kind::directory, ""},
          {"Ovistra.app/share/prefix", ZipItem::Kind::symlink, "../.."}},
         "symlink out"},
        // "up1" leads to Ovistra.app, so "up1/.." is the unpack root.
        {"app-link-through-link",
         {{"Ovistra.app/a/up1", ZipItem::Kind::symlink, ".."},
          {"Ovistra.app/a/esc", ZipItem::Kind::symlink, "up1/.."}},
         "symlink out"},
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

// The cap holds against the header's size before an entry is written, and against the bytes
// written when a header says less than the entry holds.
TEST(ArchiveExtractor, TheUnpackedSizeCapHoldsBeforeAndWhileWriting) {
    ExtractLimits limits;
    limits.maxTotalBytes = 2u << 20;
    Unpack u({{"first", ZipItem::Kind::file, "", 0644, 1u << 20},
              {"second", ZipItem::Kind::file, "", 0644, 2u << 20}},
             limits);
    EXPECT_NE(u.refusal.find("over the limit: second"), std::string::npos) << u.refusal;
    EXPECT_EQ(fs::file_size(u.dest / "first"), 1u << 20);
    EXPECT_FALSE(fs::exists(u.dest / "second")) << "written before the refusal";

    using Type = ArchiveEntry::Type;
    const std::string threeMiB(3u << 20, 'z');
    struct Case {
        const char* name;
        std::optional<std::uint64_t> declared;
        std::string data;
    };
    const Case cases[] = {
        {"says-less", 10, threeMiB},
        {"says-nothing", std::nullopt, threeMiB},
        {"says-more", std::uint64_t(1) << 40, "x"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        fakes::FakeArchiveReader reader({{{"f", Type::file, 0644, "", c.declared}, c.data}});
        try {
            extractArchive(reader, dir.path(), limits);
            ADD_FAILURE() << c.name << " was unpacked";
        } catch (const ExtractRefused& e) {
            EXPECT_NE(std::string(e.what()).find("over the limit"), std::string::npos)
                << c.name << ": " << e.what();
        }
        const fs::path f = dir.path() / "f";
        EXPECT_LE(fs::exists(f) ? fs::file_size(f) : 0, limits.maxTotalBytes) << c.name;
    }
}

// What other zip writers store for a FIFO, a device or a socket. libarchive reads the FIFO as a
// regular file (its work-around for Info-ZIP's "zip -FI"); the central directory still says what
// each is, and none is unpacked.
TEST(ArchiveExtractor, RefusesFifoDeviceAndSocketEntriesOfARealZip) {
    const std::pair<const char*, std::uint32_t> cases[] = {{"fifo", 0010000},
                                                           {"character device", 0020000},
                                                           {"block device", 0060000},
                                                           {"socket", 0140000}};
    for (const auto& [name, type] : cases) {
        Unpack u({{"Ovistra.app/ok", ZipItem::Kind::file, "x"},
                  {"Ovistra.app/special", ZipItem::Kind::file, "data", 0644, 0, type}});
        EXPECT_NE(u.refusal.find("device, FIFO or socket entry: Ovistra.app/special"),
                  std::string::npos)
            << name << ": " << u.refusal;
        EXPECT_FALSE(fs::exists(u.dest / "Ovistra.app/special")) << name;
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
        {"device", {{{"dev/sda", Type::other, 0660, "", {}}, ""}}, "device"},
        {"hardlink", {{{"passwd", Type::hardlink, 0644, "/etc/passwd", {}}, ""}}, "hard link"},
        {"backslash", {{{"..\\..\\evil", Type::file, 0644, "", {}}, "x"}}, "backslash"},
        {"empty", {{{"./", Type::file, 0644, "", {}}, "x"}}, "empty"},
        {"count",
         {{{"a", Type::file, 0644, "", {}}, ""},
          {{"b", Type::file, 0644, "", {}}, ""},
          {{"c", Type::file, 0644, "", {}}, ""}},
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

// A link stays inside the top-level folder that holds it: the application folder is what the
// swap moves into place, and the unpack root becomes the install prefix.
TEST(ArchiveExtractor, SymlinkTargetsTable) {
    struct Case {
        const char* link;
        const char* target;
        bool inside;
    };
    const Case cases[] = {
        // Within the link's top-level folder.
        {"a", "b", true},
        {"a", "./x", true},
        {"a/b/c", "../d", true},
        {"a/b/c/d", "../../x/y", true},
        {"X.app/share/x", "..", true},
        {"X.app/share/x", "../bin/ovistra", true},
        // Out of it: above the tree, to the root, to a sibling top-level entry, to the prefix.
        {"a/b", "../../c", false},
        {"a/b", "..", false},
        {"a/b", "../c", false},
        {"a/b/c", "../../x/y", false},
        {"X.app/share/prefix", "../..", false},
        {"a", "..", false},
        {"a", "/etc", false},
        {"a", "", false},
        // A ".." after a name climbs from wherever that name leads (it may be a link): beside
        // "X.app/a/up1 -> ..", "X.app/a/esc -> up1/.." is the root.
        {"a", "x/../y", false},
        {"X.app/a/esc", "up1/..", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(symlinkStaysInside(c.link, c.target), c.inside) << c.link << " -> " << c.target;
    }
}

}  // namespace
}  // namespace ovistra
