/*
 * Checks the pure decisions behind the display list: which displays may be a source or an output,
 * how one row looks, whether a click counts, and which card parts are enabled. Most tests are
 * tables of inputs and expected results fed to free functions, so no widget or window is created.
 * Displays are built by one helper and compared through their keys or badge texts, which keeps the
 * order of results under test. The cases share no state, so they can be reordered or extended
 * freely.
 */
#include "ui/panel/DisplayListModel.h"

#include <gtest/gtest.h>

#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

// The key doubles as the name, so a display can be recognised by one short string. The flags are
// positional: display(3, "xreal", false, true) means not built-in but recognised glasses. The
// fixed 1920 by 1080 size is what the RowLook size text depends on.
DisplayInfo display(quint32 id, const char* key, bool builtin = false, bool glasses = false,
                    bool main = false, bool mirrored = false, bool virt = false) {
    DisplayInfo d;
    d.id = id;
    d.persistentKey = key;
    d.name = key;
    d.pixelWidth = 1920;
    d.pixelHeight = 1080;
    d.isBuiltin = builtin;
    d.isGlasses = glasses;
    d.isMain = main;
    d.isMirrored = mirrored;
    d.isOwnVirtual = virt;
    return d;
}

// Keeps the order of the input, so comparing the result with a literal list checks order as well
// as membership.
std::vector<std::string> keys(const std::vector<DisplayInfo>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) {
        out.push_back(d.persistentKey);
    }
    return out;
}

// Works through the candidate rules with five displays. Sources drop recognised glasses, the
// virtual display and marked external displays, while a marked built-in one stays. Outputs drop
// the virtual display and the current source, unless single-glasses mode is on. With "laptop" as
// source the outputs are monitor, xreal and tv; with single mode on, laptop joins them again.
TEST(DisplayListModel, Candidates) {
    const std::vector<DisplayInfo> all{
        display(1, "laptop", true, false, true),
        display(2, "monitor"),
        display(3, "xreal", false, true),
        display(4, "tv"),
        display(5, "working", false, false, false, false, true),
    };
    struct Case {
        const char* what;
        GlassesOverrides marks;
        // Holds a persistent key; nullopt means no source is chosen, so nothing is held back from
        // the outputs.
        std::optional<std::string> source;
        bool single;
        std::vector<std::string> sources;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"plain",
         {},
         std::string("laptop"),
         false,
         {"laptop", "monitor", "tv"},
         {"monitor", "xreal", "tv"}},
        {"a marked display leaves the sources, stays an output",
         {"tv"},
         std::string("laptop"),
         false,
         {"laptop", "monitor"},
         {"monitor", "xreal", "tv"}},
        {"a built-in display marked as glasses stays a source",
         {"laptop"},
         std::string("monitor"),
         false,
         {"laptop", "monitor", "tv"},
         {"laptop", "xreal", "tv"}},
        {"no source: every real display is an output",
         {},
         std::nullopt,
         false,
         {"laptop", "monitor", "tv"},
         {"laptop", "monitor", "xreal", "tv"}},
        {"single-glasses mode keeps the source in the outputs",
         {},
         std::string("laptop"),
         true,
         {"laptop", "monitor", "tv"},
         {"laptop", "monitor", "xreal", "tv"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys(sourceCandidates(all, c.marks)), c.sources) << c.what;
        // The marks are not passed here, which is why marking "tv" shortens the source list but
        // leaves the outputs as they were.
        EXPECT_EQ(keys(outputCandidates(all, c.source, c.single)), c.outputs) << c.what;
    }
    // Only the built-in display: nothing to output to.
    const std::vector<DisplayInfo> alone{display(1, "laptop", true, false, true)};
    EXPECT_TRUE(outputCandidates(alone, std::string("laptop"), false).empty());
    EXPECT_EQ(outputEmptyText(AppLanguage::en),
              QString::fromUtf8("No output display — please connect the AR/XR glasses"));
    EXPECT_EQ(outputEmptyText(AppLanguage::th),
              QString::fromUtf8("ไม่พบจอปลายทาง — กรุณาเชื่อมต่อแว่น AR/XR ก่อน"));
}

std::vector<QString> badgeTexts(const DisplayRowLook& look) {
    std::vector<QString> out;
    for (const auto& b : look.badges) {
        out.push_back(b.text);
    }
    return out;
}

