/*
 * Tables of made-up displays fix which ones count as glasses, which are fit to be the source, and
 * which are picked as source and as output. display() builds the entries and marks() the lookup of
 * keys marked as glasses, and both go straight into the functions under test. No state passes from
 * one row to the next.
 */
#include "displays/DisplayRoles.h"

#include <gtest/gtest.h>

#include <set>

namespace ovistra {
namespace {

// The key doubles as the name, so the name printed on a failure is also the key that marks() looks
// up.
DisplayInfo display(const char* key, bool main = false, bool builtin = false, bool glasses = false,
                    bool ownVirtual = false) {
    DisplayInfo d;
    d.persistentKey = key;
    d.name = key;
    d.isMain = main;
    d.isBuiltin = builtin;
    d.isGlasses = glasses;
    d.isOwnVirtual = ownVirtual;
    return d;
}

// The lambda owns the set, so the temporary built for a row may be gone before the lookup runs. An
// empty set marks nothing.
GlassesMarks marks(std::set<std::string> keys) {
    return [keys = std::move(keys)](const std::string& k) { return keys.count(k) != 0; };
}

TEST(DisplayRoles, SourceFitness) {
    struct Case {
        DisplayInfo d;
        bool markedAsGlasses;
        bool counts;
        bool fit;
    };
    // A mark and the glasses flag act alike: the display counts as glasses and is no longer fit,
    // unless it is built in. Our own virtual display is neither, built in or not.
    const Case cases[] = {
        {display("monitor"), false, false, true},
        {display("monitor"), true, true, false},
        {display("builtin", false, true), true, true, true},  // the laptop panel stays capturable
        {display("glasses", false, false, true), false, true, false},
        {display("builtin glasses", false, true, true), false, true, true},
        {display("own", false, false, false, true), false, false, false},
        {display("own builtin", false, true, false, true), false, false, false},
    };
    for (const auto& c : cases) {
        const auto m = marks(c.markedAsGlasses ? std::set<std::string>{c.d.persistentKey}
                                               : std::set<std::string>{});
        EXPECT_EQ(countsAsGlasses(c.d, m), c.counts) << c.d.name;
        EXPECT_EQ(fitToBeSource(c.d, m), c.fit) << c.d.name;
    }
}

TEST(DisplayRoles, Picks) {
    using Key = std::optional<std::string>;
    struct Case {
        const char* what;
        std::vector<DisplayInfo> list;
        std::set<std::string> marked;
        Key source;  // the stored source, for the output pick
        bool single;
        Key pickedSource;
        Key pickedOutput;
    };
    const auto builtin = display("builtin", true, true);
    const auto glasses = display("glasses", false, false, true);
    // Shares its key with glasses and differs only in isMain: being main must not make glasses the
    // source.
    const auto mainGlasses = display("glasses", true, false, true);
    const auto monitor = display("monitor");
    const auto own = display("own", false, false, false, true);
    // For the source, isMain outranks list order: {monitor, builtin} gives builtin, although
    // monitor comes first.
    const Case cases[] = {
        {"laptop and glasses", {builtin, glasses}, {}, "builtin", false, "builtin", "glasses"},
        {"glasses as main: the first fit display",
         {mainGlasses, builtin},
         {},
         "builtin",
         false,
         "builtin",
         "glasses"},
        {"a marked monitor is glasses",
         {builtin, monitor},
         {"monitor"},
         "builtin",
         false,
         "builtin",
         "monitor"},
        {"no glasses: the first other display",
         {monitor, builtin},
         {},
         "builtin",
         false,
         "builtin",
         "monitor"},
        {"only the source: no output", {builtin}, {}, "builtin", false, "builtin", std::nullopt},
        {"single mode may use the source", {builtin}, {}, "builtin", true, "builtin", "builtin"},
        {"single mode: glasses first",
         {own, monitor, glasses},
         {},
         "monitor",
         true,
         "monitor",
         "glasses"},
        {"the working screen is never picked",
         {own, monitor},
         {},
         "monitor",
         false,
         "monitor",
         std::nullopt},
        {"only glasses: no source", {glasses}, {}, std::nullopt, false, std::nullopt, "glasses"},
        {"nothing", {}, {}, std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = marks(c.marked);
        EXPECT_EQ(pickSource(c.list, m), c.pickedSource) << c.what;
        // The output pick gets the row's stored source, not the result of pickSource, so a wrong
        // source pick cannot disturb this check.
        EXPECT_EQ(pickOutput(c.list, m, c.source, c.single), c.pickedOutput) << c.what;
    }
}

}  // namespace
}  // namespace ovistra
