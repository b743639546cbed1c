/*
 * Runs parseLaunchSwitches over a table of argument lists and compares the whole result each time,
 * so a row also fails when a switch it does not expect gets set. Small builders make the expected
 * values, each filling one field of a default LaunchSwitches.
 */
#include <gtest/gtest.h>

#include "session/LaunchSwitches.h"

namespace ovistra {
namespace {

TEST(LaunchSwitches, Table) {
    using S = LaunchSwitches;
    struct Case {
        std::vector<std::string> args;
        // Gates --test-update alone: with false that switch yields the defaults, while --avctest
        // still works.
        bool allowUpdate;
        S expected;
    };
    auto vscreen = [](int w, int h) {
        S s;
        s.testVScreen = S::Size{w, h};
        return s;
    };
    // The refused argument is kept whole, switch name included.
    auto ignoredVScreen = [](std::string arg) {
        S s;
        s.ignoredVScreen = std::move(arg);
        return s;
    };
    auto avc = [] {
        S s;
        s.avcTest = true;
        return s;
    };
    auto osd = [](std::string folder) {
        S s;
        s.testOSDFolder = std::move(folder);
        return s;
    };
    auto update = [](std::string url, std::string sha, std::string sig = "") {
        S s;
        s.testUpdate = S::UpdatePackage{std::move(url), std::move(sha), std::move(sig)};
        return s;
    };
    // Sizes come out as if split at each x with empty and non-numeric parts dropped:
    // "12ax1080x720" loses "12a" and gives 1080 by 720. The first --test-vscreen decides, even
    // when it is malformed and a good one follows. Update packages need two or three non-empty
    // parts between the bars, so "a||b" passes as two, while one part or four set nothing.
    const Case cases[] = {
        {{}, true, S{}},
        {{"--avctest", "--test-osd=/tmp"},
         true,
         [&] {
             S s = osd("/tmp");
             s.avcTest = true;
             return s;
         }()},
        {{"x", "--avctest"}, false, avc()},
        {{"--avctest=1"}, true, S{}},
        {{"--test-vscreen=2560x1440"}, true, vscreen(2560, 1440)},
        {{"--test-vscreen=x2560xx1440x"}, true, vscreen(2560, 1440)},
        {{"--test-vscreen=2560"}, true, ignoredVScreen("--test-vscreen=2560")},
        {{"--test-vscreen=axb"}, true, ignoredVScreen("--test-vscreen=axb")},
        {{"--test-vscreen=abc"}, true, ignoredVScreen("--test-vscreen=abc")},
        {{"--test-vscreen="}, true, ignoredVScreen("--test-vscreen=")},
        {{"--test-vscreen=12ax1080x720"}, true, vscreen(1080, 720)},
        {{"--test-vscreen=2560", "--test-vscreen=800x600"},
         true,
         ignoredVScreen("--test-vscreen=2560")},
        {{"--test-osd=/tmp/osd"}, true, osd("/tmp/osd")},
        {{"--test-update=https://x/p.zip|abc"}, true, update("https://x/p.zip", "abc")},
        {{"--test-update=https://x/p.zip|abc"}, false, S{}},
        {{"--test-update=nopipe"}, true, S{}},
        {{"--test-update=a||b"}, true, update("a", "b")},
        {{"--test-update=a|b|c"}, true, update("a", "b", "c")},
        {{"--test-update=a|b|c|d"}, true, S{}},
    };
    for (const auto& c : cases) {
        // The joined arguments identify the failing row in the message.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(parseLaunchSwitches(c.args, c.allowUpdate), c.expected) << joined;
    }
}

}  // namespace
}  // namespace ovistra
