#include <gtest/gtest.h>

#include <QJsonArray>

#include <fstream>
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

TEST(DisplayChangeJournal, ACorruptFileReadsAsEmptyAndIsReplacedOnTheNextWrite) {
    test::TempDir dir;
    const auto file = dir.path() / "changes.json";
    std::ofstream(file) << "{\"modes\": [1, 2";
    DisplayChangeJournal j(file);
    EXPECT_TRUE(j.entries().isEmpty());
    EXPECT_TRUE(j.set(DisplayChangeJournal::kWorkingScreen, QJsonObject{{"name", "x"}}));
    EXPECT_EQ(j.entries().keys(), QStringList{"workingScreen"});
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
    EXPECT_EQ(a.otherDisplays(), std::vector<std::string>{":152"});
    EXPECT_EQ(b.otherDisplays(), std::vector<std::string>{":151"});
    EXPECT_TRUE(b.clear(DisplayChangeJournal::kMainDisplay));
    EXPECT_TRUE(b.entries().isEmpty());
    EXPECT_EQ(b.otherDisplays(), std::vector<std::string>{":151"});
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
    EXPECT_TRUE(j.otherDisplays().empty());
    EXPECT_TRUE(j.clear(DisplayChangeJournal::kGamma));
    EXPECT_EQ(test::readFile(file),
              R"({"byDisplay":{":0":{"workingScreen":{"name":"Ovistra Screen"}}}})");
    EXPECT_TRUE(j.clear(DisplayChangeJournal::kWorkingScreen));
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace ovistra::platform
