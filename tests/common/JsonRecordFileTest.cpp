#include "common/JsonRecordFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <filesystem>
#include <functional>
#include <string>

#include "common/BoundedFile.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using Outcome = JsonRecordRead::Outcome;

// A record that keeps a list, with every part of the policy set, so that each shows where it
// belongs in the line.
const JsonRecordPolicy kPolicy = [] {
    JsonRecordPolicy p;
    p.topic = "things: file ";
    p.consequence = ", starting with none";
    p.array = true;
    p.wrongShape = "not a list of things";
    p.whenIgnored = ", nothing will be saved";
    p.whenKeptAside = ", using none";
    p.whenNotSetAside = "nothing will be saved";
    return p;
}();

// Each file as the reader meets it: what it comes to, the one line that says so, and where the
// file is afterwards. Nothing of a damaged file is lost: it is kept aside byte for byte, and a
// FIFO or a device is left where it is, unread.
TEST(JsonRecordFile, EveryFileThatIsNoRecordSaysWhatItIsAndLosesNothing) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        Outcome outcome;
        std::string line;  // after "<topic><file> "; "" when none
        bool stays;        // the file is still at its path afterwards
    };
    const auto bytes = [](std::string text) {
        return [text](const fs::path& p) { test::writeFile(p, text); };
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, Outcome::missing, "", false},
        {"a list", bytes(R"([{"a": 1}, 2])"), Outcome::read, "", true},
        {"empty", bytes(""), Outcome::setAside, "is damaged (not JSON: ", false},
        {"not JSON", bytes("[1, 2"), Outcome::setAside, "is damaged (not JSON: ", false},
        {"not a list", bytes(R"({"a": 1})"), Outcome::setAside,
         "is damaged (not a list of things), starting with none \u2014 kept as ", false},
        {"too big",
         [](const fs::path& p) {
             test::writeFile(p, "[]");
             fs::resize_file(p, FileCap::json + 1);
         },
         Outcome::setAside,
         "is too large (4194305 bytes; at most 4194304), starting with none \u2014 kept as ",
         false},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         Outcome::ignored,
         "is a FIFO, not a regular file \u2014 left where it is and ignored, starting with none, "
         "nothing will be saved",
         true},
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         Outcome::ignored,
         "is a link to a character device (/dev/null), not a regular file \u2014 left where it "
         "is and ignored, starting with none, nothing will be saved",
         true},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, Outcome::setAside,
         "is a folder, not a regular file, starting with none \u2014 kept as ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path file = dir.path() / "things.json";
        c.make(file);
        const std::string before =
            fs::is_regular_file(file) && fs::file_size(file) < 1024 ? test::readFile(file) : "";
        const JsonRecordRead read = readJsonRecord(file, kPolicy);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.ok(), c.outcome == Outcome::read);
        EXPECT_EQ(read.writable(), c.outcome != Outcome::ignored);
        if (c.line.empty()) {
            EXPECT_EQ(read.line, "");
        } else {
            EXPECT_EQ(read.line.rfind("things: file " + file.string() + " " + c.line, 0), 0u)
                << read.line;
        }
        std::error_code ec;
        EXPECT_EQ(fs::exists(fs::symlink_status(file, ec)), c.stays);
        if (c.outcome == Outcome::setAside) {
            EXPECT_TRUE(read.line.ends_with(read.aside.string() + ", using none")) << read.line;
            EXPECT_EQ(read.aside.parent_path(), dir.path());
            EXPECT_TRUE(fs::exists(fs::symlink_status(read.aside, ec)));
            if (!before.empty() || fs::is_regular_file(read.aside)) {
                EXPECT_EQ(test::readFile(read.aside).substr(0, before.size()), before);
            }
        }
        if (c.outcome == Outcome::read) {
            EXPECT_EQ(read.document.array(), (QJsonArray{QJsonObject{{"a", 1}}, 2}));
            EXPECT_EQ(read.bytes.toStdString(), before);
        }
    }
}

// An object record refuses a list, in the default words.
TEST(JsonRecordFile, AnObjectRecordRefusesAList) {
    test::TempDir dir;
    const fs::path file = dir.path() / "record.json";
    test::writeFile(file, "[1]");
    JsonRecordPolicy object;
    object.topic = "record: ";
    JsonRecordRead read = readJsonRecord(file, object);
    EXPECT_EQ(read.outcome, Outcome::setAside);
    EXPECT_EQ(read.reason, "is damaged (not a JSON object)");

    test::writeFile(file, R"({"k": true})");
    read = readJsonRecord(file, object);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.document.object(), (QJsonObject{{"k", true}}));
}

// A record read in part keeps a copy aside, private, and stays where it is.
TEST(JsonRecordFile, ACopyKeptAsideIsPrivateAndTheFileStays) {
    test::TempDir dir;
    const fs::path file = dir.path() / "things.json";
    test::writeFile(file, "[1, {}]");
    ::chmod(file.c_str(), 0644);
    bool kept = false;
    const std::string line = keepCopyOfJsonRecord(file, kPolicy, "1 entry skipped", &kept);
    ASSERT_TRUE(kept) << line;
    const std::string prefix = "things: file " + file.string() +
                               " 1 entry skipped, starting with none \u2014 kept as " +
                               file.string() + ".corrupt-";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    const fs::path aside =
        line.substr(line.find(" kept as ") + 9, line.size() - line.find(" kept as ") - 9 - 12);
    EXPECT_EQ(test::readFile(aside), "[1, {}]");
    EXPECT_EQ(fs::status(aside).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(test::readFile(file), "[1, {}]");
}

}  // namespace
}  // namespace ovistra
