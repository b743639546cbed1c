/*
 * Runs SoundRouteRecord on real JSON files in temporary directories. One test writes a file by
 * hand for each case, calls read() once and compares the route returned, the lines logged and what
 * is left on disk, because read() may also rewrite or remove the file. The other stores a route
 * with set(), reads it back and removes it with clear().
 */
#include "platform/SoundRouteRecord.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMute = "ovistra_remote_mute";

// Each record as a launch finds it: the route it gives (none: nothing is touched), the lines it
// says, and what the file holds afterwards. A route is the user's whichever X display an older
// version kept it under; only the app's own null sink may be named.
TEST(SoundRouteRecord, OnlyARouteToTheOwnSinkIsTakenWhateverDisplayItWasRecordedOn) {
    // The merge of two display records: module and sink are the same in both, and the streams are
    // joined in the order :0, then :1.
    const SoundRoute both{7, kMute, {{3, "speakers"}, {9, "headphones"}}};
    // Compared with the file character for character, so the compact layout and the key order
    // count. A route found under byDisplay must be rewritten as exactly this text.
    const std::string userForm =
        R"({"soundRoute":{"module":7,"sink":"ovistra_remote_mute","streams":[{"index":3,"sink":"speakers"}]}})";
    struct Case {
        const char* what;
        std::string file;
        std::optional<SoundRoute> route;
        std::vector<std::string> lines;
        std::string after;  // the file afterwards; "-" when it is gone
    };
    // In the out-of-range case module -1 becomes kNoModule, and the streams with index -3, 5e10
    // and the text "4" are left out of the route, so only index 4 remains; the file keeps its text
    // all the same. A damaged route does not cost the user a good one beside it: the first is
    // logged and dropped, the second returned and stored in the user's form.
    const Case cases[] = {
        {"the user's form", userForm, SoundRoute{7, kMute, {{3, "speakers"}}}, {}, userForm},
        {"kept under another display by an older version",
         R"({"byDisplay":{":77":{"soundRoute":{"module":7,"sink":"ovistra_remote_mute","streams":[{"index":3,"sink":"speakers"}]}}}})",
         SoundRoute{7, kMute, {{3, "speakers"}}},
         {},
         userForm},
        {"kept under two displays",
         R"({"byDisplay":{":0":{"soundRoute":{"module":7,"sink":"ovistra_remote_mute","streams":[{"index":3,"sink":"speakers"}]}},":1":{"soundRoute":{"module":7,"sink":"ovistra_remote_mute","streams":[{"index":9,"sink":"headphones"}]}}}})",
         both,
         {},
         R"({"soundRoute":{"module":7,"sink":"ovistra_remote_mute","streams":[{"index":3,"sink":"speakers"},{"index":9,"sink":"headphones"}]}})"},
        {"the user's speakers",
         R"({"soundRoute":{"module":0,"sink":"speakers","streams":[]}})",
         std::nullopt,
         {"launch: the recorded sound route names the sink \"speakers\", not ovistra_remote_mute "
          "\u2014 damaged, cleared, no sink touched"},
         "-"},
        {"a name that would end the log line",
         R"({"soundRoute":{"sink":"a\nlaunch: b"}})",
         std::nullopt,
         {"launch: the recorded sound route names the sink \"a\\nlaunch: b\", not "
          "ovistra_remote_mute \u2014 damaged, cleared, no sink touched"},
         "-"},
        {"the own sink's name with more to it",
         R"({"soundRoute":{"module":7,"sink":"ovistra_remote_mute.monitor"}})",
         std::nullopt,
         {"launch: the recorded sound route names the sink \"ovistra_remote_mute.monitor\", not "
          "ovistra_remote_mute \u2014 damaged, cleared, no sink touched"},
         "-"},
        {"no sink",
         R"({"soundRoute":{"module":7}})",
         std::nullopt,
         {"launch: the recorded sound route is unreadable \u2014 left as it is"},
         "-"},
        {"a sink that is no text",
         R"({"soundRoute":{"sink":5}})",
         std::nullopt,
         {"launch: the recorded sound route is unreadable \u2014 left as it is"},
         "-"},
        {"a damaged route beside a good one",
         R"({"soundRoute":{"sink":"speakers"},"byDisplay":{":1":{"soundRoute":{"module":7,"sink":"ovistra_remote_mute","streams":[{"index":3,"sink":"speakers"}]}}}})",
         SoundRoute{7, kMute, {{3, "speakers"}}},
         {"launch: the recorded sound route names the sink \"speakers\", not ovistra_remote_mute "
          "\u2014 damaged, cleared, no sink touched"},
         userForm},
        {"streams and a module out of range",
         R"({"soundRoute":{"module":-1,"sink":"ovistra_remote_mute","streams":[{"index":-3},{"index":5e10},{"index":"4"},{"index":4,"sink":"x"}]}})",
         SoundRoute{SoundRoute::kNoModule, kMute, {{4, "x"}}},
         {},
         R"({"soundRoute":{"module":-1,"sink":"ovistra_remote_mute","streams":[{"index":-3},{"index":5e10},{"index":"4"},{"index":4,"sink":"x"}]}})"},
        {"display records only",
         R"({"byDisplay":{":0":{"gamma":[]}}})",
         std::nullopt,
         {},
         R"({"byDisplay":{":0":{"gamma":[]}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path file = dir.path() / "sound-route.json";
        test::writeFile(file, c.file);
        std::vector<std::string> lines;
        // A new record and a new list of lines for each case, so no case sees another's output.
        // The view is copied into a string because its text need not outlive the call.
        SoundRouteRecord record(file, kMute, [&](std::string_view l) { lines.emplace_back(l); });
        // read() has to run first: the lines and the file checked below are its side effects.
        EXPECT_EQ(record.read(), c.route);
        EXPECT_EQ(lines, c.lines);
        if (c.after == "-") {
            EXPECT_FALSE(fs::exists(file));
        } else {
            EXPECT_EQ(test::readFile(file), c.after);
        }
    }
}

// What the record is written as, read back; a clear removes it.
TEST(SoundRouteRecord, WrittenRouteReadsBackAndClears) {
    test::TempDir dir;
    // The state directory does not exist yet, so set() has to create it.
    const fs::path file = dir.path() / "state" / "sound-route.json";
    SoundRouteRecord record(file, kMute, {});
    // 4294967295 is the largest 32-bit index: it must survive the trip through a JSON number,
    // neither turning negative nor being refused as 5e10 is above. The empty sink name must come
    // back as well.
    const SoundRoute route{12, kMute, {{1, "a"}, {4294967295u, ""}}};
    ASSERT_TRUE(record.set(route));
    EXPECT_EQ(record.read(), route);
    ASSERT_TRUE(record.clear());
    EXPECT_FALSE(fs::exists(file));
    // With the file gone, read() gives no route, just as for a file without one.
    EXPECT_EQ(record.read(), std::nullopt);
}

}  // namespace
}  // namespace ovistra::platform
