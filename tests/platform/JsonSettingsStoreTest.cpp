/*
 * Exercises a settings store that reads its JSON file when constructed and saves on a change,
 * against real files in a temporary directory for each case. Values are checked through a second
 * store opened on the same path, or through the file's raw text, so that memory cannot hide a bad
 * save. The cases cover typed reads, exact 64-bit integers, foreign keys carried through a save,
 * failed saves, and files that cannot be used as settings. Log lines are collected through the
 * callback given to the constructor, and their count shows that a problem is reported once.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/qt/JsonSettingsStore.h"
#include "support/TestSupport.h"
#include "support/Tmpfs.h"

namespace ovistra::platform {
namespace {

TEST(JsonSettingsStore, RoundTripKeepsEveryKind) {
    test::TempDir dir;
    // Neither the Ovistra folder nor the file exists yet, so the first save has to create both.
    const auto file = dir.path() / "Ovistra" / "settings.json";
    {
        JsonSettingsStore store(file);
        store.set("b", true);
        store.set("d", 1.25);
        store.set("i", std::int64_t{60});
        store.set("s", std::string("half"));
        store.set("l", std::vector<std::string>{"x", "y"});
        store.set("m", std::map<std::string, std::int64_t>{{"k", 7}});
        store.set("gone", true);
        // A removed key must also leave the file, not only the memory of this store.
        store.remove("gone");
    }
    JsonSettingsStore store(file);
    EXPECT_EQ(store.boolValue("b"), true);
    EXPECT_EQ(store.doubleValue("d"), 1.25);
    EXPECT_EQ(store.intValue("i"), 60);
    // An integer also answers a double read; the reverse holds only within limits, as the frac and
    // big cases of the next test show.
    EXPECT_EQ(store.doubleValue("i"), 60.0);
    EXPECT_EQ(store.stringValue("s"), "half");
    EXPECT_EQ(store.stringListValue("l"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(store.intMapValue("m"), (std::map<std::string, std::int64_t>{{"k", 7}}));
    EXPECT_FALSE(store.present("gone"));
    EXPECT_TRUE(store.setAsidePath().empty());
}

TEST(JsonSettingsStore, WrongKindsAndNonFiniteNumbersReadAsNothing) {
    test::TempDir dir;
    const auto file = dir.path() / "settings.json";
    // The file is valid JSON throughout, so it is not set aside; each unusable value is judged
    // alone.
    test::writeFile(file, R"({"s": "abc", "mixed": ["a", 1], "map": {"a": 1.5}, "null": null,
                              "frac": 2.75, "big": 1e30})");
    JsonSettingsStore store(file);
    ASSERT_TRUE(store.setAsidePath().empty());
    EXPECT_EQ(store.boolValue("s"), std::nullopt);
    EXPECT_EQ(store.doubleValue("s"), std::nullopt);
    // One non-string element makes the whole list unreadable. The map has 1.5 as its sole entry,
    // so no whole number is left in it and the key counts as absent.
    EXPECT_FALSE(store.present("mixed"));
    EXPECT_FALSE(store.present("map"));
    EXPECT_FALSE(store.present("null"));
    // A fraction is cut, not rounded: 2.75 gives 2. 1e30 is beyond the 64-bit range and gives
    // nothing rather than a clamped number.
    EXPECT_EQ(store.intValue("frac"), 2);
    EXPECT_EQ(store.intValue("big"), std::nullopt);
    // JSON has no notation for NaN, so whatever the save leaves for this key must read as no
    // value.
    store.set("nan", std::nan(""));
    JsonSettingsStore again(file);
    EXPECT_EQ(again.doubleValue("nan"), std::nullopt);
}

// A packed display-mode id (3840×1080) is above 2^53: read as a double it was lost, and with it
// the whole map of pinned modes.
TEST(JsonSettingsStore, WholeNumbersAreExact64BitIntegersAndABadEntryDropsOnlyItself) {
    test::TempDir dir;
    const auto file = dir.path() / "settings.json";
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: it would come
    // back as 9007199254740992. INT64_MIN checks the lower edge of the range.
    test::writeFile(file,
                    R"({"outputModePrefs": {"0-0-0-XREAL One": 1080873187698278400, "small": 7,
                                                  "bad": "x", "half": 1.5, "neg": -9223372036854775808},
                              "maxFPS": 9007199254740993, "fracBig": 1.5e300})");
    JsonSettingsStore store(file);
    // The string and the 1.5 are dropped while their three neighbours stay.
    EXPECT_EQ(store.intMapValue("outputModePrefs"),
              (std::map<std::string, std::int64_t>{
                  {"0-0-0-XREAL One", 1080873187698278400}, {"small", 7}, {"neg", INT64_MIN}}));
    EXPECT_EQ(store.intValue("maxFPS"), 9007199254740993);
    EXPECT_EQ(store.intValue("fracBig"), std::nullopt);

    // The write path must be exact too, not only the parser.
    store.set("outputModePrefs",
              std::map<std::string, std::int64_t>{{"0-0-0-XREAL One", 1080873187698278400}});
    EXPECT_EQ(JsonSettingsStore(file).intMapValue("outputModePrefs"),
              (std::map<std::string, std::int64_t>{{"0-0-0-XREAL One", 1080873187698278400}}));
}

// Keys of other versions, and values the store does not model, survive every save untouched.
TEST(JsonSettingsStore, KeysThisProcessNeverSetsAreWrittenBackAsTheyWere) {
    test::TempDir dir;
    const auto file = dir.path() / "settings.json";
    const char* original =
        R"({"future": null, "mixed": ["a", 1, {"x": null}], "objects": {"a": "b", "n": 1.5},
                               "prefs": {"k": 1, "bad": [1]}, "huge": 123456789012345678901234567890,
                               "version": 3, "name": "keep", "dropMe": true, "maxFPS": 60})";
    test::writeFile(file, original);
    // Comparing parsed objects ignores key order and spacing. It also turns the huge number into
    // the same double on both sides, so its exact digits are left to the next test.
    auto parse = [](const std::string& text) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    };
    {
        JsonSettingsStore store(file);
        store.set("maxFPS", std::int64_t{30});
        store.remove("dropMe");
    }
    QJsonObject expected = parse(original);
    expected["maxFPS"] = 30;
    expected.remove("dropMe");
    EXPECT_EQ(parse(test::readFile(file)), expected);
}

// Qt reads an integer beyond 64 bits as a double and would write it back as
// 1.2345678901234568e+29: a key the application does not own keeps the very text it had.
TEST(JsonSettingsStore, KeysNotOwnedKeepTheirExactText) {
    test::TempDir dir;
    const auto file = dir.path() / "settings.json";
    // Each string holds key, colon, space and value, so the search below also proves that the
    // spacing inside the member survived.
    const std::string huge = R"("huge": 123456789012345678901234567890)";
    const std::string negative = R"("negative": -98765432109876543210987654321)";
    const std::string nested = R"("nested": {"id": 123456789012345678901234567890, "s": "é"})";
    // As a double this is the nearest value to 0.1 and would be written back as 0.1, losing its
    // digits without any overflow.
    const std::string fine = R"("fine": 0.10000000000000000555)";
    test::writeFile(file,
                    "{" + huge + ", " + negative + ",\n  " + nested + ", " + fine +
                        R"(, "maxFPS": 60, "twice": 1, "twice": 123456789012345678901234567890})");
    // The second round loads what the store itself wrote, so the text has to survive the store's
    // own output as well as the hand-written file.
    for (const std::int64_t fps : {30, 24}) {
        {
            JsonSettingsStore store(file);
            store.set("maxFPS", fps);
        }
        const std::string written = test::readFile(file);
        for (const auto& member : {huge, negative, nested, fine}) {
            EXPECT_NE(written.find(member), std::string::npos) << member << " in\n" << written;
        }
        const QJsonObject back =
            QJsonDocument::fromJson(QByteArray::fromStdString(written)).object();
        EXPECT_EQ(back.value("maxFPS").toInteger(), fps);
        // Six distinct keys: huge, negative, nested, fine, maxFPS and twice. The repeated key
        // counts once in the parsed object.
        EXPECT_EQ(back.size(), 6);
        EXPECT_EQ(JsonSettingsStore(file).intValue("maxFPS"), fps);
    }
}

// A full disk (a real one: a small tmpfs): the save fails, says why, and leaves the file byte
// for byte; the value stays in memory and the next save that can be written writes it.
TEST(JsonSettingsStore, AFailedSaveKeepsTheFileAndTheNextSaveWritesEverything) {
    OVISTRA_NEED_TMPFS();
    test::TempDir dir;
    test::Tmpfs disk(dir.path() / "config", 64 * 1024);
    ASSERT_TRUE(disk.ok()) << disk.why();
    const auto file = disk.path() / "Ovistra" / "settings.json";
    std::filesystem::create_directories(file.parent_path());
    const std::string original = R"({"maxFPS": 60, "sbsFormat": "half"})";
    test::writeFile(file, original);
    std::vector<std::string> logged;
    JsonSettingsStore store(file, [&](const std::string& line) { logged.push_back(line); });
    // The disk is filled only after the original is written and loaded, so the save is the first
    // step that can run out of space.
    ASSERT_TRUE(disk.fill());

    store.set("maxFPS", std::int64_t{30});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "settings: write FAILED: No space left on device");
    EXPECT_EQ(test::readFile(file), original);
    EXPECT_EQ(store.intValue("maxFPS"), 30);
    // The one entry is settings.json itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left";

    disk.unfill();
    // Only swapEyes is set here, yet maxFPS must reach the file as 30: a save writes the whole
    // state, including what the failed one could not. The log count stays at one because this save
    // succeeds.
    store.set("swapEyes", true);
    EXPECT_EQ(logged.size(), 1u);
    JsonSettingsStore again(file);
    EXPECT_EQ(again.intValue("maxFPS"), 30);
    EXPECT_EQ(again.boolValue("swapEyes"), true);
    EXPECT_EQ(again.stringValue("sbsFormat"), "half");
}

TEST(JsonSettingsStore, CorruptFileIsKeptAsideNotOverwritten) {
    // A truncated object, valid JSON whose top level is no object, and bytes that are not UTF-8.
    const char* bad[] = {"{\"maxFPS\": 60,", "[1, 2]", "\xff\xfe garbage"};
    for (const char* text : bad) {
        test::TempDir dir;
        const auto file = dir.path() / "settings.json";
        test::writeFile(file, text);
        std::vector<std::string> logged;
        JsonSettingsStore store(file, [&](const std::string& line) { logged.push_back(line); });
        EXPECT_FALSE(store.present("maxFPS"));
        ASSERT_FALSE(store.setAsidePath().empty()) << text;
        EXPECT_EQ(test::readFile(store.setAsidePath()), text);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("kept as"), std::string::npos);
        store.set("maxFPS", std::int64_t{30});
        // Read again after a save, to show that the new file went to the original path and left
        // the copy alone.
        EXPECT_EQ(test::readFile(store.setAsidePath()), text);
        EXPECT_EQ(JsonSettingsStore(file).intValue("maxFPS"), 30);
    }
}

// A settings file that is no regular file is never opened to wait on (a FIFO held the launch
// for good) or read without end (a link to /dev/zero grew the process to 2 GB). A FIFO or a
// device stays where it is and nothing is written over or through it; a folder or a file too
// large for settings is kept aside and the next save writes a new file.
TEST(JsonSettingsStore, AFileThatIsNoRegularFileIsNeverReadFromIt) {
    // Valid JSON, so size alone can rule it out: 9 characters before the padding, 4194304 of
    // padding and 2 after make 4194315, 11 above the limit.
    const std::string kTooLarge = "{\"pad\": \"" + std::string(4 << 20, 'x') + "\"}";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string line;  // after "settings: <file> "
        bool keptAside;
        std::filesystem::file_type after;  // what is at the path after a save
    };
    const Case cases[] = {
        {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is a FIFO, not a regular file \u2014 left where it is and ignored, using defaults, "
         "nothing will be saved",
         false, std::filesystem::file_type::fifo},
        {"link to /dev/null",
         [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); },
         "is a link to a character device (/dev/null), not a regular file \u2014 left where it is "
         "and ignored, using defaults, nothing will be saved",
         false, std::filesystem::file_type::symlink},
        {"folder", [](const auto& p) { std::filesystem::create_directory(p); },
         "is a folder, not a regular file \u2014 kept as ", true,
         std::filesystem::file_type::regular},
        {"too large", [&](const auto& p) { test::writeFile(p, kTooLarge); },
         "is too large (" + std::to_string(kTooLarge.size()) +
             " bytes; at most 4194304) \u2014 "
             "kept as ",
         true, std::filesystem::file_type::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir.path() / "settings.json";
        c.make(file);
        std::vector<std::string> logged;
        JsonSettingsStore store(file, [&](const std::string& line) { logged.push_back(line); });
        ASSERT_EQ(logged.size(), 1u);
        // rfind with position 0 matches only at the start, so the table can stop at "kept as" and
        // leave the chosen name open.
        EXPECT_EQ(logged[0].rfind("settings: " + file.string() + " " + c.line, 0), 0u) << logged[0];
        EXPECT_FALSE(store.present("pad"));
        // Moving the file aside frees the path for saving; a FIFO or device left in place keeps
        // the store read-only.
        EXPECT_EQ(store.writable(), c.keptAside);
        EXPECT_EQ(store.setAsidePath().empty(), !c.keptAside);
        store.set("maxFPS", std::int64_t{30});
        // symlink_status does not follow the link, so a link replaced by a regular file would be
        // noticed.
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), c.after);
        if (c.keptAside) {
            EXPECT_EQ(JsonSettingsStore(file).intValue("maxFPS"), 30);
        } else if (c.after == std::filesystem::file_type::symlink) {
            EXPECT_EQ(std::filesystem::read_symlink(file), "/dev/null");
        }
    }
}

TEST(JsonSettingsStore, BatchWritesOnceAtTheEnd) {
    test::TempDir dir;
    const auto file = dir.path() / "settings.json";
    // The store outlives the batch, so the value read at the end was not saved by the store's
    // destruction. Inside the batch the first set must not even create the file.
    JsonSettingsStore store(file);
    {
        SettingsBatch batch(store);
        store.set("a", true);
        EXPECT_FALSE(std::filesystem::exists(file));
        store.set("b", false);
    }
    EXPECT_EQ(JsonSettingsStore(file).boolValue("b"), false);
}

}  // namespace
}  // namespace ovistra::platform
