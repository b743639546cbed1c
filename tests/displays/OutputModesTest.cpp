/*
 * Checks how a display mode is chosen and shown: whether a wide mode is wanted, which mode the
 * automatic choice takes from a list, how a mode is worded, and which sorted, shortened list is
 * offered. The tests pass in plain lists of modes built by one helper and compare the results, so
 * no real display is involved. The wish for a wide mode is an input of the automatic choice, and
 * the labels also serve to drop duplicates from the offered list.
 */
#include "displays/OutputModes.h"

#include <gtest/gtest.h>

#include <set>

#include "fakes/FakeDisplayServices.h"

namespace ovistra {
namespace {

using fakes::FakeDisplayServices;

// The defaults give a native, usable mode. A point width below the pixel width makes a scaled
// mode, such as 2880 pixels shown as 1440 points; modes left at -1 count as 1x in the choice
// below.
DisplayMode m(std::int64_t w, std::int64_t h, double hz, bool native = true, bool usable = true,
              std::int64_t pointWidth = -1) {
    return FakeDisplayServices::mode(w, h, hz, native, usable, pointWidth);
}

// Glasses whose native modes are 1920×1080 and 3840×1080, each at 60 and 72 Hz.
const std::vector<DisplayMode> kGlasses{m(1920, 1080, 60), m(1920, 1080, 72), m(3840, 1080, 60),
                                        m(3840, 1080, 72)};

// The format decides first: full always wants the wide mode and half never does, whatever the
// other two flags say. Only the automatic format looks at them, and either one is enough.
TEST(OutputModes, WideModeWish) {
    struct Case {
        bool single;
        SBSFormat format;
        bool glasses;
        bool wide;
    };
    const Case cases[] = {
        {false, SBSFormat::auto_, true, true}, {false, SBSFormat::auto_, false, false},
        {false, SBSFormat::full, false, true}, {false, SBSFormat::half, true, false},
        {true, SBSFormat::auto_, false, true}, {true, SBSFormat::full, false, true},
        {true, SBSFormat::half, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wantsWideMode(c.single, c.format, c.glasses), c.wide)
            << c.single << " " << rawValue(c.format) << " " << c.glasses;
    }
}

TEST(OutputModes, AutomaticChoice) {
    struct Case {
        const char* what;
        std::vector<DisplayMode> modes;
        bool wide;
        bool glasses;
        double current;
        std::optional<DisplayMode> expected;
    };
    // Neither the fastest mode (1920 wide at 240 Hz) nor the widest (5120, not native) may win the
    // normal choice: nativeness goes before width, and width before rate.
    const std::vector<DisplayMode> monitor{m(2560, 1440, 60), m(2560, 1440, 144),
                                           m(2560, 1440, 120), m(1920, 1080, 240),
                                           m(5120, 1440, 60, false)};
    // Both rates are 10 away from 60, so with a current rate of 60 each tie-break is equal too and
    // only the order in the list is left to decide.
    const std::vector<DisplayMode> oddRates{m(3840, 1080, 50), m(3840, 1080, 70)};
    // The 3840 mode is the widest but has 1920 points, a 2x mode, so the widest 1x mode is
    // expected instead.
    const std::vector<DisplayMode> noNative{m(3840, 1080, 60, false, true, 1920),
                                            m(1920, 1080, 60, false), m(1280, 720, 60, false)};
    const std::vector<DisplayMode> onlyScaled{m(2880, 1800, 60, false, true, 1440),
                                              m(2560, 1600, 60, false, true, 1280)};
    // With the unusable wide mode left out, only a 1920x1080 mode remains. It does not stand in
    // for a wide one, so the result is empty.
    const std::vector<DisplayMode> unusable{m(3840, 1080, 60, true, false), m(1920, 1080, 60)};
    const std::vector<DisplayMode> tallFirst{m(1920, 1080, 60), m(1920, 1200, 60),
                                             m(1920, 1200, 75)};

    // Glasses take the rate nearest to the current one: at 100 Hz the distances are 40 and 28, so
    // 72 wins over 60. A monitor takes the fastest rate of the chosen size. A wide wish without a
    // wide mode gives nothing, not the normal size.
    const Case cases[] = {
        {"glasses at 72 keep 72 in the wide size", kGlasses, true, true, 72, m(3840, 1080, 72)},
        {"glasses without a current rate aim at 60", kGlasses, true, true, 0, m(3840, 1080, 60)},
        {"half format takes the normal size", kGlasses, false, true, 72, m(1920, 1080, 72)},
        {"equal distance and equal distance to 60: first wins", oddRates, true, true, 60,
         m(3840, 1080, 50)},
        {"glasses at 100 take the nearest", kGlasses, true, true, 100, m(3840, 1080, 72)},
        {"a monitor takes its widest native size at its fastest rate", monitor, false, false, 60,
         m(2560, 1440, 144)},
        {"no native mode: the 1x modes", noNative, false, false, 60, m(1920, 1080, 60, false)},
        {"only scaled modes: the largest of them", onlyScaled, false, false, 60,
         m(2880, 1800, 60, false, true, 1440)},
        {"unusable modes never count", unusable, true, true, 60, std::nullopt},
        {"full format on a monitor takes its wide mode even when scaled", monitor, true, false, 60,
         m(5120, 1440, 60, false)},
        {"no wide mode at all", tallFirst, true, false, 60, std::nullopt},
        {"the taller of equal widths", tallFirst, false, false, 60, m(1920, 1200, 75)},
        {"no modes", {}, false, false, 60, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(autoOutputMode(c.modes, c.wide, c.glasses, c.current), c.expected) << c.what;
    }
}

TEST(OutputModes, Labels) {
    struct Case {
        DisplayMode mode;
        const char* label;
    };
    // The rate is rounded to whole hertz and left out when that gives 0, as for 0.4. The last tag
    // depends on the height too: 3840x1200 is Full-SBS, but a height of 0 at the same width gives
    // Half-SBS.
    const Case cases[] = {
        {m(3840, 1080, 60), "3840\u00d71080 px @ 60Hz \u00b7 Native \u00b7 Full-SBS"},
        {m(1920, 1080, 59.94, false), "1920\u00d71080 px @ 60Hz \u00b7 Scaled \u00b7 Half-SBS"},
        {m(1920, 1080, 0.4), "1920\u00d71080 px \u00b7 Native \u00b7 Half-SBS"},
        {m(1920, 1080, 0), "1920\u00d71080 px \u00b7 Native \u00b7 Half-SBS"},
        {m(3840, 1200, 119.5), "3840\u00d71200 px @ 120Hz \u00b7 Native \u00b7 Full-SBS"},
        {m(3840, 0, 60), "3840\u00d70 px @ 60Hz \u00b7 Native \u00b7 Half-SBS"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modeLabel(c.mode), c.label);
    }
    EXPECT_EQ(autoModeLabel(m(3840, 1080, 72)),
              "Auto (3840\u00d71080 px @ 72Hz \u00b7 Native \u00b7 Full-SBS)");
    EXPECT_EQ(autoModeLabel(std::nullopt), "Auto");
}

TEST(OutputModes, RoundsHalvesAwayFromZero) {
    // The negative case tells this rounding from adding 0.5 and taking the floor, which would turn
    // -0.5 into 0.
    const std::pair<double, std::int64_t> cases[] = {
        {59.5, 60}, {59.49, 59}, {0.5, 1}, {-0.5, -1}, {0, 0}};
    for (auto [in, out] : cases) {
        EXPECT_EQ(roundHalfAway(in), out) << in;
    }
}

TEST(OutputModes, OfferedListIsSortedUniqueAndShort) {
    std::vector<DisplayMode> modes;
    // Neither list is in order, so the sort has real work: 5 widths by 6 rates make 30 different
    // labels.
    const std::int64_t widths[] = {1280, 3840, 1920, 2560, 1600};
    const double rates[] = {60, 120, 72, 50, 90, 30};
    for (auto w : widths) {
        for (auto hz : rates) {
            modes.push_back(m(w, 1080, hz));
        }
    }
    // A duplicate label (same size, rate, nativeness) with a different id is dropped.
    modes.push_back(m(3840, 1080, 120, true, false));
    const auto options = availableOutputModes(modes);
    ASSERT_EQ(options.size(), kMaxOutputModeOptions);
    EXPECT_EQ(options[0].label, "3840\u00d71080 px @ 120Hz \u00b7 Native \u00b7 Full-SBS");
    // The entry kept for the doubled label must carry the id of the usable mode, not that of the
    // unusable copy added last.
    EXPECT_EQ(options[0].id, m(3840, 1080, 120).id);
    EXPECT_EQ(options[1].label, "3840\u00d71080 px @ 90Hz \u00b7 Native \u00b7 Full-SBS");
    // Width sorts before rate, both falling: the six rates of 3840 fill places 0 to 5, so 2560
    // starts at place 6 with its fastest rate.
    EXPECT_EQ(options[6].label, "2560\u00d71080 px @ 120Hz \u00b7 Native \u00b7 Half-SBS");
    std::set<std::string> labels;
    for (const auto& o : options) {
        EXPECT_TRUE(labels.insert(o.label).second) << o.label;
    }
}

TEST(OutputModes, OfferedListBreaksTiesByPointWidth) {
    // Size and rate are equal, but one label says Scaled and the other Native, so both stay. The
    // one with 2880 points comes first although it is listed second.
    const std::vector<DisplayMode> modes{m(2880, 1800, 60, false, true, 1440),
                                         m(2880, 1800, 60, true, true, 2880)};
    const auto options = availableOutputModes(modes);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].id, modes[1].id);
    EXPECT_TRUE(availableOutputModes({}).empty());
}

}  // namespace
}  // namespace ovistra
