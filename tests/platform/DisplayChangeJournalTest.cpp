#include <gtest/gtest.h>

#include <QJsonArray>

#include <fstream>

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

}  // namespace
}  // namespace ovistra::platform
