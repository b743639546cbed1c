#include <gtest/gtest.h>

#include <QJsonArray>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/DisplayChangeJournal.h"
#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

TEST(DisplayChangeJournal, KeepsOneKeyPerKindAndRemovesTheFileWhenEmpty) {
    test::TempDir dir;
    const auto file = dir.path() / "state" / "changes.json";
    DisplayChangeJournal a(file);
    DisplayChangeJournal b(file);  // another owner of another kind, same file
    EXPECT_TRUE(a.set(DisplayChangeJournal::kModes, QJsonArray{1, 2}));
    EXPECT_TRUE(b.set(DisplayChangeJournal::kGamma, QJsonObject{{"display", 3}}));
    EXPECT_EQ(a.entries().keys(), (QStringList{"gamma", "modes"}));
    EXPECT_TRUE(a.clear(DisplayChangeJournal::kModes));
    EXPECT_EQ(b.entries().keys(), QStringList{"gamma"});
    EXPECT_TRUE(b.clear(DisplayChangeJournal::kGamma));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A damaged record can no longer be undone: it reads as empty, is kept aside byte for byte with
// a line that says so (it once vanished without one), and the next change is recorded anew.
TEST(DisplayChangeJournal, ADamagedRecordIsKeptAsideWithALogLine) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"{\"modes\": [1, 2", "is damaged (not JSON: "},
        {"[1, 2]", "is damaged (not a JSON object) \u2014 kept as "},
        {"", "is damaged (not JSON: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::TempDir dir;
        const auto file = dir.path() / "changes.json";
        test::writeFile(file, c.text);
        std::vector<std::string> lines;
        DisplayChangeJournal j(file, {}, [&](std::string_view l) { lines.emplace_back(l); });
        EXPECT_TRUE(j.entries().isEmpty());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("record: " + file.string() + " " + c.reason, 0), 0u) << lines[0];
        const auto kept = lines[0].substr(lines[0].find(" \u2014 kept as ") + 13);
        ASSERT_NE(kept.find(", nothing of it is undone"), std::string::npos) << lines[0];
        const std::filesystem::path aside = kept.substr(0, kept.find(", nothing of it is undone"));
        EXPECT_EQ(aside.parent_path(), dir.path());
        EXPECT_EQ(test::readFile(aside), c.text);

        EXPECT_TRUE(j.set(DisplayChangeJournal::kWorkingScreen, QJsonObject{{"name", "x"}}));
        EXPECT_EQ(j.entries().keys(), QStringList{"workingScreen"});
        EXPECT_EQ(lines.size(), 1u);
    }
}

// A record that is no regular file is never opened to wait on or read without end: a FIFO or a
// device is left where it is (said once, though every change reads the record again); a folder
// or a file too large for a record is kept aside. A change is still recorded, in a new file.
TEST(DisplayChangeJournal, ARecordThatIsNoRegularFileIsNeverReadFromIt) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string reason;
        bool kept;  // renamed aside
    };
    const Case cases[] = {
        {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is a FIFO, not a regular file \u2014 left where it is and ignored", false},
        {"folder", [](const auto& p) { std::filesystem::create_directory(p); },
         "is a folder, not a regular file \u2014 kept as ", true},
        {"too large", [](const auto& p) { test::writeFile(p, std::string((4 << 20) + 1, ' ')); },
         "is too large (4194305 bytes; at most 4194304) \u2014 kept as ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir.path() / "changes.json";
        c.make(file);
        std::vector<std::string> lines;
        DisplayChangeJournal j(file, {}, [&](std::string_view l) { lines.emplace_back(l); });
        // Read twice, said once.
        EXPECT_TRUE(j.entries().isEmpty());
        EXPECT_TRUE(j.entries().isEmpty());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("record: " + file.string() + " " + c.reason, 0), 0u) << lines[0];
        std::size_t names = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
            ++names;
        }
        EXPECT_EQ(names, 1u) << (c.kept ? "renamed aside" : "left where it is");
        EXPECT_EQ(std::filesystem::exists(file), !c.kept);

        EXPECT_TRUE(j.set(DisplayChangeJournal::kGamma, QJsonObject{{"display", 3}}));
        EXPECT_EQ(j.entries().keys(), QStringList{"gamma"});
    }
}

// Two X servers of one user: each display's records are its own, and clearing one display's
// last record leaves the other's file content as it was.
TEST(DisplayChangeJournal, EachDisplayKeepsItsOwnRecords) {
    test::TempDir dir;
    const auto file = dir.path() / "changes.json";
    DisplayChangeJournal a(file, ":151");
    DisplayChangeJournal b(file, ":152.0");
    EXPECT_EQ(b.display(), ":152");
    EXPECT_TRUE(a.set(DisplayChangeJournal::kModes, QJsonArray{1}));
    EXPECT_TRUE(b.set(DisplayChangeJournal::kMainDisplay, QJsonObject{{"record", "DP-1"}}));
    EXPECT_EQ(a.entries().keys(), QStringList{"modes"});
    EXPECT_EQ(b.entries().keys(), QStringList{"mainDisplay"});
    EXPECT_EQ(a.records().otherDisplays, std::vector<std::string>{":152"});
    EXPECT_EQ(a.records().own, a.entries());
    EXPECT_EQ(b.records().otherDisplays, std::vector<std::string>{":151"});
    EXPECT_TRUE(b.clear(DisplayChangeJournal::kMainDisplay));
    EXPECT_TRUE(b.entries().isEmpty());
    EXPECT_EQ(b.records().otherDisplays, std::vector<std::string>{":151"});
    EXPECT_EQ(a.entries().value("modes"), QJsonArray{1});
    EXPECT_EQ(test::readFile(file), R"({"byDisplay":{":151":{"modes":[1]}}})");
}

// A record written before the records carried their display belongs to the display that reads
// it, and moves under that display's name at the next write.
TEST(DisplayChangeJournal, ARecordWithoutADisplayIsTheReadersOwn) {
    test::TempDir dir;
    const auto file = dir.path() / "changes.json";
    test::writeFile(file, R"({"gamma":[{"crtc":59}],"workingScreen":{"name":"Ovistra Screen"}})");
    DisplayChangeJournal j(file, ":0");
    EXPECT_EQ(j.entries().keys(), (QStringList{"gamma", "workingScreen"}));
    EXPECT_TRUE(j.records().otherDisplays.empty());
    EXPECT_TRUE(j.clear(DisplayChangeJournal::kGamma));
    EXPECT_EQ(test::readFile(file),
              R"({"byDisplay":{":0":{"workingScreen":{"name":"Ovistra Screen"}}}})");
    EXPECT_TRUE(j.clear(DisplayChangeJournal::kWorkingScreen));
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace ovistra::platform