// Each case fixes one display and its surroundings, then checks the row's whole appearance.
// Selection compares the chosen key with the display's own key. The mark button needs both
// offerMark and a display that is not already recognised as glasses.
TEST(DisplayListModel, RowLook) {
    struct Case {
        const char* what;
        DisplayInfo d;
        GlassesOverrides marks;
        std::optional<std::string> selection;
        bool offerMark;
        // The number of displays present decides whether an arrangement badge makes sense: the
        // same mirrored main display shows only MAIN at 1, but MAIN and Mirror at 2.
        std::size_t attached;
        AppLanguage lang;
        bool selected;
        const char* symbol;
        std::vector<QString> badges;
        bool markButton;
        // Independent of whether the button is shown: recognised glasses and a marked built-in
        // display both report true here with the button hidden.
        bool markOn;
    };
    const QString glassesTh = QString::fromUtf8("แว่น 3D");
    const Case cases[] = {
        {"single display, mirrored: no arrangement badge",
         display(1, "a", false, false, true, true),
         {},
         std::string("a"),
         false,
         1,
         AppLanguage::en,
         true,
         "display",
         {"MAIN"},
         false,
         false},
        {"mirrored main next to another",
         display(1, "a", false, false, true, true),
         {},
         std::nullopt,
         false,
         2,
         AppLanguage::en,
         false,
         "display",
         {"MAIN", "Mirror"},
         false,
         false},
        {"extended secondary",
         display(2, "b"),
         {},
         std::string("a"),
         true,
         2,
         AppLanguage::en,
         false,
         "display",
         {"Extended"},
         true,
         false},
        {"unmirrored main: MAIN alone",
         display(1, "a", true, false, true),
         {},
         std::string("a"),
         false,
         3,
         AppLanguage::en,
         true,
         "laptopcomputer",
         {"MAIN"},
         false,
         false},
        {"recognised glasses: badge, no mark button",
         display(3, "x", false, true),
         {},
         std::string("x"),
         true,
         2,
         AppLanguage::en,
         true,
         "eyeglasses",
         {"3D Glasses", "Extended"},
         false,
         true},
        {"marked by the user: badge and a lit mark button",
         display(4, "t"),
         {"t"},
         std::nullopt,
         true,
         2,
         AppLanguage::th,
         false,
         "eyeglasses",
         {glassesTh, "Extended"},
         true,
         true},
        {"built-in marked as glasses in the source list",
         display(1, "a", true, false, true),
         {"a"},
         std::string("a"),
         false,
         2,
         AppLanguage::en,
         true,
         "eyeglasses",
         {"3D Glasses", "MAIN"},
         false,
         true},
    };
    for (const auto& c : cases) {
        const auto look =
            displayRowLook(c.d, c.selection, c.offerMark, c.marks, c.attached, c.lang);
        EXPECT_EQ(look.selected, c.selected) << c.what;
        // Derived from the expected selection instead of being a table column, so the two cannot
        // disagree within a case.
        EXPECT_EQ(look.radioSymbol, c.selected ? "largecircle.fill.circle" : "circle") << c.what;
        EXPECT_EQ(look.displaySymbol, c.symbol) << c.what;
        // Order matters: the glasses badge comes first, then MAIN, then Mirror or Extended. In the
        // Thai case only the glasses badge is translated.
        EXPECT_EQ(badgeTexts(look), c.badges) << c.what;
        EXPECT_EQ(look.showMarkButton, c.markButton) << c.what;
        EXPECT_EQ(look.markOn, c.markOn) << c.what;
        EXPECT_EQ(look.sizeText, QString::fromUtf8("1920×1080 px")) << c.what;
    }
}

TEST(DisplayListModel, ReclickingTheSelectionChangesNothing) {
    EXPECT_FALSE(rowClickChangesSelection(std::string("a"), "a"));
    EXPECT_TRUE(rowClickChangesSelection(std::string("a"), "b"));
    // With nothing selected there is no key to match, so the first click counts as a change.
    EXPECT_TRUE(rowClickChangesSelection(std::nullopt, "a"));
}

TEST(DisplayListModel, MarkButtonColours) {
    const QColor gold = QColor::fromRgbF(0.9f, 0.72f, 0.35f);
    const auto onHover = markButtonColors(true, true);
    EXPECT_EQ(onHover.border, gold);
    // The alpha checks use a tolerance because QColor stores its channels as integers, so 0.3 does
    // not come back exactly.
    EXPECT_NEAR(onHover.fill.alphaF(), 0.3, 1e-3);
    EXPECT_NEAR(markButtonColors(true, false).fill.alphaF(), 0.16, 1e-3);
    EXPECT_NEAR(markButtonColors(false, true).border.alphaF(), 0.9, 1e-3);
    const auto off = markButtonColors(false, false);
    EXPECT_NEAR(off.border.redF(), 0.45, 1e-3);
    EXPECT_NEAR(off.border.alphaF(), 0.6, 1e-3);
}

// Four combinations of the three modes. Running on its own switches off the fourth and sixth
// values; remote mode leaves just the first two on.
TEST(DisplayListModel, CardEnables) {
    struct Case {
        bool single, remote, active;
        // Filled by position with plain bools, so reordering the fields of CardEnables would still
        // compile but change what each row below expects.
        CardEnables e;
    };
    const Case cases[] = {
        {false, false, false, {true, true, true, true, true, true}},
        {false, false, true, {true, true, true, false, true, false}},
        {true, false, false, {false, false, true, true, true, false}},
        {false, true, false, {true, true, false, false, false, false}},
    };
    for (const auto& c : cases) {
        const auto e = cardEnables(c.single, c.remote, c.active);
        EXPECT_EQ(e.sourceList, c.e.sourceList);
        EXPECT_EQ(e.blankSourceRow, c.e.blankSourceRow);
        EXPECT_EQ(e.singleGlassesRow, c.e.singleGlassesRow);
        EXPECT_EQ(e.singleGlassesSwitch, c.e.singleGlassesSwitch);
        EXPECT_EQ(e.outputList, c.e.outputList);
        EXPECT_EQ(e.autoStartToggle, c.e.autoStartToggle);
    }
}

}  // namespace
}  // namespace ovistra::panel
